// The C layer: each call forwards to the C++ routine and keeps every
// exception on this side.
#include <catforge/errproc_c.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include <catforge/errproc.h>
#include <catforge/machconst.h>
#include <catforge/message_file.h>
#include "errproc/internal.h"
#include "errproc/state.h"
#include "recio/recio.h"

// Converts C arguments into their C++ forms, and C++ results and messages back into plain C data.
// A call taking NUL-terminated text measures it and passes it to its _n twin, which views it
// through text_of and makes the C++ call inside guarded. In the other direction, hand_to_c lays a
// message out in C structures and calls the C handler. The message-file calls share one handle:
// open allocates it, read only looks at it, and close frees it.
struct catforge_messages {
  catforge::message_file file;
};

// catforge_issue_n casts an issue_result straight to int, so these values must match the C
// constants. If an enumerator is reordered, the build fails here instead of C callers getting the
// wrong result.
static_assert(static_cast<int>(catforge::issue_result::found) == CATFORGE_FOUND &&
              static_cast<int>(catforge::issue_result::no_message) == CATFORGE_NO_MESSAGE &&
              static_cast<int>(catforge::issue_result::not_in_catalogue) ==
                  CATFORGE_NOT_IN_CATALOGUE &&
              static_cast<int>(catforge::issue_result::read_failed) == CATFORGE_READ_FAILED &&
              static_cast<int>(catforge::issue_result::no_message_file) ==
                  CATFORGE_NO_MESSAGE_FILE);

namespace {

// A null pointer gives an empty view whatever the length says. Other text needs no NUL, but the
// view only borrows it, so the caller's memory must stay valid during the call.
std::string_view text_of(const char* text, size_t length) {
  return text != nullptr ? std::string_view(text, length) : std::string_view();
}

// A stop that a C++ handler turned into an exception cannot go on into C:
// the process ends as if the handler had returned.
template <typename F>
auto guarded(F body) noexcept -> decltype(body()) {
  try {
    // Returning the call's result directly also works when the body returns void, so one template
    // serves both kinds of call.
    return body();
  } catch (const catforge::stopped& stop) {
    std::exit(stop.status());
  } catch (...) {
    // An exception other than stopped, such as std::bad_alloc, carries no exit status, so the
    // general error status is used.
    std::exit(catforge::exit_error_stop);
  }
}

void copy_name(std::string_view name, char (&to)[33]) {
  // The parameter is a reference to the array, so sizeof gives 33 and not the size of a pointer. A
  // name of 32 characters is kept whole with its NUL at index 32; one of 40 is cut to 32.
  const size_t n = name.size() < sizeof to ? name.size() : sizeof to - 1;
  std::memcpy(to, name.data(), n);
  to[n] = '\0';
}

}  // namespace

namespace catforge {

// Builds nothing that needs destroying: the handler may leave by a jump.
void hand_to_c(const message& m, catforge_message_handler handler, void* context) {
  std::array<catforge_traceback_row, 52> rows{};
  // Up to 51 rows are passed on. A count of 52 or more gives no rows, not a shortened table, so
  // the loop stays inside the array.
  const int row_count = m.row_count < static_cast<int>(rows.size()) ? m.row_count : 0;
  for (int i = 0; i < row_count; ++i) {
    const traceback_row& r = m.rows[i];
    catforge_traceback_row& c = rows[static_cast<size_t>(i)];
    copy_name(r.routine, c.routine);
    c.type = r.type;
    c.code = r.code;
    c.internal = r.internal ? 1 : 0;
  }
  catforge_message c{};
  c.type = m.type;
  c.code = m.code;
  c.level = m.level;
  copy_name(m.routine, c.routine);
  // The text and the lines are lent, not copied, so they last no longer than the message; the
  // handler should rely on the lengths to find their ends.
  c.text = m.text.data();
  c.text_length = m.text.size();
  c.lines = m.lines.data();
  c.lines_length = m.lines.size();
  c.line_count = m.line_count;
  c.row_count = row_count;
  c.rows = rows.data();
  // The array is zeroed and one longer than the limit, so a NUL follows even a name cut to
  // language_name_limit characters.
  std::array<char, language_name_limit + 1> language{};
  const std::size_t language_size = std::min(m.language.size(), language_name_limit);
  std::copy_n(m.language.begin(), language_size, language.begin());
  c.language = language.data();
  // The structure, its rows and the language name live in this stack frame, so a handler must copy
  // whatever it wants to keep after it returns.
  guarded([&] { handler(&c, context); });
}

}  // namespace catforge

