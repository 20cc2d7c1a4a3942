// --decompile: a catalogue text that compiles back to the same message file,
// read as --dump reads it (dump.h), and proved so as it is written.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include <unistd.h>

#include <catforge/message_file.h>
#include <catforge/message_format.h>
#include "catalogue/dump.h"
#include "catalogue/internal.h"
#include "catalogue/shown.h"
#include "recio/file_ops.h"
#include "recio/internal.h"

namespace catforge {

namespace {

using stored::finish_output;
using stored::got;
using stored::opened;
using stored::output_line;
using stored::read_record;
using stored::record_view;
using stored::view_of;

// ---------------------------------------------------------------------------
// A record's contents

bool all_zero(const whole_record& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

constexpr std::int32_t round_up4(std::int32_t n) { return (n + 3) / 4 * 4; }

/// The record the compile makes of decoded text `text`, and the length it
/// counts towards the header's longest length.
std::int32_t encode(std::string_view text, whole_record& bytes) {
  std::array<std::int32_t, decode_width> lowered{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::int32_t c = static_cast<unsigned char>(text[i]);
    lowered[i] = c >= 'A' && c <= 'Z' ? c + 32 : c;
  }
  const key_counts keys = count_keys(std::span<const std::int32_t>(lowered).first(text.size()));
  const auto t2 = static_cast<std::int32_t>(text.size());
  const std::int32_t counted = round_up4(t2 + 3);
  const std::int32_t v = std::min(counted, image_positions);
  std::array<std::int32_t, image_positions> image{};
  image.fill(32);
  image[position(image_field::int_key_count) - 1] = keys.int_keys;
  image[position(image_field::float_key_count) - 1] = keys.float_keys;
  image[position(image_field::stored_length) - 1] = std::min(v, max_stored_length);
  constexpr std::size_t text_at = position(image_field::text) - 1;
  for (std::size_t i = 0; i < text.size() && text_at + i < image.size(); ++i)
    image[text_at + i] = static_cast<unsigned char>(text[i]);
  word_record words{};
  PACKREC(std::span<const std::int32_t>(image).first(static_cast<std::size_t>(v)), words);
  bytes.fill(0);
  byte_record data{};
  words_to_bytes(words, data);
  std::copy(data.begin(), data.end(), bytes.begin());
  return counted;
}

// ---------------------------------------------------------------------------
// Output

struct proof_state;
void proof_line(proof_state& proof, std::string_view text);

/// A line of the catalogue being written: out, and into the proof.
void emit(proof_state& proof, output_line& line) {
  proof_line(proof, std::string_view(line.text.data(), line.size));
  line.put(stdout);
}

void complain(std::string_view path, std::string_view what) {
  recio_detail::write_error(path, what);
}

// ---------------------------------------------------------------------------
// The proof: what the decompiler writes is compiled as it is written, by
// the catalogue pass itself, into a private file of record data (256 bytes
// a record, in an unnamed temporary file, holes kept), which is compared at
// the end with the file decompiled.

void proof_record(const compile_pass& pass);
void ignore_diagnostic(const compile_pass&, diagnostic, std::span<const std::int32_t>) {}
void ignore_piece(const compile_pass&, std::int32_t, std::int32_t, int) {}

/// One decompile's proof; its pass's observer hands it back to proof_record.
struct proof_state {
  std::FILE* store = nullptr;  // the records the catalogue compiles to
  int fd = -1;
  std::int64_t records = 0;  // the highest record written
  bool failed = false;       // the compile of the catalogue would fail
  std::int64_t failed_at = 0;
  compile_pass* pass = nullptr;  // the catalogue pass that compiles what is written
  const pass_observer observer{ignore_diagnostic, ignore_piece, proof_record, this};

  proof_state() = default;
  proof_state(const proof_state&) = delete;
  proof_state& operator=(const proof_state&) = delete;
  proof_state(proof_state&&) = delete;
  proof_state& operator=(proof_state&&) = delete;
  ~proof_state() = default;
};

// Repeats `step(done)`, one positioned read or write from byte `done` on,
// until `size` bytes are moved, again after an interruption; the bytes moved.
template <typename Step>
std::size_t move_all(std::size_t size, Step step) {
  const long long done =
      transfer_whole(size, [&](std::size_t from, std::size_t) { return step(from); });
  return done < 0 ? 0 : static_cast<std::size_t>(done);
}

bool store_write(proof_state& proof, std::int64_t record, std::span<const unsigned char> data) {
  const long long offset = (record - 1) * record_data_bytes;
  const std::size_t done = move_all(data.size(), [&](std::size_t from) {
    return active_file_ops().pwrite(proof.fd, data.data() + from, data.size() - from,
                                    offset + static_cast<long long>(from));
  });
  if (done < data.size()) return false;
  proof.records = std::max(proof.records, record);
  return true;
}

/// Record `record` of the store; false when it lies past the last written.
bool store_read(const proof_state& proof, std::int64_t record, byte_record& data) {
  data.fill(0);
  if (record > proof.records) return false;
  const long long offset = (record - 1) * record_data_bytes;
  // A short store reads as zeros past its end.
  move_all(data.size(), [&](std::size_t from) {
    return active_file_ops().pread(proof.fd, data.data() + from, data.size() - from,
                                   offset + static_cast<long long>(from));
  });
  return true;
}

// The compile's writes of a finished message: copies for the numbers
// skipped after it (of record 2 when its number is above 1, which must
// exist), then the message itself.
void proof_record(const compile_pass& pass) {
  auto& proof = *static_cast<proof_state*>(pass.observer->context);
  if (proof.failed) return;
  byte_record bytes{};
  words_to_bytes(pass.work.record_words, bytes);
  const std::int64_t current = pass.progress.current_number;
  const std::int64_t last = pass.progress.number_read;
  bool ok = true;
  if (current + 2 <= last) {
    byte_record filler = bytes;
    if (current > 1 && !store_read(proof, 2, filler)) {
      proof.failed = true;
      proof.failed_at = current + 2;
      return;
    }
    for (std::int64_t r = current + 2; r <= last && ok; ++r) ok = store_write(proof, r, filler);
  }
  ok = ok && store_write(proof, current + 1, bytes);
  if (!ok) {
    proof.failed = true;
    proof.failed_at = current + 1;
  }
}

/// One line of the catalogue written, as the compile reads it.
void proof_line(proof_state& proof, std::string_view text) {
  auto& rs = proof.pass->progress;
  auto& w = proof.pass->work;
  w.line_text.fill(' ');
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), line_width), w.line_text.begin());
  ++rs.line_count;
  if (std::all_of(w.line_text.begin(), w.line_text.end(), [](char c) { return c == ' '; })) return;
  rs.previous_kind = rs.kind;
  rs.kind = proof.pass->SCANLINE();
  proof.pass->handle_line(pass_mode::check);
}

