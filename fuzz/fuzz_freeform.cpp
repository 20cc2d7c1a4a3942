// Free-form reads of one value: READINTF and READTXTF on fuzzer-given fields.
//
// Input: one mode byte, then for READTXTF two more bytes, then the field.
//   mode bit 0 clear: READINTF; the result is compared with a reading of the
//                     free-form integer rules done here independently.
//   mode bit 0 set:   READTXTF into a destination of byte 1 characters; the
//                     same read is done with the destination in a separate
//                     area, in the field itself (as the catalogue decoder
//                     does), starting inside the field (byte 2 is the offset),
//                     and ending inside it, and every placement must give the
//                     same status and the same value as the independent reading.
// Each field lies in an area of exactly its size, so a read past it is caught.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.h"
#include "recio/recio.h"

namespace {

using namespace catforge;
using catforge::fuzz::check;

// The model: the reading rules of one free-form value written out on their
// own, in the terms a reader of a field would use (where the value starts,
// what it is made of), with none of the library's code.

constexpr std::string_view digits = "0123456789";
// What ends a value: for an integer also a closing parenthesis, for a text
// a NUL byte.
constexpr std::string_view integer_separators = " \t,/)";
constexpr std::string_view text_separators{" \t,/\0", 5};

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of(digits) == std::string_view::npos;
}

// Where a field's one value stands: none (the field is blank), a null value
// (a slash, a comma, or a repeat count before a separator or the end), or the
// rest of the field from the value's first character on.
struct start {
  enum { none, null, value } kind;
  std::string_view rest;
};

start find_start(std::string_view f, std::string_view separators) {
  const std::size_t first = f.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {start::none, {}};
  std::string_view rest = f.substr(first);
  if (rest.front() == '/' || rest.front() == ',') return {start::null, {}};
  // r*value: digits, then an asterisk.
  const std::size_t count = rest.find_first_not_of(digits);
  if (count != 0 && count != std::string_view::npos && rest[count] == '*') {
    rest = rest.substr(count + 1);
    if (rest.empty() || separators.find(rest.front()) != std::string_view::npos)
      return {start::null, {}};
  }
  return {start::value, rest};
}

// What the integer rules say about one value. `known` is false where the
// rules leave the result open (a real whose integer part leaves the 32-bit
// range): nothing is then compared.
struct int_expectation {
  io_status status;  // -1, 0, or 1 for any positive status
  bool changes;
  std::int32_t value;
  bool known = true;
};

constexpr int_expectation int_failure{1, false, 0};