extern "C" {

// strlen must not be given a null pointer, so a null name gets length 0 and goes on as an empty
// name.
void catforge_e1psh(const char* name) { catforge_e1psh_n(name, name ? std::strlen(name) : 0); }
void catforge_e1psh_n(const char* name, size_t length) {
  guarded([&] { catforge::E1PSH(text_of(name, length)); });
}
void catforge_e1pop(const char* name) { catforge_e1pop_n(name, name ? std::strlen(name) : 0); }
void catforge_e1pop_n(const char* name, size_t length) {
  guarded([&] { catforge::E1POP(text_of(name, length)); });
}
void catforge_e1mes(int type, int code, const char* text) {
  catforge_e1mes_n(type, code, text, text ? std::strlen(text) : 0);
}
void catforge_e1mes_n(int type, int code, const char* text, size_t length) {
  guarded([&] { catforge::E1MES(type, code, text_of(text, length)); });
}
void catforge_e1emit(void) {
  guarded([] { catforge::E1EMIT(); });
}
int catforge_e1pend(void) {
  return guarded([] { return catforge::E1PEND(); });
}
void catforge_e1prmi(int index, int32_t value) {
  guarded([&] { catforge::E1PRMI(index, value); });
}
void catforge_e1prmr(int index, float value) {
  guarded([&] { catforge::E1PRMR(index, value); });
}
void catforge_e1prmd(int index, double value) {
  guarded([&] { catforge::E1PRMD(index, value); });
}
void catforge_e1prml(int index, const char* text) {
  catforge_e1prml_n(index, text, text ? std::strlen(text) : 0);
}
void catforge_e1prml_n(int index, const char* text, size_t length) {
  guarded([&] { catforge::E1PRML(index, text_of(text, length)); });
}
int32_t catforge_imach(int n) {
  return guarded([&] { return static_cast<int32_t>(catforge::IMACH(n)); });
}
void catforge_umach(int n, int* unit) {
  guarded([&] {
    // UMACH works on an int variable, so the value is copied in and back out. With n = -3 and
    // *unit = 9, the 9 goes in; a null unit passes 0 and drops the result.
    int u = unit != nullptr ? *unit : 0;
    catforge::UMACH(n, u);
    if (unit != nullptr) *unit = u;
  });
}

void catforge_set_type_print(int type, int on) {
  guarded([&] { catforge::set_type_print(type, on != 0); });
}

int catforge_set_print_buffering(int on) {
  int previous = 0;
  guarded([&] { previous = catforge::set_print_buffering(on != 0) ? 1 : 0; });
  return previous;
}
void catforge_set_type_stop(int type, int on) {
  guarded([&] { catforge::set_type_stop(type, on != 0); });
}
void catforge_set_type_traceback(int type, int on) {
  guarded([&] { catforge::set_type_traceback(type, on != 0); });
}

void catforge_set_message_file(const char* path) {
  catforge_set_message_file_n(path, path ? std::strlen(path) : 0);
}
void catforge_set_message_file_n(const char* path, size_t length) {
  guarded([&] { catforge::set_message_file(text_of(path, length)); });
}
int catforge_issue(int type, int number, const char* fallback) {
  return catforge_issue_n(type, number, fallback, fallback ? std::strlen(fallback) : 0);
}
int catforge_issue_n(int type, int number, const char* fallback, size_t length) {
  // The cast is valid because of the static_assert near the top.
  return static_cast<int>(
      guarded([&] { return catforge::issue(type, number, text_of(fallback, length)); }));
}
void catforge_set_message_files(const char* directory, const char* name) {
  catforge_set_message_files_n(directory, directory ? std::strlen(directory) : 0, name,
                               name ? std::strlen(name) : 0);
}
void catforge_set_message_files_n(const char* directory, size_t directory_length, const char* name,
                                  size_t name_length) {
  guarded([&] {
    catforge::set_message_files(text_of(directory, directory_length), text_of(name, name_length));
  });
}
void catforge_set_language(const char* languages) {
  catforge_set_language_n(languages, languages ? std::strlen(languages) : 0);
}
void catforge_set_language_n(const char* languages, size_t length) {
  guarded([&] {
    // Null and empty differ here, so text_of, which would merge them, is not used. Null goes back
    // to the environment's language and ignores the length; an empty string is passed on as a
    // setting.
    if (languages == nullptr) {
      catforge::use_environment_language();
    } else {
      catforge::set_language(std::string_view(languages, length));
    }
  });
}

size_t catforge_message_file_reason(char* text, size_t capacity) {
  return guarded([&] { return catforge::message_file_reason(text, capacity); });
}
size_t catforge_language_file_reason(const char* language, char* text, size_t capacity) {
  return catforge_language_file_reason_n(language, language ? std::strlen(language) : 0, text,
                                         capacity);
}
size_t catforge_language_file_reason_n(const char* language, size_t length, char* text,
                                       size_t capacity) {
  return guarded(
      [&] { return catforge::language_file_reason(text_of(language, length), text, capacity); });
}

int catforge_last_error(int* type, int* code, char* routine, size_t capacity) {
  const catforge::issued_message m = catforge::last_error();
  // These are written even when no message has been issued; the type is then 0 and the call
  // returns 0.
  if (type != nullptr) *type = m.type;
  if (code != nullptr) *code = m.code;
  if (routine != nullptr && capacity > 0) {
    const std::string_view name = m.routine();
    // Room is kept for the NUL: "LINSOL" with capacity 4 becomes "LIN". Capacity 0 is excluded
    // above, since capacity - 1 would wrap round to a huge count.
    const size_t n = name.size() < capacity ? name.size() : capacity - 1;
    std::memcpy(routine, name.data(), n);
    routine[n] = '\0';
  }
  return m.type != 0 ? 1 : 0;
}

void catforge_set_stop_mode(int mode) {
  // A mode other than CATFORGE_STOP_RETURN, even an unknown value, selects the exit mode.
  catforge::set_stop_mode(mode == CATFORGE_STOP_RETURN ? catforge::stop_mode::return_to_caller
                                                       : catforge::stop_mode::exit);
}
int catforge_stop_status(void) { return catforge::stop_status(); }
void catforge_clear_stop(void) { catforge::clear_stop(); }

void catforge_set_message_handler(catforge_message_handler handler, void* context) {
  catforge::set_c_message_handler(handler, context);
}

catforge_stop_handler catforge_set_stop_handler(catforge_stop_handler handler) {
  // The C and C++ handler types have the same signature and calling convention.
  return catforge::set_stop_handler(handler);
}

catforge_messages* catforge_open_messages(const char* path, int* error) {
  return catforge_open_messages_n(path, path ? std::strlen(path) : 0, error);
}

catforge_messages* catforge_open_messages_n(const char* path, size_t length, int* error) {
  // When memory runs out, this form of new gives null without opening the file, and the null is
  // reported as ENOMEM.
  auto* m = new (std::nothrow) catforge_messages{catforge::message_file(text_of(path, length))};
  int e = m == nullptr ? ENOMEM : m->file.error();
  // A file with an error is freed at once, so the caller gets either a handle with error 0 or null
  // with a non-zero error, and has nothing to close after a failure.
  if (m != nullptr && e != 0) {
    delete m;
    m = nullptr;
  }
  if (error != nullptr) *error = e;
  return m;
}

int catforge_read_message(const catforge_messages* file, int32_t number, char* text,
                          size_t capacity, size_t* length, int* int_keys, int* float_keys) {
  // Cleared first so that a null file still leaves a defined length; the text and key counts are
  // untouched in that case.
  if (length != nullptr) *length = 0;
  if (file == nullptr) return CATFORGE_READ_FAILED;
  catforge::stored_message m;
  const catforge::message_status status = file->file.read(number, m);
  const std::string_view t = m.text();
  if (text != nullptr && capacity > 0) {
    // Unlike catforge_last_error, this uses the whole capacity for text. Five characters in a
    // buffer of 5 are all copied with no NUL; with capacity 6 the NUL goes at index 5.
    const size_t n = t.size() < capacity ? t.size() : capacity;
    std::memcpy(text, t.data(), n);
    if (n < capacity) text[n] = '\0';
  }
  // This is the full length, not the number copied, so a value above the capacity tells the caller
  // that the text was cut.
  if (length != nullptr) *length = t.size();
  if (int_keys != nullptr) *int_keys = m.int_key_count;
  if (float_keys != nullptr) *float_keys = m.float_key_count;
  // The status is mapped case by case, so the C results do not depend on the numeric values of
  // message_status. A failed read leaves the switch and reaches the final return.
  switch (status) {
    case catforge::message_status::found:
      return CATFORGE_FOUND;
    case catforge::message_status::no_message:
      return CATFORGE_NO_MESSAGE;
    case catforge::message_status::not_in_catalogue:
      return CATFORGE_NOT_IN_CATALOGUE;
    case catforge::message_status::read_failed:
      break;
  }
  return CATFORGE_READ_FAILED;
}

// Frees a handle from catforge_open_messages, which must not be used or closed again afterwards.
void catforge_close_messages(catforge_messages* file) { delete file; }

}  // extern "C"
