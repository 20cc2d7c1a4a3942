// The message handler: the one slot for the C++ and the C handler, and a
// message handed to it as data in place of being printed.
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include <catforge/errproc.h>
#include <catforge/errproc_c.h>
#include "errproc/internal.h"
#include "errproc/message_lines.h"
#include "errproc/state.h"

namespace catforge {

namespace {

using namespace message_lines;

// One slot for the C++ and the C handler, so that a message always finds
// the one installed, or none, whichever way the handlers change.
struct handler_slot {
  message_handler handler = nullptr;
  void* context = nullptr;
  catforge_message_handler c_handler = nullptr;  // reached through the C layer
};

// Process-wide; `handler_installed` spares the printing path the lock.
std::mutex handler_lock;
handler_slot current_handler;
std::atomic<bool> handler_installed{false};

handler_slot installed_handler() {
  if (!handler_installed.load(std::memory_order_acquire)) return {};
  const std::lock_guard<std::mutex> lock(handler_lock);
  return current_handler;
}

// The lines of a message as the units would get them, in a fixed area: a
// message of 1024 characters wraps into at most 514 lines of up to 80
// characters with their line ends, most of them short, and a traceback adds
// 53 lines of at most 80, all well within the area.
class printed_lines {
 public:
  void add(std::string_view piece) {
    const std::size_t n = std::min(piece.size(), text_.size() - line_end.size() - size_);
    std::copy_n(piece.begin(), n, text_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += n;
  }
  // Fortran's I6: right-justified in six columns, six asterisks when too wide.
  void add_i6(std::int32_t value) {
    std::array<char, 12> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    const auto n = static_cast<std::size_t>(end - digits.data());
    if (n > 6) {
      add("******");
      return;
    }
    add(std::string_view("      ", 6 - n));
    add({digits.data(), n});
  }
  void end_line() {
    if (size_ + line_end.size() > text_.size()) return;
    std::copy(line_end.begin(), line_end.end(), text_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += line_end.size();
    ++count_;
  }
  [[nodiscard]] std::string_view view() const { return {text_.data(), size_}; }
  [[nodiscard]] int count() const { return count_; }

 private:
  static constexpr std::string_view line_end = "\r\n";
  // Only the first size_ characters are read: not cleared for every message.
  std::array<char, 16384> text_;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  std::size_t size_ = 0;
  int count_ = 0;
};

void install_handler(const handler_slot& slot) noexcept {
  const std::lock_guard<std::mutex> lock(handler_lock);
  current_handler = slot;
  handler_installed.store(slot.handler != nullptr || slot.c_handler != nullptr,
                          std::memory_order_release);
}

// Where the calling function's frame lies on the stack.
[[gnu::always_inline]] inline std::uintptr_t frame_here() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));  // NOLINT
}

// Whether the handler runs on this thread and the message comes from inside it.
bool inside_handler() {
  forget_left_handler();
  return error_state.handler_frame != 0;
}

// The heading and continuation lines of the message, as E1EMIT prints them.
void add_message_lines(const numbered_text& m, const heading_prefix& prefix, std::int32_t type,
                       printed_lines& lines) {
  const int first_marker = m.find_marker(1);
  line_cursor cursor;
  const std::string_view first = split_first_line(m, first_marker, prefix.view(), cursor);
  lines.end_line();
  lines.add(" *** ");
  lines.add(type_name(type));
  lines.add(" ERROR");
  lines.add(prefix.view());
  lines.add(first);
  lines.end_line();
  for_each_continuation_line(m, first_marker, cursor, [&](std::string_view carried) {
    lines.add(" *** ");
    if (!carried.empty()) {
      lines.add("         ");
      lines.add(carried);
    }
    lines.end_line();
  });
}

using shown_names = std::array<std::array<char, name_width>, stack_slots + 1>;
using traceback_rows = std::array<traceback_row, stack_slots + 1>;

// The traceback E1EMIT prints, where it prints one: lines and rows, from the
// innermost level out. Returns the number of rows.
int add_traceback(std::int32_t type, printed_lines& lines, shown_names& shown,
                  traceback_rows& rows) {
  const auto& s = error_state;
  const int level = s.stack_level;
  const bool asked = type < 1 || type > 7 || s.type_traceback[static_cast<std::size_t>(type)] == 1;
  if (!asked || level <= 2) return 0;
  lines.add("     Here is a traceback of subprogram calls in reverse order:");
  lines.end_line();
  lines.add("     Routine name                    Error type  Error code");
  lines.end_line();
  lines.add("     ------------                    ----------  ----------");
  lines.end_line();
  int row_count = 0;
  for (int i = level; i >= 1 && row_count < static_cast<int>(rows.size()); --i) {
    const auto at = static_cast<std::size_t>(i);
    auto& name = shown[static_cast<std::size_t>(row_count)];
    show_name(routine_name_at(i), name);
    const std::string_view whole(name.data(), name.size());
    traceback_row& row = rows[static_cast<std::size_t>(row_count++)];
    row = {whole.substr(0, whole.find_last_not_of(' ') + 1), s.level_error_type[at],
           s.level_error_code[at], i >= 2 && !s.level_is_user[at - 1]};
    lines.add("     ");
    lines.add(whole);
    lines.add_i6(row.type);
    lines.add("      ");
    lines.add_i6(row.code);
    if (row.internal) lines.add("    (Called internally)");
    lines.end_line();
  }
  return row_count;
}

// Builds what E1EMIT would print as data, empties the pending message as
// printing does, and hands it to the handler.
void hand_over(const handler_slot& to) {
  auto& s = error_state;
  const int level = s.stack_level;
  const auto l = static_cast<std::size_t>(level);
  const std::int32_t type = s.level_error_type[l];
  // The handler may issue messages of its own: the text is kept apart.
  // Only its first `length` characters are read.
  std::array<char, message_capacity> text;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  const auto length = static_cast<std::size_t>(s.message_length);
  std::copy_n(s.message_text.begin(), length, text.begin());
  const numbered_text m({text.data(), length}, s.data_from, s.data_to);
  std::array<char, language_name_limit> language;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  const auto language_size =
      std::min(static_cast<std::size_t>(std::max(s.language_length, 0)), language.size());
  std::copy_n(s.message_language.begin(), language_size, language.begin());
  const std::size_t text_from = std::min<std::size_t>(3, length);
  const std::size_t padding =
      std::min(static_cast<std::size_t>(std::max(s.message_padding, 0)), length - text_from);

  printed_lines lines;
  const heading_prefix prefix = heading_prefix_of(level);
  add_message_lines(m, prefix, type, lines);
  // Filled as far as the traceback goes, and read no further.
  shown_names shown;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  traceback_rows rows;
  const int row_count = add_traceback(type, lines, shown, rows);

  const std::string_view heading = prefix.view();
  const std::size_t from = heading.find(" from ");
  const message handed{
      type,
      s.level_error_code[l],
      level,
      from == std::string_view::npos ? std::string_view() : heading.substr(from + 6),
      m.all().substr(text_from, length - text_from - padding),
      lines.view(),
      lines.count(),
      rows.data(),
      row_count,
      {language.data(), language_size}};
  s.message_length = 0;  // handed over: nothing is pending, the drop-in values are gone
  s.param_used = 1;
  // Marked with plain stores, no destructor: a C handler may leave by a jump,
  // which skips nothing of ours on the way out.
  s.handler_frame = frame_here();
  try {
    if (to.c_handler != nullptr) {
      hand_to_c(handed, to.c_handler, to.context);
    } else {
      to.handler(handed, to.context);
    }
  } catch (...) {
    s.handler_frame = 0;
    throw;
  }
  s.handler_frame = 0;
}

}  // namespace

void set_message_handler(message_handler handler, void* context) noexcept {
  install_handler({handler, handler != nullptr ? context : nullptr, nullptr});
}

void set_c_message_handler(catforge_message_handler handler, void* context) noexcept {
  install_handler({nullptr, handler != nullptr ? context : nullptr, handler});
}

// Stacks grow down here: a call from a frame at or above the one the handler
// was called from cannot be inside it, so the handler was left by a jump.
void forget_left_handler() noexcept {
  auto& s = error_state;
  if (s.handler_frame != 0 && frame_here() >= s.handler_frame) s.handler_frame = 0;
}

// The handler takes the message where one is installed, unless the message
// comes from inside it.
bool hand_to_handler() {
  if (inside_handler()) return false;
  const handler_slot to = installed_handler();
  if (to.handler == nullptr && to.c_handler == nullptr) return false;
  hand_over(to);
  return true;
}

}  // namespace catforge