// A whole number given by its decimal digits (leading zeros allowed) and
// its sign, if it is in the 32-bit range.
std::optional<std::int32_t> in_range(std::string_view number, bool negative) {
  const std::size_t nonzero = number.find_first_not_of('0');
  if (nonzero == std::string_view::npos) return 0;
  number = number.substr(nonzero);
  if (number.size() > 10) return std::nullopt;
  const long long magnitude = std::stoll(std::string(number));
  const long long v = negative ? -magnitude : magnitude;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// A real number's integer part, taken from its digits by moving the point:
// the mantissa's digits (without the point), how many of them stand before
// the point, and the exponent.
int_expectation truncated(std::string_view mantissa_digits, long long before_point,
                          long long exponent, bool negative) {
  const std::size_t nonzero = mantissa_digits.find_first_not_of('0');
  if (nonzero == std::string_view::npos) return {io_ok, true, 0};
  const std::string_view significant = mantissa_digits.substr(nonzero);
  const long long point = before_point - static_cast<long long>(nonzero) + exponent;
  if (point <= 0) return {io_ok, true, 0};
  if (point > 10) return {io_ok, true, 0, false};  // at least 10^10
  std::string whole(significant.substr(0, static_cast<std::size_t>(point)));
  whole.resize(static_cast<std::size_t>(point), '0');
  const std::optional<std::int32_t> v = in_range(whole, negative);
  if (!v) return {io_ok, true, 0, false};
  return {io_ok, true, *v};
}

int_expectation expect_int(std::string_view f) {
  const start s = find_start(f, integer_separators);
  if (s.kind == start::none) return {io_end, false, 0};
  if (s.kind == start::null) return {io_ok, false, 0};
  const std::string_view value = s.rest.substr(0, s.rest.find_first_of(integer_separators));

  // A truth value: T or F, or a point and one of them, whatever follows.
  const std::string_view letter = value.substr(value.starts_with('.') ? 1 : 0, 1);
  if (letter == "T" || letter == "t") return {io_ok, true, -1};
  if (letter == "F" || letter == "f") return {io_ok, true, 0};

  const bool negative = value.starts_with('-');
  const std::string_view body =
      value.substr(value.starts_with('-') || value.starts_with('+') ? 1 : 0);
  if (all_digits(body)) {
    const std::optional<std::int32_t> v = in_range(body, negative);
    return v ? int_expectation{io_ok, true, *v} : int_failure;
  }

  // A real: a mantissa of digits with at most one point, at least one digit,
  // then perhaps an exponent letter, a sign and digits; a point or an
  // exponent at least, or it would have been an integer or a failure.
  const std::size_t letter_at = body.find_first_of("EeDdQq");
  const std::string_view mantissa = body.substr(0, letter_at);
  const std::size_t point_at = mantissa.find('.');
  std::string mantissa_digits(mantissa);
  if (point_at != std::string_view::npos) mantissa_digits.erase(point_at, 1);
  if (mantissa_digits.empty() || mantissa_digits.find_first_not_of(digits) != std::string::npos)
    return int_failure;
  if (point_at == std::string_view::npos && letter_at == std::string_view::npos) return int_failure;
  long long exponent = 0;
  if (letter_at != std::string_view::npos) {
    std::string_view e = body.substr(letter_at + 1);
    const bool exp_negative = e.starts_with('-');
    if (e.starts_with('-') || e.starts_with('+')) e.remove_prefix(1);
    if (!all_digits(e)) return int_failure;
    // Any exponent past a few dozen digits' worth moves the point off every
    // 32-bit integer part or to zero; held at that.
    const std::size_t nonzero = e.find_first_not_of('0');
    const std::string_view kept = nonzero == std::string_view::npos ? "0" : e.substr(nonzero);
    exponent = kept.size() > 6 ? 1'000'000 : std::stoll(std::string(kept));
    if (exp_negative) exponent = -exponent;
  }
  const auto before_point = static_cast<long long>(
      point_at == std::string_view::npos ? mantissa_digits.size() : point_at);
  return truncated(mantissa_digits, before_point, exponent, negative);
}

void fuzz_int(std::string_view field) {
  constexpr std::int32_t untouched = 0x5A5A5A5A;
  std::int32_t value = untouched;
  const io_status status = READINTF(field, value);
  const int_expectation e = expect_int(field);
  if (!e.known) return;
  check(status == e.status || (status > 0 && e.status > 0), "READINTF status differs", field);
  if (status != io_ok) {
    check(value == untouched, "a failed READINTF changed its destination", field);
    return;
  }
  if (!e.changes)
    check(value == untouched, "READINTF changed its destination without a value", field);
  else
    check(value == e.value, "READINTF read a different value", field);
}

struct text_result {
  io_status status;
  std::string dest;
};

text_result expect_text(std::string_view f, std::string_view old_dest) {
  const start s = find_start(f, text_separators);
  if (s.kind == start::none) return {io_end, std::string(old_dest)};
  if (s.kind == start::null) return {io_ok, std::string(old_dest)};
  std::string value;
  const char quote = s.rest.front();
  if (quote == '\'' || quote == '"') {
    // Up to the next lone quote, a doubled one standing for one; for this a
    // NUL byte ends the field.
    std::string_view inside = s.rest.substr(1);
    inside = inside.substr(0, inside.find('\0'));
    for (;;) {
      const std::size_t q = inside.find(quote);
      if (q == std::string_view::npos) return {1, std::string(old_dest)};
      value.append(inside.substr(0, q));
      if (inside.substr(q + 1).starts_with(quote)) {
        value += quote;
        inside.remove_prefix(q + 2);
        continue;
      }
      break;
    }
  } else {
    value = s.rest.substr(0, s.rest.find_first_of(text_separators));
  }
  // Left-justified in the destination, blanks after it, cut at its width.
  value.resize(old_dest.size(), ' ');
  return {io_ok, value};
}

// One placement of the destination relative to the field, in one area.
text_result read_placed(std::string_view field, std::size_t dest_size, long shift) {
  // The area holds the field at `field_at` and the destination at `dest_at`.
  const long field_at = shift < 0 ? -shift : 0;
  const long dest_at = shift < 0 ? 0 : shift;
  const std::size_t size = std::max(static_cast<std::size_t>(field_at) + field.size(),
                                    static_cast<std::size_t>(dest_at) + dest_size);
  std::vector<char> area(std::max<std::size_t>(size, 1), '#');
  std::copy(field.begin(), field.end(), area.begin() + field_at);
  const std::string_view f(area.data() + field_at, field.size());
  const std::span<char> d(area.data() + dest_at, dest_size);
  const io_status status = READTXTF(f, d);
  return {status > 0 ? 1 : status, std::string(d.data(), d.size())};
}

void fuzz_text(std::string_view field, std::size_t dest_size, std::size_t offset) {
  // Separate areas: the destination starts as its own pattern.
  std::vector<char> own_field(field.begin(), field.end());
  std::vector<char> dest(dest_size, '#');
  const std::string before(dest.begin(), dest.end());
  const io_status status =
      READTXTF(std::string_view(own_field.data(), own_field.size()), std::span<char>(dest));
  const text_result model = expect_text(field, before);
  const std::string got(dest.begin(), dest.end());
  check(status == model.status || (status > 0 && model.status > 0), "READTXTF status differs",
        field);
  check(got == model.dest, "READTXTF stored a different value", field);

  // Overlapping placements: the destination at the field's start (its size
  // being the field's, as the decoder uses it), inside it, and before it.
  const text_result same = read_placed(field, field.size(), 0);
  check(same.status == (status > 0 ? 1 : status), "READTXTF in place: status differs", field);
  const text_result same_model = expect_text(field, field);
  check(same.dest == same_model.dest, "READTXTF in place stored a different value", field);

  if (field.empty()) return;
  const long shift = static_cast<long>(offset % field.size());
  for (const long s : {shift, -shift}) {
    const text_result placed = read_placed(field, dest_size, s);
    check(placed.status == (status > 0 ? 1 : status), "READTXTF overlapping: status differs",
          field);
    if (placed.status != io_ok) continue;
    // With no value the destination keeps what the area held there.
    if (find_start(field, text_separators).kind != start::value) continue;
    check(placed.dest == got, "READTXTF overlapping stored a different value", field);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  catforge::fuzz::init_process();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > catforge::fuzz::max_input) return -1;
  catforge::fuzz::reset_all(80);
  const auto* bytes = reinterpret_cast<const char*>(data);
  const int status = catforge::fuzz::run_to_stop([&] {
    if ((data[0] & 1) == 0) {
      fuzz_int(std::string_view(bytes + 1, size - 1));
    } else if (size >= 3) {
      fuzz_text(std::string_view(bytes + 3, size - 3), data[1], data[2]);
    }
  });
  check(status == -1, "a free-form read ended the run");
  return 0;
}
