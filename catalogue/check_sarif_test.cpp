/*
 * Compares the SARIF writer's output with whole expected strings, so a change in member order,
 * spacing or line breaks fails as surely as a wrong value. Findings are built by hand and passed
 * with a shown name and its lines, without running the check. The encoding of file names is tested
 * alone first, then seen again inside a log.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/check_findings.h"

namespace catforge {
namespace {

using namespace std::string_view_literals;

TEST(CheckSarif, FileNamesBecomeUriReferences) {
  struct row {
    std::string_view name;
    std::string_view uri;
  };
  // A literal percent sign must become %25, or a reader of the URI would take it for the start of
  // an escape. The second row holds the punctuation that is kept as it is.
  const row rows[] = {
      {"messages.gls"sv, "messages.gls"sv}, {"a~b_c-d.e/F9"sv, "a~b_c-d.e/F9"sv},
      {"dir/a b.gls"sv, "dir/a%20b.gls"sv}, {"/tmp/x%y"sv, "file:///tmp/x%25y"sv},
      {"\xC3\xA9?#"sv, "%C3%A9%3F%23"sv},
  };
  for (const row& r : rows) EXPECT_EQ(file_uri(r.name), r.uri) << r.name;
}

TEST(CheckSarif, RulesOnceEachInNameOrderResultsWithRelatedLocations) {
  // Each accented letter takes two bytes, so raw column 5 is the third character, hence
  // startColumn 3 for the first finding.
  const std::vector<std::string> lines{"x", "\xC3\xA9\xC3\xA9 abc"};
  std::vector<finding> findings;
  // The first and third findings share a code, so three results must give two rules. Lines run 2,
  // 1, 1 to show that results keep the order given.
  findings.push_back({severity::warning, 2, 5, "gap", "number-gap", {{1, 1, "here"}}});
  findings.push_back({severity::error, 1, 1, "odd", "unbalanced-quote", {}});
  findings.push_back({severity::warning, 1, 2, "gap", "number-gap", {}});
  // Stops before the object's last brace, since the note goes on with its id while the second
  // finding closes it at once.
  const std::string loc_1_1 = R"({"physicalLocation":{"artifactLocation":{"uri":"dir/a%20b.gls"},)"
                              R"("region":{"startLine":1,"startColumn":1}})";
  const std::string expected =
      R"({"$schema":"https://json.schemastore.org/sarif-2.1.0.json","version":"2.1.0",)"
      R"("runs":[{"tool":{"driver":{"name":"catforge","version":"1.2","rules":[)"
      R"({"id":"catforge-number-gap","name":"number-gap",)"
      R"("defaultConfiguration":{"level":"warning"},"properties":{"option":"-Wnumber-gap"}},)"
      R"({"id":"catforge-unbalanced-quote","name":"unbalanced-quote",)"
      R"("defaultConfiguration":{"level":"error"}}]}},)"
      R"("columnKind":"unicodeCodePoints","results":[)"
      "\n"
      R"({"ruleId":"catforge-number-gap","level":"warning","message":{"text":"gap"},)"
      R"("locations":[{"physicalLocation":{"artifactLocation":{"uri":"dir/a%20b.gls"},)"
      R"("region":{"startLine":2,"startColumn":3}}}],)"
      R"("relatedLocations":[)" +
      loc_1_1 + R"(,"id":1,"message":{"text":"here"}}]})" + ",\n" +
      R"({"ruleId":"catforge-unbalanced-quote","level":"error","message":{"text":"odd"},)" +
      R"("locations":[)" + loc_1_1 + "}]}" + ",\n" +
      R"({"ruleId":"catforge-number-gap","level":"warning","message":{"text":"gap"},)"
      R"("locations":[{"physicalLocation":{"artifactLocation":{"uri":"dir/a%20b.gls"},)"
      R"("region":{"startLine":1,"startColumn":2}}}]})"
      "\n]}]}\n";
  EXPECT_EQ(sarif_findings({"dir/a b.gls", lines}, findings, "1.2"), expected);
}

// The empty results array still holds a newline, because its closing bracket is written on a line
// of its own.
TEST(CheckSarif, NoFindingsNoRulesAndNoResults) {
  EXPECT_EQ(sarif_findings({"m.gls", {}}, {}, "0.1"),
            R"({"$schema":"https://json.schemastore.org/sarif-2.1.0.json","version":"2.1.0",)"
            R"("runs":[{"tool":{"driver":{"name":"catforge","version":"0.1","rules":[]}},)"
            R"("columnKind":"unicodeCodePoints","results":[)"
            "\n]}]}\n");
}

// One message of three is 33.3 percent, written as the whole number 33.
TEST(CheckSarif, ATranslationCountIsInTheRunsProperties) {
  const translation_count count{"base.gls", 1, 3};
  EXPECT_EQ(sarif_findings({"m.gls", {}}, {}, "0.1", &count),
            R"({"$schema":"https://json.schemastore.org/sarif-2.1.0.json","version":"2.1.0",)"
            R"("runs":[{"tool":{"driver":{"name":"catforge","version":"0.1","rules":[]}},)"
            R"("columnKind":"unicodeCodePoints","results":[)"
            "\n],"
            R"("properties":{"translation":{"base":"base.gls","translated":1,"messages":3,)"
            R"("percent":33}}}]}
)");
}

}  // namespace
}  // namespace catforge
