// The translation against its base: the drop-in keys and forced breaks of
// each message compared, the numbers the base has and the translation lacks
// reported, and the messages translated counted.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/check_findings.h"
#include "catalogue/check_state.h"
#include "catalogue/reference_content.h"

namespace catforge::check_detail {

namespace {

// Walks the translation first, looking up each number in the base, then the base for the numbers
// the translation lacks, and appends what it finds to the caller's findings. For a number on both
// sides, segments_of cuts the two texts, which are then compared by their set of keys and their
// count of breaks. Since the keys form a set, a translation may reorder or repeat them without a
// finding. The count returned depends on the text alone: a message with wrong keys or breaks still
// counts if its text differs from the base's.
std::set<std::string> key_names(std::string_view text) {
  std::set<std::string> names;
  for (const segment& s : segments_of(text))
    if (s.what == segment::kind::key)
      names.insert(std::string("%(") + s.letter + number_text(s.index) + ")");
  return names;
}

// Unlike the keys, breaks are compared by number, so one dropped or added shows, but one moved
// does not.
long long break_count(std::string_view text) {
  long long n = 0;
  for (const segment& s : segments_of(text)) n += s.what == segment::kind::line_break ? 1 : 0;
  return n;
}

/// "3, 5-9, 12": the numbers, runs of consecutive ones joined.
std::string ranges_of(const std::vector<std::int64_t>& numbers) {
  std::string out;
  // Only neighbours are joined, so the numbers must come in ascending order. With 3, 5, 6, 7, 8,
  // 9, 12, the second round starts at 5, moves j on to 9 and writes "5-9"; the next starts at 12.
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!out.empty()) out += ", ";
    out += number_text(numbers[i]);
    if (j > i) out += "-" + number_text(numbers[j]);
    i = j + 1;
  }
  return out;
}

std::string listed(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

}  // namespace

/// The translation against its base; the count of its messages translated.
long long compare_with_base(const stored_messages& base, const stored_messages& translation,
                            std::string_view base_name, std::vector<finding>& findings) {
  long long translated = 0;
  for (const auto& [number, t] : translation) {
    const auto b = base.find(number);
    if (b == base.end()) {
      findings.push_back(
          {severity::error,
           t.line,
           1,
           "message " + number_text(number) + " is not in the base " + std::string(base_name),
           "translation-unknown-number",
           {}});
      // Without a base text there is nothing to compare, and the message is not counted as
      // translated.
      continue;
    }
    const std::set<std::string> mine = key_names(t.text);
    const std::set<std::string> theirs = key_names(b->second.text);
    if (mine != theirs) {
      std::vector<std::string> extra;
      std::vector<std::string> lacking;
      // Both sets are sorted, as set_difference requires. As the sets differ, at least one of the
      // two lists gets a name, so the text never ends at its colon.
      std::set_difference(mine.begin(), mine.end(), theirs.begin(), theirs.end(),
                          std::back_inserter(extra));
      std::set_difference(theirs.begin(), theirs.end(), mine.begin(), mine.end(),
                          std::back_inserter(lacking));
      std::string text =
          "the drop-in keys of message " + number_text(number) + " differ from the base's:";
      if (!extra.empty()) text += " not in the base: " + listed(extra);
      // With a1 and a3 here against a1 and a2 in the base, the text ends " not in the base: %(a3);
      // missing here: %(a2)".
      if (!extra.empty() && !lacking.empty()) text += ";";
      if (!lacking.empty()) text += " missing here: " + listed(lacking);
      findings.push_back({severity::error, t.line, 1, std::move(text), "translation-keys", {}});
    }
    const long long breaks = break_count(t.text);
    const long long base_breaks = break_count(b->second.text);
    if (breaks != base_breaks) {
      findings.push_back({severity::warning,
                          t.line,
                          1,
                          "message " + number_text(number) + " has " + number_text(breaks) +
                              " forced breaks (%/), the base's has " + number_text(base_breaks),
                          "translation-breaks",
                          {}});
    }
    if (t.text == b->second.text) {
      findings.push_back({severity::note,
                          t.line,
                          1,
                          "message " + number_text(number) +
                              " is the base's text unchanged: it is not counted as translated",
                          "translation-identical",
                          {}});
    } else {
      ++translated;
    }
  }
  std::vector<std::int64_t> lacking;
  // Filled in the order in which base is walked, which ranges_of relies on to join runs.
  for (const auto& [number, b] : base)
    if (!translation.contains(number)) lacking.push_back(number);
  if (!lacking.empty()) {
    findings.push_back(
        {severity::warning,
         1,
         1,
         "the translation lacks " + number_text(static_cast<long long>(lacking.size())) +
             " of the base's messages, which read in the base's text: " + ranges_of(lacking),
         "translation-missing",
         {}});
  }
  return translated;
}

}  // namespace catforge::check_detail
