// The command line: GNU-style options in front of the compile, the check,
// and the two readers of a compiled file. Without any argument the program
// is the plain compile of messages.gls in the current directory.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <getopt.h>
#include <unistd.h>

#include "catalogue/internal.h"
#include "recio/internal.h"
#include "recio/recio.h"

namespace catforge {

namespace {

constexpr int exit_usage = 64;
constexpr std::string_view standard_input_name = "-";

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
    "  -c, --check             check CATALOGUE and write no file; each defect is\n"
    "                          reported on standard error as\n"
    "                          FILE:LINE:COL: error: TEXT [catforge-CODE]\n"
    "      --werror            with --check, fail on warnings as well\n"
    "      --dump[=FILE]       print each message stored in FILE (default messages.daf)\n"
    "      --decompile[=FILE]  write a catalogue that compiles back to FILE\n"
    "  -h, --help              print this help and exit\n"
    "  -V, --version           print the version and exit\n"
    "\n"
    "A CATALOGUE of '-' is read from standard input.\n"
    "Exit status: 0 success; 1 defects found by --check, or the run stopped by an\n"
    "error condition; 2 input/output failure; 64 wrong use of the command line.\n";

constexpr std::string_view version_text = "catforge " CATFORGE_VERSION "\n";

enum class run_kind { compile, check, dump, decompile };

// Long-only options get values outside the range of characters.
enum long_only : int { opt_werror = 256, opt_dump, opt_decompile };

constexpr std::array<option, 10> long_options{{
    {"output", required_argument, nullptr, 'o'},
    {"directory", required_argument, nullptr, 'C'},
    {"quiet", no_argument, nullptr, 'q'},
    {"check", no_argument, nullptr, 'c'},
    {"werror", no_argument, nullptr, opt_werror},
    {"dump", optional_argument, nullptr, opt_dump},
    {"decompile", optional_argument, nullptr, opt_decompile},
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
};

void put(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

int usage_error(std::string_view message) {
  std::string line = "catforge: ";
  line.append(message);
  line.append("\nTry 'catforge --help'.\n");
  put(stderr, line);
  return exit_usage;
}

int print_and_exit(std::string_view text) {
  errno = 0;
  put(stdout, text);
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return exit_normal;
  const int error = errno != 0 ? errno : EIO;
  std::string line = "catforge: cannot write to standard output: ";
  line.append(std::strerror(error));
  line.append("\n");
  put(stderr, line);
  return exit_io_failure;
}

// The option as the user wrote it, for a message about it.
std::string option_named(int argc, char** argv, int opt) {
  if (optind > 0 && optind <= argc) {
    const std::string_view word = argv[optind - 1];
    if (word.starts_with("--")) return std::string(word.substr(0, word.find('=')));
  }
  return opt > 0 && opt < 256 ? std::string("-") + static_cast<char>(opt) : std::string("?");
}

void take_mode(command& cmd, run_kind kind, const char* file) {
  cmd.kind = kind;
  ++cmd.modes;
  cmd.message_file = file;
}

constexpr int parsed = -1;  // go on: the command line was read

/// Reads the options; returns `parsed`, or the exit status of a run that
/// ends here (help, version, usage error).
int parse(int argc, char** argv, command& cmd) {
  optind = 0;  // a full reset, so that the parser can run more than once
  opterr = 0;
  for (;;) {
    const int opt = getopt_long(argc, argv, ":o:C:qchV", long_options.data(), nullptr);
    if (opt == -1) break;
    switch (opt) {
      case 'o':
        cmd.output = optarg;
        break;
      case 'C':
        cmd.directory = optarg;
        break;
      case 'q':
        cmd.quiet = true;
        break;
      case 'c':
        take_mode(cmd, run_kind::check, nullptr);
        break;
      case opt_werror:
        cmd.werror = true;
        break;
      case opt_dump:
        take_mode(cmd, run_kind::dump, optarg);
        break;
      case opt_decompile:
        take_mode(cmd, run_kind::decompile, optarg);
        break;
      case 'h':
        return print_and_exit(usage_text);
      case 'V':
        return print_and_exit(version_text);
      case ':':
        return usage_error("option '" + option_named(argc, argv, optopt) +
                           "' requires an argument");
      default:
        if (optopt != 0 && optopt < 256 && !std::string_view(argv[optind - 1]).starts_with("--"))
          return usage_error(std::string("invalid option '-") + static_cast<char>(optopt) + "'");
        return usage_error("unrecognized option '" + std::string(argv[optind - 1]) + "'");
    }
  }
  if (cmd.modes > 1) return usage_error("--check, --dump and --decompile exclude each other");
  const int operands = argc - optind;
  if (operands > 1)
    return usage_error("too many operands, from '" + std::string(argv[optind + 1]) + "'");
  if (operands == 1) {
    if (cmd.kind == run_kind::dump || cmd.kind == run_kind::decompile)
      return usage_error("--dump and --decompile read a message file, not a catalogue: '" +
                         std::string(argv[optind]) + "'");
    cmd.catalogue = argv[optind];
  }
  return parsed;
}

int run(const command& cmd) {
  if (cmd.directory != nullptr && ::chdir(cmd.directory) != 0) {
    std::string line = "catforge: cannot change to directory ";
    line.append(recio_detail::quoted_name(cmd.directory));
    line.append(": ");
    line.append(std::strerror(errno));
    line.append("\n");
    put(stderr, line);
    return exit_io_failure;
  }
  const std::string_view catalogue =
      cmd.catalogue != nullptr ? std::string_view(cmd.catalogue) : catalogue_file_name;
  const bool from_stdin = catalogue == standard_input_name;
  const text_source source = from_stdin ? text_source::standard_input : text_source::existing;
  switch (cmd.kind) {
    case run_kind::check: {
      check_options options;
      options.catalogue = from_stdin ? "standard input" : catalogue;
      options.catalogue_source = source;
      options.shown = from_stdin ? "<stdin>" : catalogue;
      options.warnings_are_errors = cmd.werror;
      options.names = name_form::exact;
      return check_catalogue(options);
    }
    case run_kind::dump:
      return dump_message_file(cmd.message_file != nullptr ? cmd.message_file : message_file_name);
    case run_kind::decompile:
      return decompile_message_file(cmd.message_file != nullptr ? cmd.message_file
                                                                : message_file_name);
    case run_kind::compile:
      break;
  }
  compile_options options;
  options.catalogue = from_stdin ? "standard input" : catalogue;
  // Only the run without arguments creates a missing catalogue.
  options.catalogue_source = source;
  if (cmd.output != nullptr) options.output = cmd.output;
  options.quiet = cmd.quiet;
  options.names = name_form::exact;
  CATFORGE(options);
}

}  // namespace

int command_line(int argc, char** argv) {
  if (argc <= 1) CATFORGE();
  command cmd;
  const int status = parse(argc, argv, cmd);
  if (status != parsed) return status;
  return run(cmd);
}

}  // namespace catforge
