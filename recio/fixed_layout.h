// Records of a layout fixed at compile time, built straight into the unit's
// output: the same bytes as WRITEFMT writes under the same layout and
// items, without walking the layout item by item at run time. For layouts of
// literals, A items, moves to the right and record ends, with one text for
// each A item; anything else goes through WRITEFMT. Never installed.
//
//   static constexpr layout_item row[] = {lit(" *** "), fmt_tr(9), fmt_a()};
//   recio_detail::write_fixed<row>(unit_stdout, {"text"});  // " ***          text" CR LF
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "recio/internal.h"
#include "recio/recio.h"

namespace catforge::recio_detail {

/// Whether `lay` holds only the items write_fixed places.
template <const auto& lay>
consteval bool is_fixed_layout() {
  return std::all_of(std::begin(lay), std::end(lay), [](const layout_item& it) {
    return (it.kind == item_kind::a && it.repeat == 1) || it.kind == item_kind::literal ||
           it.kind == item_kind::tr || it.kind == item_kind::record_end;
  });
}

/// The A items of `lay`: the texts write_fixed takes.
template <const auto& lay>
consteval std::size_t fixed_texts() {
  return static_cast<std::size_t>(
      std::count_if(std::begin(lay), std::end(lay),
                    [](const layout_item& it) { return it.kind == item_kind::a; }));
}

/// One record being built in the unit's buffer, its text placed as the
/// formatted write places it: at the current position, the columns a move
/// passed over becoming blanks only when text follows them. Taken when the
/// texts are too long for a local_record.
struct fixed_record {
  int unit;
  std::string* out;
  std::size_t position = 0;

  explicit fixed_record(int u) : unit(u), out(&output_record(u)) { out->clear(); }

  void put(std::string_view s) {
    if (s.empty()) return;
    if (position == out->size()) {
      out->append(s);
    } else {
      out->resize(position + s.size(), ' ');
      std::copy(s.begin(), s.end(), out->begin() + static_cast<std::ptrdiff_t>(position));
    }
    position += s.size();
  }
  void move(std::size_t n) { position += n; }
  // The unit's record buffer stays where it is, and the record just sent
  // leaves it empty: the next record is built in it again.
  void next_record() {
    emit_record(unit);
    position = 0;
  }
  void finish() { emit_record(unit); }
};

/// The same placing in a fixed area on the stack, each record going out in
/// one write: no lookup of the unit and no growing buffer per record.
struct local_record {
  static constexpr std::size_t capacity = 256;
  record_target out;
  std::size_t position = 0;
  std::size_t extent = 0;
  std::array<char, capacity + line_end_size> text;  // room for the line end

  explicit local_record(const record_target& target) : out(target) {}

  void put(std::string_view s) {
    if (s.empty()) return;
    if (position > extent)
      std::fill(text.begin() + static_cast<std::ptrdiff_t>(extent),
                text.begin() + static_cast<std::ptrdiff_t>(position), ' ');
    std::copy(s.begin(), s.end(), text.begin() + static_cast<std::ptrdiff_t>(position));
    position += s.size();
    extent = position;
  }
  void move(std::size_t n) { position += n; }
  void next_record() {
    emit_record(out, text.data(), extent);
    position = extent = 0;
  }
  void finish() { emit_record(out, text.data(), extent); }
};

template <const auto& lay, std::size_t I, typename Record, std::size_t N>
void place_fixed(Record& r, const std::array<std::string_view, N>& texts, std::size_t& t) {
  constexpr layout_item it = lay[I];
  if constexpr (it.kind == item_kind::record_end) {
    r.next_record();
  } else if constexpr (it.kind == item_kind::literal) {
    r.put(it.text);
  } else if constexpr (it.kind == item_kind::tr) {
    if constexpr (it.w > 0) r.move(static_cast<std::size_t>(it.w));
  } else {
    r.put(texts[t++]);
  }
}

template <const auto& lay, typename Record, std::size_t N>
void place_all(Record& r, const std::array<std::string_view, N>& texts) {
  std::size_t t = 0;
  [&]<std::size_t... I>(std::index_sequence<I...>) { (place_fixed<lay, I>(r, texts, t), ...); }
  (std::make_index_sequence<std::size(lay)>{});
  r.finish();
}

/// Columns the literals and moves of `lay` take, all records together.
template <const auto& lay>
consteval std::size_t fixed_columns() {
  std::size_t n = 0;
  for (const layout_item& it : lay) {
    if (it.kind == item_kind::literal) n += it.text.size();
    if (it.kind == item_kind::tr && it.w > 0) n += static_cast<std::size_t>(it.w);
  }
  return n;
}

/// WRITEFMT(unit, lay, texts) for a fixed layout, to a unit the caller found
/// with output_record_target and holds the lock of: a writer of several
/// fixed records looks the unit up once.
template <const auto& lay>
void write_fixed(const record_target& target,
                 const std::array<std::string_view, fixed_texts<lay>()>& texts) {
  static_assert(is_fixed_layout<lay>(), "a layout write_fixed cannot place");
  static_assert(fixed_columns<lay>() <= local_record::capacity);
  // No record is longer than all the texts and columns together.
  std::size_t room = local_record::capacity - fixed_columns<lay>();
  bool fits = true;
  for (const std::string_view s : texts) {
    fits = fits && s.size() <= room;
    room -= fits ? s.size() : 0;
  }
  if (fits) {
    local_record r(target);
    place_all<lay>(r, texts);
  } else {
    fixed_record r(target.unit);
    place_all<lay>(r, texts);
  }
}

/// WRITEFMT(unit, lay, texts) for a fixed layout, its records going out together.
template <const auto& lay>
void write_fixed(int unit, const std::array<std::string_view, fixed_texts<lay>()>& texts) {
  const unit_guard guard;
  write_fixed<lay>(output_record_target(unit), texts);
}

}  // namespace catforge::recio_detail
