// Formatted writes under a layout, free-form writes, formatted writes into a
// text field, and the local date and time.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "recio/internal.h"
#include "recio/recio.h"

namespace catforge {

namespace {

using recio_detail::text_field_unit;

// One output record being built: in a unit's buffer, which grows, or in a
// fixed text field (FMTTEXT), which holds exactly one record.
struct record_sink {
  int unit = text_field_unit;
  std::string* line = nullptr;
  std::span<char> field{};
  bool field_started = false;
  std::size_t position = 0;  // columns before the current position

  void start() {
    position = 0;
    if (line != nullptr) {
      line->clear();
      return;
    }
    if (field_started) IOSTOP(io_op::write_output, text_field_unit, io_bad_record);
    field_started = true;
    std::fill(field.begin(), field.end(), ' ');
  }

  // Length of the record so far (its extent).
  [[nodiscard]] std::size_t length() const { return line != nullptr ? line->size() : position; }

  // Makes room for `n` characters at the current position; in a unit's buffer
  // the columns skipped by moves become blanks here.
  char* reserve(std::size_t n) {
    if (line != nullptr) {
      line->resize(position + n, ' ');
    } else if (position > field.size() || n > field.size() - position) {
      IOSTOP(io_op::write_output, text_field_unit, io_bad_record);
    }
    char* at = (line != nullptr ? line->data() : field.data()) + position;
    position += n;
    return at;
  }

