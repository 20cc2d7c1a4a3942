// The command line: GNU-style options in front of the compile, the check,
// and the two readers of a compiled file. Without any argument the program
// is the plain compile of messages.gls in the current directory.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <catforge/message_file.h>
#include "catalogue/command_usage.h"
#include "catalogue/internal.h"
#include "catalogue/reference.h"
#include "recio/file_ops.h"
#include "recio/internal.h"
#include "recio/recio.h"

namespace catforge {

namespace {

constexpr int exit_usage = 64;
constexpr std::size_t max_title_bytes = 80;
// Compared with the whole operand. As CATALOGUE it selects standard input, and as the argument of
// -o a compile refuses it, because the listing already goes to standard output.
constexpr std::string_view standard_input_name = "-";

// Joined by the preprocessor from adjacent literals, so CATFORGE_VERSION must expand to a string
// literal; a variable would not compile here.
constexpr std::string_view version_text = "catforge " CATFORGE_VERSION "\n";

// What one run does. The option parser sets it through take_mode, check_combinations judges the
// other options against it, and run branches on it.
enum class run_kind { compile, check, dump, decompile, reference };

// Long-only options get values outside the range of characters.
enum long_only : int {
  opt_werror = 256,
  opt_dump,
  opt_decompile,
  opt_fresh,
  opt_format,
  opt_color,
  opt_reference,
  opt_from,
  opt_title,
  opt_base,
  opt_language,
};

constexpr std::array<option, 18> long_options{{
    {"output", required_argument, nullptr, 'o'},
    {"directory", required_argument, nullptr, 'C'},
    {"quiet", no_argument, nullptr, 'q'},
    {"check", no_argument, nullptr, 'c'},
    {"werror", no_argument, nullptr, opt_werror},
    {"dump", optional_argument, nullptr, opt_dump},
    {"decompile", optional_argument, nullptr, opt_decompile},
    {"fresh", no_argument, nullptr, opt_fresh},
    {"diagnostics-format", required_argument, nullptr, opt_format},
    {"color", optional_argument, nullptr, opt_color},
    {"reference", required_argument, nullptr, opt_reference},
    {"from", required_argument, nullptr, opt_from},
    {"title", required_argument, nullptr, opt_title},
    {"base", required_argument, nullptr, opt_base},
    {"language", required_argument, nullptr, opt_language},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
}};

struct command {
  run_kind kind = run_kind::compile;
  int modes = 0;  // --check, --dump and --decompile given
  const char* catalogue = nullptr;
  const char* output = nullptr;
  const char* directory = nullptr;
  const char* message_file = nullptr;  // of --dump and --decompile
  bool quiet = false;
  bool werror = false;
  bool fresh = false;
  bool help = false;
  bool version = false;
  const char* format = nullptr;          // of --diagnostics-format
  const char* colour = nullptr;          // of --color; "" when given without a value
  const char* reference = nullptr;       // the FORMAT of --reference
  const char* from = nullptr;            // of --from
  std::vector<warning_option> warnings;  // the -W options, in their order
  std::string first_w;                   // the first -W option, as written
  const char* title = nullptr;           // of --title
  const char* base = nullptr;            // of --base: the catalogue translated
  const char* language = nullptr;        // of --language: the language of the texts
};

// Adds no newline and drops the result of the write. A caller that has to know whether the text
// arrived looks at the stream afterwards, as print_and_exit does.
void put(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

int usage_error(std::string_view message) {
  std::string text(message);
  text.append("\nTry 'catforge --help'.");
  recio_detail::write_diagnostic(text, recio_detail::diagnostic_end::text);
  return exit_usage;
}

int print_and_exit(std::string_view text) {
  errno = 0;
  put(stdout, text);
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return exit_normal;
  const int error = errno != 0 ? errno : EIO;
  recio_detail::write_error("standard output", std::strerror(error));
  return exit_io_failure;
}

// The option as the user wrote it, for a message about it.
std::string option_named(int argc, char** argv, int opt) {
  // getopt_long has moved optind past the word that lacks its argument, so that word is one place
  // back. For a long option it is quoted as typed, abbreviation included, and cut at the '='.
  if (optind > 0 && optind <= argc) {
    const std::string_view word = argv[optind - 1];
    if (word.starts_with("--")) return std::string(word.substr(0, word.find('=')));
  }
  // In a cluster such as -qo the word is not the option, so the name is built from the code: 'o'
  // gives "-o". Codes from 256 on fit no character and give "?".
  return opt > 0 && opt < 256 ? std::string("-") + static_cast<char>(opt) : std::string("?");
}

// Sets message_file even when file is null, which leaves the choice of the default name to run.
// Two modes on one line both pass through here, and check_combinations refuses them by the count.
void take_mode(command& cmd, run_kind kind, const char* file) {
  cmd.kind = kind;
  ++cmd.modes;
  cmd.message_file = file;
}

/// "--name" of an argument "--name=value".
std::string long_name_of(std::string_view word) {
  return std::string(word.substr(0, word.find('=')));
}

/// The long options that an abbreviation names, as " '--a' '--b'"; empty
/// unless there are two or more (and none is named in full).
std::string ambiguous_candidates(std::string_view word) {
  // getopt_long returns the same '?' for an ambiguous abbreviation as for an unknown option, so
  // the table is searched again to tell them apart. For "--c" the name is "c", which begins check
  // and color, and the result is " '--check' '--color'". "--dir" begins only directory and gives
  // an empty string.
  if (!word.starts_with("--")) return {};
  const std::string name = long_name_of(word).substr(2);
  std::string found;
  int count = 0;
  for (const option& o : long_options) {
    if (o.name == nullptr) break;
    const std::string_view candidate = o.name;
    if (candidate == name) return {};
    if (!candidate.starts_with(name)) continue;
    // The leading blank separates the names from each other and from the colon that option_error
    // puts before the list.
    found.append(" '--").append(candidate).append("'");
    ++count;
  }
  return count > 1 ? found : std::string();
}

std::string_view mode_name(run_kind kind) {
  switch (kind) {
    case run_kind::check:
      return "--check";
    case run_kind::dump:
      return "--dump";
    case run_kind::decompile:
      return "--decompile";
    case run_kind::reference:
      return "--reference";
    case run_kind::compile:
      break;
  }
  return "the compile";
}

/// Sets the reason a command line is refused; false, for the caller to return.
bool refuse(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

/// The next character of UTF-8 text from `i`, which moves past it; -1 for
/// a byte that does not begin a well-formed sequence.
long next_character(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  const int extra = b >= 0xC2 && b <= 0xDF   ? 1
                    : b >= 0xE0 && b <= 0xEF ? 2
                    : b >= 0xF0 && b <= 0xF4 ? 3
                                             : 0;
  if (extra == 0 || s.size() - i < static_cast<std::size_t>(extra)) return -1;
  long c = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    const auto next = static_cast<unsigned char>(s[i++]);
    if ((next & 0xC0U) != 0x80U) return -1;
    c = (c << 6) | (next & 0x3F);
  }
  const long lowest = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
  if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  return c;
}

/// The title stands in one line of the banner, between two fixed texts, and
/// in the title of three kinds of document: text that a terminal shows as it
/// is, of a length that keeps the banner within the listing's 132 columns.
bool check_title(const command& cmd, std::string* error) {
  if (cmd.kind != run_kind::compile && cmd.kind != run_kind::reference)
    return refuse(error, "--title cannot be used with " + std::string(mode_name(cmd.kind)) +
                             ", which prints no banner and no title");
  if (cmd.kind == run_kind::compile && cmd.quiet)
    return refuse(error, "--title cannot be used with --quiet, which prints no banner");
  const std::string_view text = cmd.title;
  if (text.find_first_not_of(' ') == std::string_view::npos)
    return refuse(error, "--title needs a text");
  if (text.size() > max_title_bytes)
    return refuse(error, "--title takes at most " + std::to_string(max_title_bytes) +
                             " bytes, not " + std::to_string(text.size()));
  for (std::size_t i = 0; i < text.size();) {
    const long c = next_character(text, i);
    if (c < 0) return refuse(error, "--title takes UTF-8 text");
    // Control characters of both sets, and the two that end a line or a
    // paragraph; named by number, since the character itself would act.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
      std::array<char, 16> number{};
      std::snprintf(number.data(), number.size(), "U+%04lX", static_cast<unsigned long>(c));
      return refuse(error,
                    std::string("--title cannot hold a control character (") + number.data() + ")");
    }
  }
  return true;
}

/// Options that mean nothing together are refused, not ignored.
bool check_combinations(const command& cmd, std::string* error) {
  if (cmd.modes > 1 && cmd.reference != nullptr)
    return refuse(error, "--reference cannot be used with --check, --dump or --decompile");
  if (cmd.modes > 1) return refuse(error, "--check, --dump and --decompile exclude each other");
  const bool referencing = cmd.kind == run_kind::reference;
  if (cmd.from != nullptr && !referencing) return refuse(error, "--from needs --reference");
  if (referencing) {
    const std::string_view f = cmd.reference;
    if (f != "markdown" && f != "man" && f != "html")
      return refuse(error, "--reference takes markdown, man or html, not '" + std::string(f) + "'");
    if (cmd.from != nullptr && *cmd.from == '\0')
      return refuse(error, "--from needs a message file name");
  }
  if (cmd.language != nullptr) {
    if (!referencing) return refuse(error, "--language needs --reference");
    if (language_tag(cmd.language).empty())
      return refuse(error, "--language takes a language tag such as de or pt-BR, not '" +
                               std::string(cmd.language) + "'");
  }
  const bool checking = cmd.kind == run_kind::check;
  if (!cmd.first_w.empty() && !checking) return refuse(error, cmd.first_w + " needs --check");
  if (cmd.werror && !checking) return refuse(error, "--werror needs --check");
  if (cmd.format != nullptr && !checking)
    return refuse(error, "--diagnostics-format needs --check");
  if (cmd.colour != nullptr && !checking) return refuse(error, "--color needs --check");
  if (cmd.output != nullptr && cmd.kind != run_kind::compile && !referencing)
    return refuse(error, "--output cannot be used with " + std::string(mode_name(cmd.kind)) +
                             ", which writes no message file");
  if (cmd.fresh && cmd.kind != run_kind::compile)
    return refuse(error, "--fresh cannot be used with " + std::string(mode_name(cmd.kind)) +
                             ", which writes no message file");
  if (cmd.base != nullptr) {
    if (cmd.kind != run_kind::compile && cmd.kind != run_kind::check)
      return refuse(error, "--base cannot be used with " + std::string(mode_name(cmd.kind)) +
                               ", which compiles no translation");
    if (*cmd.base == '\0') return refuse(error, "--base needs a catalogue name");
  }
  if (cmd.output != nullptr && std::string_view(cmd.output) == standard_input_name && !referencing)
    return refuse(error,
                  "the message file cannot be standard output ('-o -'): standard output holds the "
                  "listing");
  if (cmd.format != nullptr) {
    const std::string_view f = cmd.format;
    if (f != "text" && f != "json" && f != "sarif")
      return refuse(error,
                    "--diagnostics-format takes text, json or sarif, not '" + std::string(f) + "'");
  }
  if (cmd.colour != nullptr) {
    const std::string_view c = cmd.colour;
    if (!c.empty() && c != "auto" && c != "always" && c != "never")
      return refuse(error, "--color takes auto, always or never, not '" + std::string(c) + "'");
  }
  return cmd.title == nullptr || check_title(cmd, error);
}

/// Colour on a terminal, unless NO_COLOR asks for none.
bool use_colour(const command& cmd) {
  const std::string_view c = cmd.colour != nullptr ? cmd.colour : "auto";
  // An explicit request comes before NO_COLOR and the terminal test, so --color=always colours
  // even a redirected stream.
  if (c == "always" || c.empty()) return true;  // --color alone
  if (c == "never") return false;
  const char* no_colour = std::getenv("NO_COLOR");
  if (no_colour != nullptr && *no_colour != '\0') return false;
  // Standard error is asked, not standard output, because the text diagnostics go there.
  return ::isatty(STDERR_FILENO) == 1;
}

// The names were checked in check_combinations, so whatever is neither json nor sarif here is
// text.
diagnostics_format format_of(const command& cmd) {
  const std::string_view f = cmd.format != nullptr ? cmd.format : "text";
  if (f == "json") return diagnostics_format::json;
  if (f == "sarif") return diagnostics_format::sarif;
  return diagnostics_format::text;
}

/// Takes -W's argument into `cmd`: "error", "no-error", a warning's name,
/// "no-", "error=" or "no-error=" before it; false, with the reason, for any
/// other.
bool take_warning_option(std::string_view arg, command& cmd, std::string* error) {
  const std::string written = "-W" + std::string(arg);
  if (cmd.first_w.empty()) cmd.first_w = written;
  if (arg == "error" || arg == "no-error") {
    cmd.werror = arg == "error";
    return true;
  }
  warning_action action = warning_action::report;
  for (const auto& [prefix, meaning] :
       {std::pair{std::string_view("no-error="), warning_action::not_fail},
        std::pair{std::string_view("error="), warning_action::fail},
        std::pair{std::string_view("no-"), warning_action::ignore}}) {
    if (arg.starts_with(prefix)) {
      arg.remove_prefix(prefix.size());
      action = meaning;
      break;
    }
  }
  for (const check_rule& rule : check_rules) {
    if (rule.name != arg) continue;
    if (!rule.warning)
      return refuse(error, "'" + written + "': catforge-" + std::string(arg) +
                               " is an error, and only warnings can be tuned");
    cmd.warnings.push_back({arg, action});
    return true;
  }
  return refuse(error, "'" + written + "': no warning is named '" + std::string(arg) +
                           "' (--help lists them)");
}

/// Takes one option the parser recognised into `cmd`; false for none of ours.
bool take_option(int opt, command& cmd) {
  switch (opt) {
    case 'o':
      cmd.output = optarg;
      return true;
    case 'C':
      cmd.directory = optarg;
      return true;
    case 'q':
      cmd.quiet = true;
      return true;
    case 'c':
      take_mode(cmd, run_kind::check, nullptr);
      return true;
    case opt_werror:
      cmd.werror = true;
      return true;
    case opt_dump:
      take_mode(cmd, run_kind::dump, optarg);
      return true;
    case opt_decompile:
      take_mode(cmd, run_kind::decompile, optarg);
      return true;
    case opt_fresh:
      cmd.fresh = true;
      return true;
    case opt_format:
      cmd.format = optarg;
      return true;
    case opt_color:
      cmd.colour = optarg != nullptr ? optarg : "";
      return true;
    case opt_reference:
      cmd.reference = optarg;
      take_mode(cmd, run_kind::reference, nullptr);
      return true;
    case opt_from:
      cmd.from = optarg;
      return true;
    case opt_title:
      cmd.title = optarg;
      return true;
    case opt_base:
      cmd.base = optarg;
      return true;
    case opt_language:
      cmd.language = optarg;
      return true;
    case 'h':
      cmd.help = true;
      return true;
    case 'V':
      cmd.version = true;
      return true;
    default:
      return false;
  }
}

/// Why the option the parser stopped at (`opt`, ':' or '?') is refused.
std::string option_error(int argc, char** argv, int opt) {
  // The ':' comes from the leading colon in the option string; without it a missing argument would
  // be returned as '?' too.
  if (opt == ':') return "option '" + option_named(argc, argv, optopt) + "' requires an argument";
  const std::string_view word = argv[optind - 1];
  if (optopt != 0 && optopt < 256 && !word.starts_with("--"))
    return std::string("invalid option '-") + static_cast<char>(optopt) + "'";
  if (const std::string candidates = ambiguous_candidates(word); !candidates.empty())
    return "option '" + long_name_of(word) + "' is ambiguous; possibilities:" + candidates;
  return "unrecognized option '" + std::string(word) + "'";
}

/// Takes the operands after the options: at most one CATALOGUE, where the run reads one.
bool take_operands(int argc, char** argv, command& cmd, std::string* error) {
  const int operands = argc - optind;
  if (cmd.help || cmd.version) {
    if (operands > 0)
      return refuse(error, std::string(cmd.help ? "--help" : "--version") + " takes no operand: '" +
                               argv[optind] + "'");
    return true;
  }
  if (!check_combinations(cmd, error)) return false;
  if (operands > 1)
    return refuse(error, "too many operands, from '" + std::string(argv[optind + 1]) + "'");
  if (operands == 1) {
    if (cmd.kind == run_kind::dump || cmd.kind == run_kind::decompile)
      return refuse(error, "--dump and --decompile read a message file, not a catalogue: '" +
                               std::string(argv[optind]) + "'");
    if (cmd.from != nullptr)
      return refuse(error, "--from reads a message file in place of CATALOGUE: '" +
                               std::string(argv[optind]) + "'");
    cmd.catalogue = argv[optind];
  }
  // A translation is never the default catalogue: its name is given; and
  // it is read twice, to check it and to compile it.
  if (cmd.base != nullptr && cmd.catalogue == nullptr)
    return refuse(error, "--base needs the CATALOGUE of the translation");
  if (cmd.base != nullptr && std::string_view(cmd.catalogue) == standard_input_name)
    return refuse(error, "--base cannot read the translation from standard input ('-')");
  return true;
}

/// Reads the command line into `cmd`; false, with the reason in `error`, for a
/// command line that is refused.
bool parse(int argc, char** argv, command& cmd, std::string* error) {
  optind = 0;  // a full reset, so that the parser can run more than once
  opterr = 0;
  for (;;) {
    const int opt = getopt_long(argc, argv, ":o:C:qchVW:", long_options.data(), nullptr);
    if (opt == -1) break;
    if (opt == 'W') {
      if (!take_warning_option(optarg, cmd, error)) return false;
      continue;
    }
    if (!take_option(opt, cmd)) return refuse(error, option_error(argc, argv, opt));
  }
  return take_operands(argc, argv, cmd, error);
}

/// A catalogue refused before it is read: a directory, and a message file
/// given in its place, which would compile to an empty file without a word.
/// A missing or unreadable file is left to the open, which says why; a FIFO,
/// a pipe or a device is read as it comes.
bool refused_catalogue(std::string_view name) {
  struct stat st {};
  if (active_file_ops().stat(std::string(name).c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    recio_detail::write_error(name, std::strerror(EISDIR));
    return true;
  }
  if (S_ISREG(st.st_mode) && message_file(name, file_check::as_written).is_open()) {
    recio_detail::write_error(
        name, "not a catalogue: it is a message file (read by --dump, --decompile and --from)");
    return true;
  }
  return false;
}

/// The base of a translation must be a catalogue that can be read: one
/// that cannot is refused, with the reason, before anything is written.
bool usable_base(std::string_view name) {
  if (name == standard_input_name) {
    recio_detail::write_error(name, "the base cannot be standard input");
    return false;
  }
  if (refused_catalogue(name)) return false;
  const std::string path(name);
  const int fd = active_file_ops().open(path.c_str(), O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) {
    const int error = errno;
    recio_detail::write_error(name, std::strerror(error));
    return false;
  }
  active_file_ops().close(fd);
  return true;
}

int run(const command& cmd) {
  // Every failure from here is told as the command's error about a file.
  recio_detail::set_stop_wording(recio_detail::stop_wording::command);
  if (cmd.directory != nullptr && ::chdir(cmd.directory) != 0) {
    const int error = errno;
    recio_detail::write_error(cmd.directory, std::strerror(error));
    return exit_io_failure;
  }
  const std::string_view catalogue =
      cmd.catalogue != nullptr ? std::string_view(cmd.catalogue) : catalogue_file_name;
  const bool from_stdin = catalogue == standard_input_name;
  const text_source source = from_stdin ? text_source::standard_input : text_source::existing;
  const bool reads_catalogue = cmd.kind == run_kind::compile || cmd.kind == run_kind::check ||
                               (cmd.kind == run_kind::reference && cmd.from == nullptr);
  if (reads_catalogue && !from_stdin && refused_catalogue(catalogue)) return exit_io_failure;
  if (cmd.base != nullptr && !usable_base(cmd.base)) return exit_io_failure;
  switch (cmd.kind) {
    case run_kind::check: {
      check_options options;
      options.catalogue = from_stdin ? "standard input" : catalogue;
      options.catalogue_source = source;
      options.shown = from_stdin ? "<stdin>" : catalogue;
      options.warnings_are_errors = cmd.werror;
      options.warnings = cmd.warnings;
      options.names = name_form::exact;
      options.format = format_of(cmd);
      options.colour = options.format == diagnostics_format::text && use_colour(cmd);
      options.version = CATFORGE_VERSION;
      if (cmd.base != nullptr) options.base = cmd.base;
      return check_catalogue(options);
    }
    case run_kind::dump:
      return dump_message_file(cmd.message_file != nullptr ? cmd.message_file : message_file_name);
    case run_kind::decompile:
      return decompile_message_file(cmd.message_file != nullptr ? cmd.message_file
                                                                : message_file_name);
    case run_kind::reference: {
      reference_options options;
      const std::string_view f = cmd.reference;
      options.format = f == "man"    ? reference_format::man
                       : f == "html" ? reference_format::html
                                     : reference_format::markdown;
      options.catalogue = from_stdin ? "standard input" : catalogue;
      options.catalogue_source = source;
      options.shown = from_stdin ? "<stdin>" : catalogue;
      if (cmd.from != nullptr) options.message_file = cmd.from;
      if (cmd.output != nullptr) options.output = cmd.output;
      if (cmd.title != nullptr) options.title = cmd.title;
      if (cmd.language != nullptr) options.language = language_tag(cmd.language);
      return write_reference(options);
    }
    case run_kind::compile:
      break;
  }
  if (cmd.base != nullptr) {
    // A translation is checked against its base before it is compiled: one
    // with errors would show values the caller never set, or a number the
    // program never issues, so it is not compiled (status 1, no file).
    check_options check;
    check.catalogue = catalogue;
    check.shown = catalogue;
    check.names = name_form::exact;
    check.base = cmd.base;
    check.translation_only = true;
    if (const int status = check_catalogue(check); status != exit_normal) return status;
  }
  compile_options options;
  options.catalogue = from_stdin ? "standard input" : catalogue;
  // Only the run without arguments creates a missing catalogue.
  options.catalogue_source = source;
  if (cmd.output != nullptr) options.output = cmd.output;
  options.quiet = cmd.quiet;
  options.missing = missing_file::appears_at_rename;
  options.names = name_form::exact;
  options.fresh = cmd.fresh;
  options.translation = cmd.base != nullptr;
  if (cmd.title != nullptr) options.title = cmd.title;
  CATFORGE(options);
}

}  // namespace

int command_line(int argc, char** argv) {
  if (argc <= 1) CATFORGE();
  command cmd;
  if (std::string error; !parse(argc, argv, cmd, &error)) return usage_error(error);
  if (cmd.help || cmd.version)
    return print_and_exit(cmd.help ? command_detail::usage() : version_text);
  return run(cmd);
}

}  // namespace catforge