/// The proof compiles with `pass`, which lives until end_proof.
bool begin_proof(proof_state& proof, compile_pass& pass) {
  proof.store = std::tmpfile();
  if (proof.store == nullptr) return false;
  proof.fd = ::fileno(proof.store);
  pass.reset_run();
  pass.observer = &proof.observer;
  proof.pass = &pass;
  return true;
}

/// The end of the catalogue; then record for record against the file:
/// 0 when they agree, otherwise the first record that differs (or -1 when
/// the catalogue would not compile, -2 when the store failed).
std::int64_t end_proof(proof_state& proof, const message_file& file) {
  auto& rs = proof.pass->progress;
  rs.previous_kind = rs.kind;
  rs.kind = line_kind::end_of_input;
  rs.current_number = rs.number_read;
  proof.pass->handle_line(pass_mode::check);
  proof.pass->observer = nullptr;
  const std::int64_t failed_at = proof.failed ? proof.failed_at : 0;
  word_record words{};
  words[0] = rs.current_number + 1;
  words[1] = rs.longest_length;
  byte_record header{};
  words_to_bytes(words, header);
  std::int64_t differs = 0;
  if (failed_at != 0) {
    differs = -1;
  } else if (!store_write(proof, header_record_number, header)) {
    differs = -2;
  } else {
    const std::int64_t records = file.file_records();
    const std::int64_t last = std::max(records, proof.records);
    whole_record original{};
    byte_record compiled{};
    for (std::int64_t r = 1; r <= last && differs == 0; ++r) {
      // Where both files hold nothing but a hole, nothing can differ.
      if (r > 1 && r <= records && r <= proof.records) {
        const std::int64_t next = file.next_written(r);
        const long long data =
            active_file_ops().lseek(proof.fd, (r - 1) * record_data_bytes, SEEK_DATA);
        const std::int64_t next_compiled =
            data < 0 ? proof.records + 1 : std::max<std::int64_t>(r, data / record_data_bytes + 1);
        r = std::min({std::max(r, std::min(next, next_compiled)), last});
      }
      const bool in_file = r <= records && read_record(file, r, original) == got::record;
      const bool in_store = store_read(proof, r, compiled);
      if (in_file != in_store ||
          (in_file && !std::equal(compiled.begin(), compiled.end(), original.begin())))
        differs = r;
    }
  }
  std::fclose(proof.store);
  proof.store = nullptr;
  proof.pass = nullptr;
  return differs;
}

