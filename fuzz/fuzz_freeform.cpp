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
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.h"
#include "recio/recio.h"

namespace {

using namespace catforge;
using catforge::fuzz::check;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool ends_integer(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/' || c == ')'; }
bool ends_text(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/' || c == '\0'; }

enum class found { none, null_value, value };

// Blanks and tabs, then a slash or comma (null), then a repeat count r*.
found locate(std::string_view f, std::size_t& pos, bool (*ends)(char)) {
  pos = 0;
  while (pos < f.size() && (f[pos] == ' ' || f[pos] == '\t')) ++pos;
  if (pos == f.size()) return found::none;
  if (f[pos] == '/' || f[pos] == ',') return found::null_value;
  std::size_t d = pos;
  while (d < f.size() && is_digit(f[d])) ++d;
  if (d > pos && d < f.size() && f[d] == '*') {
    pos = d + 1;
    if (pos == f.size() || ends(f[pos])) return found::null_value;
  }
  return found::value;
}

// What the integer rules say about one value. `known` is false where a
// binary real cannot tell the value (within a hair of an integer): only the
// status is then compared. `status_known` is false where the rules leave the
// result open (a real whose integer part leaves the 32-bit range).
struct int_expectation {
  io_status status;  // -1, 0, or 1 for any positive status
  bool changes;
  std::int32_t value;
  bool known;
  bool status_known = true;
};

int_expectation expect_int(std::string_view f) {
  std::size_t pos = 0;
  switch (locate(f, pos, ends_integer)) {
    case found::none:
      return {io_end, false, 0, true};
    case found::null_value:
      return {io_ok, false, 0, true};
    case found::value:
      break;
  }
  std::size_t stop = pos;
  while (stop < f.size() && !ends_integer(f[stop])) ++stop;
  const std::string_view v = f.substr(pos, stop - pos);
  const std::size_t letter = !v.empty() && v[0] == '.' ? 1 : 0;
  if (letter < v.size()) {
    const char c = v[letter];
    if (c == 'T' || c == 't') return {io_ok, true, -1, true};
    if (c == 'F' || c == 'f') return {io_ok, true, 0, true};
  }

  // [sign] digits [. digits] [exponent letter [sign] digits], one digit at least.
  std::size_t i = 0;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  std::string mantissa;
  bool point = false;
  while (i < v.size() && is_digit(v[i])) mantissa += v[i++];
  if (i < v.size() && v[i] == '.') {
    point = true;
    mantissa += v[i++];
    while (i < v.size() && is_digit(v[i])) mantissa += v[i++];
  }
  const bool has_digit = std::any_of(mantissa.begin(), mantissa.end(), is_digit);
  bool exponent = false;
  std::string exp_text;
  if (i < v.size() && std::strchr("EeDdQq", v[i]) != nullptr && v[i] != '\0') {
    exponent = true;
    ++i;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) exp_text += v[i++];
    const std::size_t from = i;
    while (i < v.size() && is_digit(v[i])) exp_text += v[i++];
    if (i == from) return {1, false, 0, true};
  }
  if (!has_digit || i != v.size()) return {1, false, 0, true};
  const bool negative = v[0] == '-';

  if (!point && !exponent) {
    const std::size_t nz = mantissa.find_first_not_of('0');
    const std::string digits = nz == std::string::npos ? "0" : mantissa.substr(nz);
    if (digits.size() > 10) return {1, false, 0, true};
    const long long magnitude = std::stoll(digits);
    const long long value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) return {1, false, 0, true};
    return {io_ok, true, static_cast<std::int32_t>(value), true};
  }

  const std::string text =
      (negative ? "-" : "") + mantissa + "e" + (exp_text.empty() ? "0" : exp_text);
  const long double x = std::strtold(text.c_str(), nullptr);
  const long double t = std::trunc(x);
  // Beyond the 32-bit range the rules leave even the status open.
  if (!(std::fabs(x) < 2147483000.0L)) return {io_ok, true, 0, false, false};
  const long double frac = std::fabs(x - t);
  if (frac < 1e-6L || frac > 1 - 1e-6L) return {io_ok, true, 0, false};
  return {io_ok, true, static_cast<std::int32_t>(t), true};
}

void fuzz_int(std::string_view field) {
  constexpr std::int32_t untouched = 0x5A5A5A5A;
  std::int32_t value = untouched;
  const io_status status = READINTF(field, value);
  const int_expectation e = expect_int(field);
  if (!e.status_known) return;
  check(status == e.status || (status > 0 && e.status > 0), "READINTF status differs", field);
  if (status != io_ok) {
    check(value == untouched, "a failed READINTF changed its destination", field);
    return;
  }
  if (!e.changes)
    check(value == untouched, "READINTF changed its destination without a value", field);
  else if (e.known)
    check(value == e.value, "READINTF read a different value", field);
}

struct text_result {
  io_status status;
  std::string dest;
};

text_result expect_text(std::string_view f, std::string_view old_dest) {
  std::string dest(old_dest);
  std::size_t pos = 0;
  switch (locate(f, pos, ends_text)) {
    case found::none:
      return {io_end, dest};
    case found::null_value:
      return {io_ok, dest};
    case found::value:
      break;
  }
  std::string value;
  const char q = f[pos];
  if (q == '\'' || q == '"') {
    std::size_t i = pos + 1;
    for (;;) {
      if (i >= f.size() || f[i] == '\0') return {1, dest};
      if (f[i] == q) {
        if (i + 1 < f.size() && f[i + 1] == q) {
          value += q;
          i += 2;
          continue;
        }
        break;
      }
      value += f[i++];
    }
  } else {
    for (std::size_t i = pos; i < f.size() && !ends_text(f[i]); ++i) value += f[i];
  }
  for (std::size_t k = 0; k < dest.size(); ++k) dest[k] = k < value.size() ? value[k] : ' ';
  return {io_ok, dest};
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
    std::size_t pos = 0;
    if (locate(field, pos, ends_text) != found::value) continue;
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