  void put(std::string_view s) {
    if (s.empty()) return;
    if (line != nullptr && position == line->size()) {  // the usual case: right at the extent
      line->append(s);
      position += s.size();
      return;
    }
    std::copy(s.begin(), s.end(), reserve(s.size()));
  }
  void fill(std::size_t n, char c) {
    if (n > 0) std::fill_n(reserve(n), n, c);
  }
  void move(std::size_t n) { position += n; }
  void complete() const {
    if (line != nullptr) recio_detail::emit_record(unit);
  }
};

record_sink unit_sink(int unit) {
  record_sink s;
  s.unit = unit;
  s.line = &recio_detail::output_record(unit);
  return s;
}

void put_right(record_sink& s, std::size_t width, std::string_view text) {
  s.fill(width - text.size(), ' ');
  s.put(text);
}

// ---------------------------------------------------------------------------
// Conversions

constexpr int max_real_digits = 200;
using real_buffer = std::array<char, max_real_digits + 16>;

constexpr std::string_view nan_text = "NaN";

// The text of a real under Ew.d / Dw.d with scale factor k, without its
// leading blanks, or an empty view when nothing fits in w columns.
// Not-a-number shows as NaN; an infinity as Infinity, or Inf when that does
// not fit, with a minus sign for the negative one.
std::string_view real_text(real_buffer& out, double v, int w, int d, int k, char letter) {
  const auto width = static_cast<std::size_t>(std::max(w, 0));
  auto fitting = [&](std::string_view t) { return t.size() <= width ? t : std::string_view(); };
  if (std::isnan(v)) return fitting(nan_text);
  if (std::isinf(v)) {
    const std::string_view t = fitting(v < 0 ? "-Infinity" : "Infinity");
    return !t.empty() ? t : fitting(v < 0 ? "-Inf" : "Inf");
  }
  // k <= 0: 0.00ddd with -k zeros after the point; k > 0: k digits before it.
  const int significant = k <= 0 ? d + k : d + 1;
  if (d < 0 || d > max_real_digits || significant < 1 || k > d + 1) return {};

  const double magnitude = std::fabs(v);
  real_buffer sci{};
  const auto done = std::to_chars(sci.data(), sci.data() + sci.size(), magnitude,
                                  std::chars_format::scientific, significant - 1);
  const char* e = std::find(sci.data(), done.ptr, 'e');
  int sci_exponent = 0;
  std::from_chars(e + 2, done.ptr, sci_exponent);
  if (e[1] == '-') sci_exponent = -sci_exponent;
  // The digits are sci[0] and, when there are more, those after the point.
  auto digit = [&](int i) { return i == 0 ? sci[0] : sci[static_cast<std::size_t>(i) + 1]; };
  const int exponent = magnitude == 0.0 ? 0 : sci_exponent + 1 - k;
  const int exp_size = std::abs(exponent);
  if (exp_size > 999) return {};

  std::size_t n = 0;
  auto push = [&](char c) { out[n++] = c; };
  if (v < 0) push('-');
  const std::size_t zero_at = n;
  if (k <= 0) {
    push('0');
    push('.');
    for (int i = 0; i < -k; ++i) push('0');
    for (int i = 0; i < significant; ++i) push(digit(i));
  } else {
    for (int i = 0; i < k; ++i) push(digit(i));
    push('.');
    for (int i = k; i < significant; ++i) push(digit(i));
  }
  if (exp_size <= 99) push(letter);
  push(exponent < 0 ? '-' : '+');
  if (exp_size > 99) push(static_cast<char>('0' + exp_size / 100));
  push(static_cast<char>('0' + exp_size / 10 % 10));
  push(static_cast<char>('0' + exp_size % 10));

  if (n > width && k <= 0) {  // the 0 before the point is the first thing to go
    std::copy(out.begin() + static_cast<std::ptrdiff_t>(zero_at + 1),
              out.begin() + static_cast<std::ptrdiff_t>(n),
              out.begin() + static_cast<std::ptrdiff_t>(zero_at));
    --n;
  }
  return n <= width ? std::string_view(out.data(), n) : std::string_view();
}

void write_real(record_sink& s, int w, std::string_view text) {
  const auto width = static_cast<std::size_t>(std::max(w, 0));
  if (text.empty()) {
    s.fill(width, '*');
  } else {
    put_right(s, width, text);
  }
}

// The decimal form of an integer, as Iw writes it before justification.
std::string_view integer_text(std::array<char, 12>& out, std::int32_t v) {
  const auto r = std::to_chars(out.data(), out.data() + out.size(), v);
  return {out.data(), static_cast<std::size_t>(r.ptr - out.data())};
}

void write_integer(record_sink& s, int w, std::int32_t v) {
  const auto width = static_cast<std::size_t>(std::max(w, 0));
  std::array<char, 12> digits{};
  const std::string_view text = integer_text(digits, v);
  if (text.size() > width) {
    s.fill(width, '*');
  } else {
    put_right(s, width, text);
  }
}

void write_text(record_sink& s, const layout_item& it, std::string_view t) {
  if (it.kind == item_kind::a) {
    s.put(t);
    return;
  }
  const auto width = static_cast<std::size_t>(std::max(it.w, 0));
  if (t.size() <= width) {
    put_right(s, width, t);
  } else {
    s.put(t.substr(0, width));
  }
}

// One item under one field item. An item of the wrong kind for its field
// (a text under Iw, a number under Aw, ...) fills the field with asterisks.
void write_field(record_sink& s, const layout_item& it, const fmt_value& v, int scale) {
  const bool text = v.k == fmt_value::kind::text;
  const bool real = v.k == fmt_value::kind::real4 || v.k == fmt_value::kind::real8;
  const auto width = static_cast<std::size_t>(std::max(it.w, 0));
  switch (it.kind) {
    case item_kind::a:
    case item_kind::aw:
      if (text) {
        write_text(s, it, v.text);
      } else if (it.kind == item_kind::aw) {
        s.fill(width, '*');
      }
      return;
    case item_kind::iw:
      if (v.k == fmt_value::kind::integer) {
        write_integer(s, it.w, v.integer);
      } else {
        s.fill(width, '*');
      }
      return;
    case item_kind::ew:
    case item_kind::dw:
      if (real) {
        real_buffer out{};
        const char letter = it.kind == item_kind::ew ? 'E' : 'D';
        write_real(s, it.w, real_text(out, v.real, it.w, it.d, scale, letter));
      } else {
        s.fill(width, '*');
      }
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------------------
// Formatted write

struct format_write {
  record_sink sink;
  layout lay{};
  std::size_t index = 0;  // layout item reached
  int copies = 0;         // copies of the field item at `index` already used
  int scale = 0;
  bool took_item = false;  // a field item took an item since the layout was begun
  bool open = false;
};
static_assert(std::is_trivially_destructible_v<format_write>);  // made in place by write_fmt_open

// Follows the layout through literals, moves, scale factors and record ends
// up to the next field item that can take an item, or to the layout's end.
void follow(format_write& f) {
  while (f.index < f.lay.size()) {
    const layout_item& it = f.lay[f.index];
    switch (it.kind) {
      case item_kind::record_end:
        f.sink.complete();
        f.sink.start();
        break;
      case item_kind::literal:
        f.sink.put(it.text);
        break;
      case item_kind::tr:
        if (it.w > 0) f.sink.move(static_cast<std::size_t>(it.w));
        break;
      case item_kind::scale:
        f.scale = it.w;
        break;
      default:  // a field item
        if (f.copies < it.repeat) return;
        f.copies = 0;
        break;
    }
    ++f.index;
  }
}

// Opens a write made with its sink and layout: the first record is started
// and the layout followed up to its first field item. The write is built in
// place by the caller: a whole new write assigned here would be made on the
// stack and copied over, which costs more than the rest of a short write.
void begin(format_write& f) {
  f.open = true;
  f.sink.start();
  follow(f);
}

void take(format_write& f, const fmt_value& v) {
  if (!f.open) return;
  if (f.index == f.lay.size()) {
    // A layout without field items cannot place the item; taking the layout
    // again would only repeat its literals for ever.
    if (!f.took_item) return;
    f.sink.complete();
    f.sink.start();
    f.index = 0;
    f.copies = 0;
    f.took_item = false;
    follow(f);
  }
  write_field(f.sink, f.lay[f.index], v, f.scale);
  ++f.copies;
  f.took_item = true;
  follow(f);
}

void end(format_write& f) {
  if (!f.open) return;
  f.open = false;
  f.sink.complete();
}

// ---------------------------------------------------------------------------
// Free-form write

constexpr std::size_t list_line_width = 80;

struct list_write {
  record_sink sink;
  bool open = false;
};

void list_new_line(list_write& l) {
  l.sink.start();
  l.sink.put(" ");
}

void list_begin(list_write& l, int unit) {
  l = list_write{unit_sink(unit)};
  l.open = true;
  list_new_line(l);
}

void list_text(list_write& l, std::string_view t) {
  for (;;) {
    const std::size_t used = l.sink.length();
    if (t.size() <= list_line_width - used) {
      l.sink.put(t);
      return;
    }
    if (used > 1) {  // the line holds something: go on after it
      l.sink.complete();
      list_new_line(l);
      continue;
    }
    l.sink.put(t.substr(0, list_line_width - 1));
    t.remove_prefix(list_line_width - 1);
    l.sink.complete();
    list_new_line(l);
  }
}

// `text` right-justified in `width` columns of `out`; asterisks when it is empty.
std::string_view justified(std::array<char, 24>& out, std::size_t width, std::string_view text) {
  std::fill_n(out.begin(), width, text.empty() ? '*' : ' ');
  std::copy(text.begin(), text.end(),
            out.begin() + static_cast<std::ptrdiff_t>(width - text.size()));
  return {out.data(), width};
}

// Integers as I12; reals as the drop-in forms 1P,E14.6 and 1P,D24.15.
void list_item(list_write& l, const fmt_value& v) {
  if (!l.open) return;
  std::array<char, 24> field{};
  switch (v.k) {
    case fmt_value::kind::text:
      list_text(l, v.text);
      return;
    case fmt_value::kind::integer: {
      std::array<char, 12> digits{};
      list_text(l, justified(field, 12, integer_text(digits, v.integer)));
      return;
    }
    case fmt_value::kind::real4:
    case fmt_value::kind::real8: {
      const bool single = v.k == fmt_value::kind::real4;
      const int width = single ? 14 : 24;
      real_buffer out{};
      const std::string_view text =
          real_text(out, v.real, width, single ? 6 : 15, 1, single ? 'E' : 'D');
      list_text(l, justified(field, static_cast<std::size_t>(width), text));
      return;
    }
  }
}

void list_end(list_write& l) {
  if (!l.open) return;
  l.open = false;
  l.sink.complete();
}

// The writes handed over in several calls; a write with all its items at once
// uses a write of its own. Writes on one unit do not nest. Each thread has
// its own, as it has its own record buffers.
thread_local format_write open_format;
thread_local list_write open_list;

// Writes `value` as `out.size()` decimal digits, zero-filled.
void put_digits(std::span<char> out, long value) {
  for (std::size_t i = out.size(); i-- > 0;) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

namespace recio_detail {

void reset_writes() {
  open_format.open = false;
  open_list.open = false;
}

}  // namespace recio_detail

void write_fmt_open(int unit, layout lay) {
  end(open_format);
  // Made in place (the write is trivially destructible), for the reason given at begin().
  ::new (static_cast<void*>(&open_format)) format_write{unit_sink(unit), lay};
  begin(open_format);
}

void write_fmt_item(const fmt_value& item) { take(open_format, item); }

void write_fmt_end() { end(open_format); }

void WRITEFMT(int unit, layout lay, std::span<const fmt_value> items) {
  // The records of one write go out together.
  const recio_detail::unit_guard guard;
  format_write f{unit_sink(unit), lay};
  begin(f);
  for (const fmt_value& v : items) take(f, v);
  end(f);
}

void write_list_open(int unit) {
  list_end(open_list);
  list_begin(open_list, unit);
}

void write_list_item(const fmt_value& item) { list_item(open_list, item); }

void write_list_end() { list_end(open_list); }

void WRITELST(int unit, std::span<const fmt_value> items) {
  const recio_detail::unit_guard guard;
  list_write l;
  list_begin(l, unit);
  for (const fmt_value& v : items) list_item(l, v);
  list_end(l);
}

void FMTTEXT(std::span<char> dest, layout lay, const fmt_value& item) {
  record_sink sink;
  sink.field = dest;
  format_write f{sink, lay};
  begin(f);
  take(f, item);
  end(f);
}

void DATETIME(std::span<char, 8> date_text, std::span<char, 10> time_text) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::time_t seconds = now.tv_sec;
  std::tm local{};
  localtime_r(&seconds, &local);
  put_digits(date_text.subspan<0, 4>(), local.tm_year + 1900L);
  put_digits(date_text.subspan<4, 2>(), local.tm_mon + 1L);
  put_digits(date_text.subspan<6, 2>(), local.tm_mday);
  put_digits(time_text.subspan<0, 2>(), local.tm_hour);
  put_digits(time_text.subspan<2, 2>(), local.tm_min);
  put_digits(time_text.subspan<4, 2>(), local.tm_sec);
  time_text[6] = '.';
  put_digits(time_text.subspan<7, 3>(), now.tv_nsec / 1'000'000);
}

}  // namespace catforge