// ---------------------------------------------------------------------------
// Decompiling

// Pieces are broken after a blank within this width, so that no word is
// cut; a word that runs past it goes on to its end, and one longer than a
// line's room is cut there.
constexpr std::size_t piece_width = 72;
constexpr std::size_t piece_limit = line_width - 8 - 1 - end_marker.size();

/// Where the piece that starts at `from` of `body` ends.
std::size_t piece_end(std::string_view body, std::size_t from) {
  const std::size_t rest = body.size() - from;
  if (rest <= piece_width) return body.size();
  const std::size_t blank = body.substr(from, piece_width).rfind(' ');
  if (blank != std::string_view::npos && blank > 0) return from + blank + 1;
  if (rest <= piece_limit) return body.size();
  const std::size_t later = body.substr(from, piece_limit).find(' ', piece_width);
  if (later != std::string_view::npos) return from + later + 1;
  // A word cut at the line's room is cut between two characters, so that
  // each line of the catalogue stays valid UTF-8 where the text is.
  const std::size_t cut = from + piece_limit;
  for (std::size_t i = from; i < cut;) {
    const text_character c = character_at(body, i);
    if (i + c.size > cut) return c.utf8 && i > from ? i : cut;
    i += c.size;
  }
  return cut;
}

/// Writes the number line and the text lines of one message whose decoded
/// text is `text`; false when no catalogue text can give it back.
bool write_message_lines(proof_state& proof, std::int64_t number, std::string_view text) {
  if (text.find_first_of(std::string_view("\0\n", 2)) != std::string_view::npos) return false;
  // The raw text, quotes included, must stay within 256 characters:
  // quote with whichever delimiter the text holds fewer of.
  // Apostrophes are doubled; where that does not fit, quotation marks are.
  const auto count = [&](char c) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
  };
  const char delim =
      text.size() + count('\'') + 2 <= static_cast<std::size_t>(raw_text_limit) ? '\'' : '"';
  std::array<char, std::size_t{2} * image_positions> escaped{};
  std::size_t size = 0;
  for (const char c : text) {
    escaped[size++] = c;
    if (c == delim) escaped[size++] = c;
  }
  if (size + 2 > static_cast<std::size_t>(raw_text_limit)) return false;
  const std::string_view body(escaped.data(), size);

  output_line line;
  if (number >= 0) {
    line << "message_number = " << static_cast<long long>(number);
    emit(proof, line);
  }
  // The last piece ends without the marker, so the end scan must not find
  // one in it: a piece holding / / & in that order is followed by a line
  // that carries only the closing delimiter.
  const auto holds_marker_letters = [](std::string_view piece) {
    const std::size_t amp = piece.rfind('&');
    if (amp == std::string_view::npos || amp == 0) return false;
    const std::size_t slash = piece.rfind('/', amp - 1);
    return slash != std::string_view::npos && slash > 0 &&
           piece.rfind('/', slash - 1) != std::string_view::npos;
  };
  const std::string_view delim_text(&delim, 1);
  std::size_t at = 0;
  bool first = true;
  for (;;) {
    const std::size_t end = piece_end(body, at);
    const std::string_view piece = body.substr(at, end - at);
    at = end;
    const bool last = at >= body.size();
    line << (first ? "message=" : "        ") << (first ? delim_text : "'") << piece;
    if (last && !holds_marker_letters(piece)) {
      line << delim_text;
      emit(proof, line);
      return true;
    }
    line << "'//&";
    emit(proof, line);
    first = false;
    if (last) {
      line << "        '" << delim_text;
      emit(proof, line);
      return true;
    }
  }
}

