// Replacing the message file as a whole: a run writes a temporary copy in
// the file's own directory and renames it over the file when it ends well,
// so that readers, a killed run or a full disk never leave a mixture of two
// files, and a first run that does not finish leaves no file. One run at a
// time per directory: the others wait.
//
//   OPENTEXT(3, "messages.gls");
//   replacement messages;  // the run's, until it stops
//   begin_replacement(messages, 4, "messages.daf", "messages.gls");
//   open_replaced_records(messages, 4, "messages.daf", 256);  // opens the temporary copy
//   ...
//   STOPRUN("");  // renames it over messages.daf
//
// The record layer knows nothing of this: OPENRECS opens the path it is
// given, and the end of the run settles the copy through the hooks that
// begin_replacement registers with it (recio_detail::set_end_of_run_hooks),
// handing them the run's replacement.
#pragma once

#include <string>
#include <string_view>

#include "catalogue/replace_signals.h"
#include "recio/recio.h"

namespace catforge {

/// What replacing one file holds: its names, its descriptors, its copy.
struct replaced_file {
  bool active = false;  // a temporary copy exists and stands for `name`
  int unit = 0;
  std::string name;       // the message file as the caller names it
  std::string target;     // the file replaced (symbolic links followed)
  std::string base;       // its last path component
  std::string temp_path;  // the copy, as OPENRECS opens it
  int dir_fd = -1;        // the target's directory, locked for the run when it can be read
  int earlier_fd = -1;    // the file replaced, locked for the run (-1 on a first run)
  int temp_fd = -1;
  bool sync = true;
  bool dir_readable = false;  // dir_fd can be locked and flushed
};

/// The replacement of a run's message file, made by the run and kept until
/// it stops: the end of the run settles it through the hooks that
/// begin_replacement registers with this object as their context. Its
/// members are replace.cpp's.
struct replacement : replaced_file {
  replacement() = default;
  replacement(const replacement&) = delete;
  replacement& operator=(const replacement&) = delete;
  ~replacement();
  /// Back to no file, the registration with the end of the run kept.
  void forget();

  replace_detail::signal_hold held;  // the ending signals held for the commit
  bool hooked = false;               // the end of the run's hooks reach this object
};

/// Makes the next opens of `name` on `unit` (open_replaced_records) reach a temporary copy
/// of the file (empty where there is none yet), to be renamed over it when
/// the run stops with status 0 or 1 and removed otherwise, or on any signal
/// whose default action ends the process; from the data flush to the end of
/// the commit those signals wait. Waits while another run holds the
/// directory or the file. Stops with status 2 if `name` is the file
/// `catalogue` or the file standard output writes to, or lies behind too
/// many links. Where no copy can be made
/// beside the file (a directory the user may not write), says so in one
/// line and leaves the file to be updated in place; a file the user may not
/// write, or one that is no regular file, is also left to OPENRECS, which
/// refuses it as ever.
/// Both names are taken as OPENRECS and OPENTEXT take them (`form`). A
/// missing file is created empty at once, as OPENRECS would create it, unless
/// `missing` says that the new file appears only at the rename.
enum class missing_file { created_empty, appears_at_rename };
void begin_replacement(replacement& state, int unit, std::string_view name,
                       std::string_view catalogue, name_form form = name_form::trimmed,
                       missing_file missing = missing_file::created_empty);

/// OPENRECS of `name`, stopping on failure: while the file is being
/// replaced, the copy standing for it, which exists already and is never
/// created here; every diagnostic of the unit still names `name`.
void open_replaced_records(const replacement& state, int unit, std::string_view name,
                           int length_words, name_form form = name_form::trimmed);

/// Replaces the file `name` (as given) with one holding `text`, as the
/// message file is replaced: at the end of its symbolic links, by a copy
/// beside it that takes the earlier file's owner and mode (0666 less the
/// umask for a new file) and is renamed over it, one run at a time per
/// directory; a signal that ends the process removes the copy. A file that
/// is no regular file is not replaced. Empty, or the reason the file is left
/// as it was.
std::string replace_file_with(std::string_view name, std::string_view text);

}  // namespace catforge
