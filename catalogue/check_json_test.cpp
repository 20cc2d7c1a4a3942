/*
 * Checks the JSON writer by comparing its output with literal text. The first test drives
 * append_json_string alone, and the others build findings by hand and pass them through
 * json_findings. Most expected strings hold the whole output, so a change in member order, commas
 * or line breaks fails them too. Only the file name test searches for a fragment instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/check_findings.h"

namespace catforge {
namespace {

using namespace std::string_view_literals;

TEST(CheckJson, StringsStayValidUtf8WithEveryControlCharacterEscaped) {
  struct row {
    std::string_view bytes;
    std::string_view json;
  };
  const row rows[] = {
      {""sv, R"("")"sv},
      {R"(say "a\b")"sv, R"("say \"a\\b\"")"sv},
      {"\t\n\x01\x1f"sv, R"("\u0009\u000a\u0001\u001f")"sv},
      // DEL, and U+0085 written as UTF-8: control characters too.
      {"\x7f\xC2\x85"sv, R"("\u007f\u0085")"sv},
      // UTF-8 as it is; a byte of no character as \xHH, its backslash escaped.
      {"\xC3\xA9\xE2\x82\xAC"sv, "\"\xC3\xA9\xE2\x82\xAC\""sv},
      {"a\xFFz"sv, R"("a\\xFFz")"sv},
  };
  for (const row& r : rows) {
    // The text already in the string must survive, which shows that the function appends and does
    // not overwrite.
    std::string out = "<";
    append_json_string(out, r.bytes);
    EXPECT_EQ(out, "<" + std::string(r.json)) << r.json;
  }
}

// With no object written, the opening bracket is followed directly by the closing line.
TEST(CheckJson, NoFindingsAreAnEmptyArray) {
  EXPECT_EQ(json_findings({"m.gls", {}}, {}), "[\n]\n");
}

TEST(CheckJson, OneLineAFindingWithItsNotesColumnsInCharacters) {
  // Byte column 5 of line 2 follows two two-byte characters: character column 3.
  // Line 3 is not in the source: each byte column counts one.
  const std::vector<std::string> lines{"x", "\xC3\xA9\xC3\xA9 abc"};
  // One warning with a note and one error without: between them they cover the option member,
  // present then absent, and a filled and an empty notes array.
  std::vector<finding> findings;
  findings.push_back({severity::warning, 2, 5, R"(a "q")", "number-gap", {{1, 1, "here"}}});
  findings.push_back({severity::error, 3, 5, "tab\there\x01", "unbalanced-quote", {}});
  const std::string expected =
      "[\n"
      R"({"file":"m.gls","line":2,"column":3,"severity":"warning","code":"catforge-number-gap",)"
      R"("option":"-Wnumber-gap","message":"a \"q\"",)"
      R"("notes":[{"file":"m.gls","line":1,"column":1,"message":"here"}]})"
      ",\n"
      R"({"file":"m.gls","line":3,"column":5,"severity":"error",)"
      R"("code":"catforge-unbalanced-quote","message":"tab\u0009here\u0001","notes":[]})"
      "\n]\n";
  EXPECT_EQ(json_findings({"m.gls", lines}, findings), expected);
}

TEST(CheckJson, TheFileNameIsEscapedInEveryObject) {
  std::vector<finding> findings;
  findings.push_back({severity::error, 1, 1, "e", "number-order", {{1, 2, "n"}}});
  // The name holds a quote and a byte that is no UTF-8, so both kinds of escape must appear in it.
  const std::string out = json_findings({"a\"\xFF.gls", {}}, findings);
  const std::string name = R"("file":"a\"\\xFF.gls")";
  const auto first = out.find(name);
  ASSERT_NE(first, std::string::npos) << out;
  // Searching again from just past the first match demands a second one: the finding and its note
  // each carry the name.
  EXPECT_NE(out.find(name, first + 1), std::string::npos) << out;
}

TEST(CheckJson, ATranslationCountIsOneMoreObjectAtTheEndWithoutASeverity) {
  std::vector<finding> findings;
  findings.push_back({severity::note, 4, 1, "same", "translation-identical", {}});
  // The quote in the base's name shows that it is escaped as well; 2 of 3 must come out as 66, not
  // 67.
  const translation_count count{"b\"ase.gls", 2, 3};
  EXPECT_EQ(json_findings({"de.gls", {}}, findings, &count),
            "[\n"
            R"({"file":"de.gls","line":4,"column":1,"severity":"note",)"
            R"("code":"catforge-translation-identical","message":"same","notes":[]})"
            ",\n"
            R"({"file":"de.gls","base":"b\"ase.gls","translated":2,"messages":3,"percent":66})"
            "\n]\n");
  // Alone, and with a base of no messages: no percentage.
  const translation_count none{"e.gls", 0, 0};
  // The count is the first object here, so no comma may stand before it.
  EXPECT_EQ(json_findings({"de.gls", {}}, {}, &none),
            "[\n"
            R"({"file":"de.gls","base":"e.gls","translated":0,"messages":0})"
            "\n]\n");
}

}  // namespace
}  // namespace catforge
