// The one reset of every layer's process state, for tests and fuzzers.
#include "errproc/testing.h"

#include "errproc/state.h"
#include "machconst/testing.h"
#include "recio/testing.h"

namespace catforge {

void reset_process_state() {
  reset_units();
  reset_unit_numbers();
  reset_error_state();
}

}  // namespace catforge
