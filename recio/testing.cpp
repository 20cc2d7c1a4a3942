// The record layer's reset for tests and fuzzers.
#include "recio/testing.h"

#include <atomic>

#include "recio/internal.h"
#include "recio/unit_table.h"

namespace catforge {

using namespace recio_detail;

void reset_units() {
  const recio_detail::unit_guard guard;
  gather.size.store(0, std::memory_order_relaxed);
  gather.messages = 0;
  gather.program = false;
  gather.records = false;
  // Left set, it would make the next end of run report a failed write and turn even status 0 into
  // exit_io_failure.
  gather.failed_error = 0;
  // This takes the unit lock again, so the guard has to nest within one thread.
  recio_detail::set_end_of_run_hooks({});
  recio_detail::set_stop_wording(recio_detail::stop_wording::record_layer);
  close_all();
  recio_detail::reset_writes();
}

}  // namespace catforge
