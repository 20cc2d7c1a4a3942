// The check as a whole on small catalogues: what the observer and the line
// rules find, and what the -W options make of a warning.
#include <gtest/gtest.h>

#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "catalogue/internal.h"
#include "tests/support/fixture.h"

namespace catforge {
namespace {

class Check : public testing::scratch_test {
 protected:
  // The JSON the check writes of c.gls, and its status in `status`.
  static std::string json_of(int& status, std::span<const warning_option> warnings = {},
                             bool werror = false) {
    check_options options;
    options.catalogue = "c.gls";
    options.shown = "c.gls";
    options.format = diagnostics_format::json;
    options.warnings = warnings;
    options.warnings_are_errors = werror;
    ::testing::internal::CaptureStdout();
    status = check_catalogue(options);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(Check, ACleanCatalogueGivesAnEmptyArray) {
  write_file("c.gls",
             "message_number = 1\nmessage = 'One.'\nmessage_number = 2\n"
             "message = 'Two.'\n");
  int status = -1;
  EXPECT_EQ(json_of(status), "[\n]\n");
  EXPECT_EQ(status, exit_normal);
}

// Number 1 after 2: at the column of the number after '=', with a note at
// the previous number.
TEST_F(Check, ANumberThatFallsIsAnErrorWithANoteAtThePreviousOne) {
  write_file("c.gls", "message_number = 2\nmessage = 'x'\nmessage_number = 1\nmessage = 'y'\n");
  int status = -1;
  const std::string out = json_of(status);
  EXPECT_NE(out.find(R"({"file":"c.gls","line":3,"column":18,"severity":"error",)"
                     R"("code":"catforge-number-order","message":"message number 1 does not )"
                     R"(rise above the previous number, 2; its record is written again",)"
                     R"("notes":[{"file":"c.gls","line":1,"column":18,)"
                     R"("message":"the previous number, 2, is here"}]})"),
            std::string::npos)
      << out;
  EXPECT_EQ(status, exit_error_stop);
}

// 1 then 3: a gap, a warning. -W options by name, the last one for a name
// deciding whether it is reported; -Werror=NAME or --werror make it fail,
// -Wno-error=NAME undoes that.
TEST_F(Check, WarningOptionsTurnTheGapOffOrMakeItFail) {
  write_file("c.gls", "message_number = 1\nmessage = 'a'\nmessage_number = 3\nmessage = 'b'\n");
  const std::string gap =
      R"("line":3,"column":18,"severity":"warning","code":"catforge-number-gap")";
  struct row {
    std::vector<warning_option> options;
    bool werror;
    bool reported;
    int status;
  };
  const row rows[] = {
      {{}, false, true, exit_normal},
      {{{"number-gap", warning_action::ignore}}, false, false, exit_normal},
      {{{"number-gap", warning_action::ignore}, {"number-gap", warning_action::report}},
       false,
       true,
       exit_normal},
      {{{"number-gap", warning_action::fail}}, false, true, exit_error_stop},
      {{}, true, true, exit_error_stop},
      {{{"number-gap", warning_action::not_fail}}, true, true, exit_normal},
      {{{"comment", warning_action::fail}}, false, true, exit_normal},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    int status = -1;
    const std::string out = json_of(status, rows[i].options, rows[i].werror);
    EXPECT_EQ(out.find(gap) != std::string::npos, rows[i].reported) << out;
    EXPECT_EQ(status, rows[i].status);
  }
}

}  // namespace
}  // namespace catforge
