// The program: one pass over the catalogue writing the message file, the
// header, the verification listing, the banner and the statistics.
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include <catforge/errproc.h>
#include "catalogue/internal.h"
#include "recio/file_ops.h"
#include "recio/internal.h"
#include "recio/recio.h"

namespace catforge {

namespace {

constexpr std::string_view program_name = "CATFORGE";

// The banner names the library whose catalogue this is: the rules' own
// unless the command line names another.
constexpr std::string_view default_library = "ZQ Library F90";
constexpr std::array<layout_item, 12> banner_layout{rec_end(),
                                                    rec_end(),
                                                    lit(" This "),
                                                    fmt_a(),
                                                    lit(" error message file created: "),
                                                    rec_end(),
                                                    lit(" ccyymmdd = "),
                                                    fmt_a(),
                                                    lit(" hhmmss.sss = "),
                                                    fmt_a(),
                                                    rec_end(),
                                                    rec_end()};

constexpr std::string_view words_used_text = " The maximum number of full words used was ";
constexpr std::string_view words_available_text = " The maximum available is ";

// Opens /dev/null on descriptors 0, 1 and 2 where they are closed, so that
// no file the run opens can take their place.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    const file_ops& ops = active_file_ops();
    if (ops.fcntl(fd, F_GETFD, 0) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the closed one.
    const int opened = ops.open("/dev/null", O_RDWR, 0);
    if (opened >= 0 && opened != fd) ops.close(opened);
  }
}

void write_record(std::int32_t record, std::span<const unsigned char> bytes) {
  WRITEREC(unit_messages, record, bytes, io_mode::stopping);
}

/// record_words as written to disk. On a little-endian machine the words lie
/// in memory that way and go out as they are; otherwise through record_bytes.
std::span<const unsigned char, record_data_bytes> record_as_written(fixed_areas& w) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::span<const unsigned char, record_data_bytes>(
        reinterpret_cast<const unsigned char*>(w.record_words.data()), record_data_bytes);
  } else {
    words_to_bytes(w.record_words, w.record_bytes);
    return w.record_bytes;
  }
}

// The record of a number a translation lacks: it holds no message.
constexpr std::array<unsigned char, record_data_bytes> empty_record{};

/// Writes the finished message as record current_number + 1, after copies for
/// the numbers skipped up to number_read (empty records in a translation).
void write_message(compile_pass& pass, pass_mode mode) {
  const auto& rs = pass.progress;
  auto& w = pass.work;
  const std::span<const unsigned char, record_data_bytes> bytes = record_as_written(w);

  const std::int64_t current = rs.current_number;
  const std::int64_t last = rs.number_read;
  // Record current + 1 gets the message itself just below, so the copies
  // start one further on.
  if (current + 2 <= last) {
    std::span<const unsigned char> filler = bytes;
    if (mode == pass_mode::translate) {
      filler = empty_record;
    } else if (current > 1) {
      read_message_record(1, w.filler_record, io_mode::stopping);
      filler = w.filler_record;
    }
    for (std::int64_t n = current + 1; n < last; ++n)
      write_record(static_cast<std::int32_t>(record_of_message(n)), filler);
  }
  write_record(static_cast<std::int32_t>(record_of_message(current)), bytes);
}

/// The observer, if it wants them, is told of a finished message.
void tell_record(const compile_pass& pass) {
  if (pass.observer != nullptr && pass.observer->record != nullptr) pass.observer->record(pass);
}

/// A number line or the end of input: the message under construction is finished.
void close_message(compile_pass& pass, line_kind kind, pass_mode mode) {
  auto& rs = pass.progress;
  pass.check_order(kind);
  if (kind == line_kind::number) {
    if (!pass.READNUM()) return;
    if (std::int64_t{rs.number_read} - rs.current_number != 1) {
      const std::array<std::int32_t, 1> v{rs.line_count};
      pass.report_diagnostic(diagnostic::number_out_of_order, v);
    }
  }
  switch (pass.FINISHMS()) {
    case finish_result::failed:
      if (mode != pass_mode::recover) return;
      tell_record(pass);
      break;
    case finish_result::no_text:
      break;
    case finish_result::record_ready:
      if (mode == pass_mode::compile || mode == pass_mode::translate) {
        write_message(pass, mode);
      } else {
        tell_record(pass);
      }
      break;
  }
  rs.current_number = rs.number_read;
  rs.is_length = 0;
}

}  // namespace

void compile_pass::handle_line(pass_mode mode) {
  const auto& rs = progress;
  switch (rs.kind) {
    case line_kind::end_of_input:
    case line_kind::number:
      close_message(*this, rs.kind, mode);
      break;
    case line_kind::text:
      ADDTEXT();
      check_order(line_kind::text);
      break;
    case line_kind::continuation:
      ADDCONT();
      check_order(line_kind::continuation);
      break;
    case line_kind::none:
      break;
  }
}

