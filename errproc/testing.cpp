// The one reset of every layer's process state, for tests and fuzzers.
#include "errproc/testing.h"

#include <catforge/errproc.h>
#include "errproc/state.h"
#include "machconst/testing.h"
#include "recio/testing.h"

namespace catforge {

void reset_process_state() {
  reset_units();
  reset_unit_numbers();
  reset_error_state();
  reset_message_file();
  set_message_handler(nullptr);
  set_stop_mode(stop_mode::exit);
  set_print_buffering(false);
}

}  // namespace catforge