void write_number_line(proof_state& proof, std::int64_t number) {
  output_line line;
  line << "message_number = " << static_cast<long long>(number);
  emit(proof, line);
}

enum class record_kind { message, empty, foreign };

struct classified {
  record_kind kind = record_kind::empty;
  std::array<char, image_positions> text{};
  std::size_t size = 0;
  bool has_text = false;     // a text is given back (a foreign record's as well, as it reads)
  std::int32_t counted = 0;  // its length towards the header's longest length
  std::string_view problem;
};

classified classify(const message_file& file, std::int64_t record) {
  classified c;
  whole_record bytes{};
  switch (read_record(file, record, bytes)) {
    case got::beyond_end:
      return c;
    case got::failed:
      c.kind = record_kind::foreign;
      c.problem = "the record cannot be read";
      return c;
    case got::record:
      break;
  }
  if (all_zero(bytes)) return c;
  const record_view v = view_of(bytes);
  if (v.stored_length < 3) {
    c.kind = record_kind::foreign;
    c.problem = "the record holds no message but is not empty";
    return c;
  }
  const std::string_view held(v.text.data(), v.full_size);
  const std::size_t last = held.find_last_not_of(' ');
  const std::string_view text =
      last == std::string_view::npos ? std::string_view{} : held.substr(0, last + 1);
  std::copy(text.begin(), text.end(), c.text.begin());
  c.size = text.size();
  c.has_text = true;
  whole_record again{};
  c.counted = encode(text, again);
  c.kind = again == bytes ? record_kind::message : record_kind::foreign;
  if (c.kind == record_kind::foreign && v.stored_length == max_stored_length) {
    // A text longer than 253 characters keeps its first 253 in the record,
    // blanks at their end included: any further character gives them back.
    std::copy(held.begin(), held.end(), c.text.begin());
    c.text[held.size()] = 'x';
    c.size = held.size() + 1;
    c.counted = encode(std::string_view(c.text.data(), c.size), again);
    if (again == bytes) {
      c.kind = record_kind::message;
    } else {
      c.size = text.size();
      std::copy(text.begin(), text.end(), c.text.begin());
    }
  }
  if (c.kind == record_kind::foreign)
    c.problem =
        "the record is not what its text compiles to (not written by catforge, or a "
        "text cut at 253 characters)";
  return c;
}

}  // namespace

namespace {

/// One decompile: the file, what its header says, and the exit status so far.
struct decompiling {
  std::string_view path;
  const message_file& file;
  proof_state& proof;  // what is written is compiled into it
  std::int64_t count;  // the header's record count
  // Records past the header's count were written by the same run (a number
  // that fell back) and are given back as well.
  std::int64_t total;
  std::int32_t longest_length;  // the header's
  int status = exit_normal;

  /// The first written record at or after `record`; past the file's last
  /// record nothing is written up to the count, so that is reached in one step.
  [[nodiscard]] std::int64_t next_written(std::int64_t record) const {
    const std::int64_t next = file.next_written(record);
    return next > file.file_records() ? total + 1 : next;
  }