namespace {

constexpr std::array<char, line_width> blank_line = [] {
  std::array<char, line_width> a{};
  a.fill(' ');
  return a;
}();

// One comparison with a blank line, which the library does a block at a
// time; most lines are told apart by their first character.
bool all_blank(std::span<const char, line_width> text) {
  return text[0] == ' ' && std::equal(text.begin(), text.end(), blank_line.begin());
}

// Lines handled under one hold of the unit lock: their reads and writes take
// it again for nothing, and another thread waits at most this many lines.
constexpr int lines_per_hold = 64;

void catalogue_pass(compile_pass& pass, pass_mode mode) {
  auto& rs = pass.progress;
  auto& w = pass.work;
  for (;;) {
    const recio_detail::unit_guard guard;
    for (int held = 0; held < lines_per_hold; ++held) {
      if (READLINE(unit_catalogue, w.line_text) != io_ok) {
        rs.previous_kind = rs.kind;
        rs.kind = line_kind::end_of_input;
        rs.current_number = rs.number_read;
        CLOSEU(unit_catalogue);
      } else {
        if (rs.line_count < std::numeric_limits<std::int32_t>::max()) ++rs.line_count;
        if (all_blank(w.line_text)) continue;
        rs.previous_kind = rs.kind;
        rs.kind = pass.SCANLINE();
      }
      pass.handle_line(mode);
      if (rs.kind == line_kind::end_of_input) return;
    }
  }
}

void write_header(fixed_areas& w, const header_record& header) {
  w.record_words.fill(0);
  w.record_words[0] = header.record_count;
  w.record_words[1] = header.longest_length;
  write_record(header_record_number, record_as_written(w));
}

void summary(compile_pass& pass, std::string_view title) {
  auto& w = pass.work;
  DATETIME(w.date_text, w.time_text);
  const std::string_view date(w.date_text.data(), w.date_text.size());
  const std::string_view time(w.time_text.data(), w.time_text.size());
  const std::array<fmt_value, 3> stamp{val(title.empty() ? default_library : title), val(date),
                                       val(time)};
  WRITEFMT(unit_stdout, banner_layout, stamp);

  const std::array<fmt_value, 2> used{val(words_used_text), val(pass.progress.longest_length / 4)};
  WRITELST(unit_stdout, used);
  const std::array<fmt_value, 2> available{val(words_available_text),
                                           val(std::int32_t{record_word_count})};
  WRITELST(unit_stdout, available);
}

}  // namespace

compile_pass::compile_pass(const pass_observer* watcher) noexcept : observer(watcher) {
  reset_run();
}

void compile_pass::reset_run() noexcept {
  progress = scan_progress{0, 0, 0, line_kind::none, line_kind::none, 0, 0};
  auto& w = work;
  w.line_text.fill(' ');
  w.line_codes.fill(32);
  w.work_codes.fill(32);
  w.is.fill(32);
  w.decoded_text.fill(' ');
  w.record_words.fill(0);
  w.record_bytes.fill(0);
  w.filler_record.fill(0);
  w.date_text.fill(' ');
  w.time_text.fill(' ');
}

void CATFORGE() { CATFORGE(compile_options{}); }

void CATFORGE(const compile_options& options) {
  // A write past the file-size limit must fail with EFBIG and end in the
  // error stop like any other write failure; the signal's default action
  // would end the run silently, leaving no diagnostic.
  std::signal(SIGXFSZ, SIG_IGN);
  // The listing and the records go out in large writes; the order of what
  // reaches standard output and standard error stays as it is made.
  recio_detail::gather_program_output(::isatty(STDOUT_FILENO) == 0);
  if (options.catalogue_source == text_source::standard_input) {
    // A closed standard input is a failure to open the catalogue, not an
    // empty one: it is taken before closed descriptors are filled.
    OPENTEXT(unit_catalogue, options.catalogue, options.catalogue_source, io_mode::stopping,
             options.names);
    open_standard_descriptors();
  } else {
    open_standard_descriptors();
    OPENTEXT(unit_catalogue, options.catalogue, options.catalogue_source, io_mode::stopping,
             options.names);
  }
  // Standard input is compared with the message file through its descriptor.
  const std::string_view catalogue_path =
      options.catalogue_source == text_source::standard_input ? "/dev/stdin" : options.catalogue;
  // From here unit 4 reaches a copy of the message file that replaces it
  // when the run ends: readers and interrupted runs never see a mixture.
  // It lives until the stop, which settles it.
  replacement messages;
  begin_replacement(messages, unit_messages, options.output, catalogue_path, options.names,
                    options.missing);
  open_replaced_records(messages, unit_messages, options.output, record_length_words,
                        options.names);
  // A build from nothing gives the same file whatever an earlier run left.
  // A translation starts from nothing too: a record an earlier file left at
  // a number it lacks would show that text in place of the base's.
  if (options.fresh || options.translation) truncate_records(unit_messages);
  // The compile's pass: no observer; it lives until the stop.
  compile_pass pass;

  catalogue_pass(pass, options.translation ? pass_mode::translate : pass_mode::compile);

  // current_number never exceeds 2147483646, so the count fits.
  const header_record header{pass.progress.current_number + 1, pass.progress.longest_length};
  write_header(pass.work, header);
  CLOSEU(unit_messages);
  open_replaced_records(messages, unit_messages, options.output, record_length_words,
                        options.names);

  E1PSH(program_name);
  // Quiet: the listing still reads every record and issues every message,
  // so that a failed read and the stop at the pop stay as they are; only
  // the printing of its warnings is turned off.
  if (options.quiet) set_type_print(type_number(error_type::warning_immediate), false);
  pass.LISTMSGS(header.record_count);
  if (!options.quiet) summary(pass, options.title);
  E1POP(program_name);
  STOPRUN("", exit_normal);
}

}  // namespace catforge
