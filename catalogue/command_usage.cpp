// The text of --help: what the command does, its options, and the names of
// the warnings that -W takes, from the check's own table.

#include <cstddef>
#include <string>
#include <string_view>

#include "catalogue/command_usage.h"
#include "catalogue/internal.h"

namespace catforge::command_detail {

namespace {

// Builds the text that command_line prints for --help: a fixed text with the mark @WARNINGS@ in
// it, which usage() replaces by a wrapped list of the names found in check_rules. The list follows
// the table by itself, but the rest is written by hand and repeats what command.cpp decides: the
// option names, the 80 bytes of max_title_bytes, the formats check_combinations accepts and the
// status 64 of exit_usage. A change to one of those has to be made here as well.
constexpr std::string_view usage_text =
    "Usage: catforge [OPTION]... [CATALOGUE]\n"
    "Compile an error-message catalogue (default messages.gls) into a message file,\n"
    "then list every stored message, a creation banner and two statistics lines.\n"
    "Without any argument, messages.gls is compiled into messages.daf in the\n"
    "current directory, and a missing messages.gls is created empty.\n"
    "\n"
    "  -o, --output=FILE       write the message file FILE (default messages.daf)\n"
    "  -C, --directory=DIR     change to DIR before anything else\n"
    "  -q, --quiet             print no listing, banner or statistics\n"
    "      --fresh             build the message file from nothing, as if none\n"
    "                          existed (by default an earlier file's records past\n"
    "                          the new catalogue are kept)\n"
    "  -c, --check             check CATALOGUE and write no file; each defect is\n"
    "                          reported on standard error as\n"
    "                          FILE:LINE:COL: error: TEXT [catforge-CODE]\n"
    "                          with the source line and a caret under the column\n"
    "      --werror            with --check, fail on warnings as well\n"
    "  -WNAME, -Wno-NAME       with --check: report the warning NAME, or not (all\n"
    "                          are reported unless turned off)\n"
    "  -Werror=NAME, -Wno-error=NAME\n"
    "                          with --check: fail on the warning NAME, or not,\n"
    "                          whatever --werror says\n"
    "      --diagnostics-format=FORMAT\n"
    "                          with --check: text (default, on standard error),\n"
    "                          json or sarif (on standard output)\n"
    "      --color[=WHEN]      with --check: colour the text format: auto (default:\n"
    "                          on a terminal unless NO_COLOR is set), always, never\n"
    "      --dump[=FILE]       print each message stored in FILE (default messages.daf)\n"
    "      --decompile[=FILE]  write a catalogue that compiles back to FILE; it is\n"
    "                          compiled as written and compared with FILE\n"
    "      --reference=FORMAT  write the message reference of CATALOGUE, or with\n"
    "                          --from of a message file, as markdown, man (a\n"
    "                          section-7 page) or html (one page with a search\n"
    "                          field), on standard output or into -o FILE; the\n"
    "                          catalogue is checked as by --check\n"
    "      --from=FILE         with --reference: read the message file FILE\n"
    "      --language=L        with --reference: the texts are in language L (a tag\n"
    "                          such as de or pt-BR), said on the page and, in html,\n"
    "                          marked lang='L'\n"
    "      --base=BASE         compile CATALOGUE as a translation of the catalogue\n"
    "                          BASE: the records of the numbers it lacks are left\n"
    "                          empty (they hold no message, so that a reader uses\n"
    "                          BASE's text there) and the file is built from\n"
    "                          nothing, as with --fresh; CATALOGUE is first checked\n"
    "                          against BASE (drop-in keys, breaks, numbers), and an\n"
    "                          error there stops the compile with status 1; with\n"
    "                          --check, only this check, closed by the count of\n"
    "                          BASE's messages translated\n"
    "      --title=TEXT        name the library TEXT in the compile's banner (\"This\n"
    "                          TEXT error message file created:\") and in the\n"
    "                          reference's title (\"Error messages of TEXT\"): at\n"
    "                          most 80 bytes of UTF-8 text, no control characters\n"
    "  -h, --help              print this help and exit\n"
    "  -V, --version           print the version and exit\n"
    "\n"
    "@WARNINGS@"
    "A CATALOGUE of '-' is read from standard input; a FIFO or a pipe, such as\n"
    "<(command), is read as it comes. A file that cannot be used ends the run with\n"
    "one line, catforge: error: FILE: REASON.\n"
    "Exit status: 0 success; 1 defects found by --check, or the run stopped by an\n"
    "error condition, or a decompiled catalogue that does not give FILE back;\n"
    "2 input/output failure, or a file of the wrong kind (a FILE that is no message\n"
    "file, a CATALOGUE that is one or a directory); 64 wrong use of the command line.\n";

}  // namespace

/// The usage with the names of the warnings, from the check's own table.
std::string usage() {
  // The heading is the first line of the list, and the names go on behind it. Its length therefore
  // counts towards the width of that line, which is why line_start begins at 0.
  std::string names = "The warnings, by the NAME of -W (reported as [catforge-NAME]):";
  std::size_t line_start = 0;
  bool first = true;
  for (const check_rule& rule : check_rules) {
    // take_warning_option refuses the name of a rule that is an error, so such a rule is not
    // offered here. Both go through the same table, so the names listed are the ones that -W
    // accepts.
    if (!rule.warning) continue;
    // The separator is part of the item, so that the width test below counts it together with the
    // name.
    std::string item = std::string(first ? " " : ", ") + std::string(rule.name);
    first = false;
    // Keeps a line within 79 columns. The 1 is room for the comma or full stop that follows the
    // name: on a line of 60 characters, a name of 16 makes an item of 18, and 60 + 18 + 1 = 79
    // still fits, while a name of 17 goes to the next line.
    if (names.size() - line_start + item.size() + 1 > 79) {
      names.append(",\n ");
      // Points at the blank just written after the line end, the first character of the new line,
      // so that the blank is counted in its width.
      line_start = names.size() - 1;
      // The comma already stands at the end of the line before, so it is taken off the item. The
      // item's own blank stays and, with the one appended above, indents the new line by two.
      item.erase(0, 1);
    }
    names.append(item);
  }
  // Ends the list and leaves an empty line, because the mark has no line end of its own and the
  // paragraph on CATALOGUE follows it directly.
  names.append(".\n\n");
  std::string text(usage_text);
  // The 10 is the length of the mark, so the two must change together: a smaller number would
  // leave part of it in the help, a larger one would eat into the next paragraph. The mark must
  // also stay in usage_text, since find would otherwise give npos and replace would throw
  // std::out_of_range.
  text.replace(text.find("@WARNINGS@"), 10, names);
  return text;
}

}  // namespace catforge::command_detail