  /// A finding about message `number`; the run exits 1.
  void fault(std::int64_t number, std::string_view what) {
    output_line line;
    line << "message " << static_cast<long long>(number) << ": " << what;
    complain(path, std::string_view(line.text.data(), line.size));
    status = exit_error_stop;
  }
};

/// What the first pass finds: the longest length the messages account for.
struct first_pass {
  std::int32_t longest = 0;
  bool any_message = false;
};

/// Can every record be given back, and does some message account for the
/// header's longest length?
first_pass check_records(decompiling& d) {
  first_pass found;
  for (std::int64_t r = 2; r <= d.total; ++r) {
    const classified c = classify(d.file, r);
    if (c.kind == record_kind::foreign) d.fault(r - 1, c.problem);
    if (c.kind == record_kind::message) {
      found.any_message = true;
      found.longest = std::max(found.longest, c.counted);
    } else if (c.kind == record_kind::empty && r < d.total) {
      r = std::max(r, d.next_written(r + 1) - 1);
    }
  }
  if (found.longest > d.longest_length || !is_record_length(d.longest_length) ||
      (found.any_message && d.longest_length == 0)) {
    complain(d.path, "the header's longest length does not fit the messages stored");
    d.status = exit_error_stop;
  }
  return found;
}

/// A message that no record shows set the longest length: a text of that
/// length before the first number line is compiled as message 0 and then
/// covered by the header. Whether one was written.
bool write_carrier(const decompiling& d, std::int32_t longest) {
  if (d.longest_length <= longest || d.longest_length < 4 || !is_record_length(d.longest_length))
    return false;
  const std::int32_t length = std::min<std::int32_t>(d.longest_length - 3, raw_text_limit - 2);
  std::array<char, image_positions> filler{};
  filler.fill('x');
  write_message_lines(d.proof, -1,
                      std::string_view(filler.data(), static_cast<std::size_t>(length)));
  return true;
}

void write_text(decompiling& d, std::int64_t number, const classified& c) {
  if (!write_message_lines(d.proof, number, std::string_view(c.text.data(), c.size)))
    d.fault(number, "its text cannot be written as catalogue text");
}

/// Every message as it is stored; a run of records without a message is a
/// number line without text, whose record and those of the numbers skipped
/// after it are never written.
void write_messages(decompiling& d, bool carrier) {
  std::int64_t run_start = 0;  // first number of the current run without a message, or 0
  for (std::int64_t r = 2; r <= d.total + 1; ++r) {
    const std::int64_t number = r - 1;
    classified c;
    if (r <= d.total) c = classify(d.file, r);
    if (r <= d.total && !c.has_text) {
      if (run_start == 0) run_start = number;
      if (r < d.total) r = std::max(r, std::min(d.next_written(r + 1), d.total) - 1);
      continue;
    }
    if (run_start != 0) {
      const std::int64_t run_end = number - 1;
      const bool leading = run_start == 1 && !carrier;
      if (!leading) write_number_line(d.proof, run_start);
      if (r > d.total && (leading || run_end != run_start)) write_number_line(d.proof, run_end);
      run_start = 0;
    }
    if (r > d.total) break;
    write_text(d, number, c);
  }
  // The run ended on the header's last number: it comes once more, after the
  // records past it.
  if (d.total > d.count) {
    const classified c = classify(d.file, d.count);
    if (c.has_text && d.count > 1) {
      write_text(d, d.count - 1, c);
    } else {
      write_number_line(d.proof, d.count - 1);
    }
  }
}

/// The catalogue written must compile back to this very file.
void report_proof(decompiling& d, std::int64_t differs) {
  if (differs == 0 || d.status != exit_normal) return;
  output_line what;
  if (differs == -1) {
    what << "the catalogue written does not compile into a new message file: a gap "
            "after its first message needs copies of record 2, which it does not write";
  } else if (differs == -2) {
    what << "the proof of the catalogue written failed: " << std::strerror(errno);
  } else {
    what << "the catalogue written compiles to another file: record "
         << static_cast<long long>(differs) << " (message " << static_cast<long long>(differs - 1)
         << ") differs";
  }
  complain(d.path, std::string_view(what.text.data(), what.size));
  d.status = differs == -2 ? exit_io_failure : exit_error_stop;
}

}  // namespace

int decompile_message_file(std::string_view path) {
  const message_file file(path, file_check::as_written);
  if (!opened(path, file)) return exit_io_failure;
  compile_pass pass;
  proof_state proof;
  if (!begin_proof(proof, pass)) {
    output_line what;
    what << "no private file for the proof of the catalogue: " << std::strerror(errno);
    complain(path, std::string_view(what.text.data(), what.size));
    return exit_io_failure;
  }
  const std::int64_t count = file.record_count();
  decompiling d{
      path, file, proof, count, std::max(count, file.file_records()), file.longest_length()};
  const first_pass found = check_records(d);
  write_messages(d, write_carrier(d, found.longest));
  report_proof(d, end_proof(proof, file));
  return finish_output(d.status);
}

}  // namespace catforge
