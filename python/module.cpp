// The core of the Python module (catforge._catforge): the library's calls
// made with the interpreter's lock released, and what a call leaves behind
// (the messages handed to the handler, a stop not carried out) kept per
// thread until the Python layer (catforge/__init__.py) takes it and turns it
// into warnings and exceptions. No Python object is touched while the lock
// is released: the handler runs inside the library and only copies.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <catforge/errproc.h>
#include <catforge/message_file.h>
#include <catforge/stop.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

struct held_row {
  std::string routine;
  int type;
  int code;
  bool internal;
};

struct held_message {
  int type = 0;
  int code = 0;
  int level = 0;
  std::string routine;
  std::string text;
  std::string lines;
  std::string language;
  std::vector<held_row> rows;
};

// What the library handed over on this thread since the Python layer last took it.
thread_local std::vector<held_message> held;
// The last message handed over on this thread, for the text of a stop that
// comes at a later call (a FATAL_IMMEDIATE message stops at the next pop).
thread_local std::optional<held_message> last_held;
// The status of a stop that the stop handler threw (the stops that return
// mode does not cover), 0 when none.
thread_local int thrown_status = 0;

void hold(const catforge::message& m, void* /*context*/) {
  try {
    held_message copy;
    copy.type = m.type;
    copy.code = m.code;
    copy.level = m.level;
    copy.routine = std::string(m.routine);
    copy.text = std::string(m.text);
    copy.lines = std::string(m.lines);
    copy.language = std::string(m.language);
    for (int i = 0; i < m.row_count; ++i) {
      const catforge::traceback_row& r = m.rows[i];
      copy.rows.push_back({std::string(r.routine), r.type, r.code, r.internal});
    }
    last_held = copy;
    held.push_back(std::move(copy));
  } catch (...) {
    // Out of memory: the message is lost rather than the call.
  }
}

// The library's texts are bytes; those that are not UTF-8 keep their bytes
// as surrogates, as the file system's names do in Python.
py::str decode(std::string_view bytes) {
  PyObject* s =
      PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// A text handed to the library: UTF-8, and no NUL, which the C interface
// would take for its end.
std::string encode(const py::handle& text, const char* what) {
  if (!py::isinstance<py::str>(text)) {
    throw py::type_error(std::string(what) + " must be str, not " +
                         std::string(py::str(py::type::handle_of(text).attr("__name__"))));
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (data == nullptr) throw py::error_already_set();
  std::string bytes(data, static_cast<std::size_t>(size));
  if (bytes.find('\0') != std::string::npos) {
    throw py::value_error(std::string(what) + " contains a NUL character");
  }
  return bytes;
}

// A path: str, bytes or os.PathLike, as the file system takes it.
std::string encode_path(const py::handle& path) {
  py::bytes raw = py::module_::import("os").attr("fsencode")(path);
  std::string bytes = raw;
  if (bytes.find('\0') != std::string::npos) throw py::value_error("path contains a NUL character");
  if (bytes.empty()) throw py::value_error("path is empty");
  return bytes;
}

// The library's work, with the lock released; a stop that the stop handler
// throws is kept for take().
template <class Work>
void run(Work work) {
  py::gil_scoped_release release;
  try {
    work();
  } catch (const catforge::stopped& stop) {
    thrown_status = stop.status();
  }
}

// Raises the error of a file that would not open as Python's open() does:
// FileNotFoundError, PermissionError, IsADirectoryError, ... from errno, or
// catforge.NotAMessageFile.
[[noreturn]] void raise_open_error(const catforge::message_file& file, const py::handle& path,
                                   const py::handle& not_a_message_file) {
  if (file.error() == catforge::not_a_message_file) {
    std::string why(file.diagnosis());
    PyErr_SetObject(not_a_message_file.ptr(),
                    py::make_tuple(py::str(path) + py::str(": ") + decode(why)).ptr());
    throw py::error_already_set();
  }
  errno = file.error();
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
  throw py::error_already_set();
}

// An open message file, read with the lock released.
class py_message_file {
 public:
  py_message_file(const py::object& path, const py::object& not_a_message_file) {
    std::string bytes = encode_path(path);
    {
      py::gil_scoped_release release;
      file_ = std::make_shared<const catforge::message_file>(bytes);
    }
    if (!file_->is_open()) raise_open_error(*file_, path, not_a_message_file);
  }

  // The file held for one read: a close() from another thread while the lock
  // is released leaves it open until the read is done.
  [[nodiscard]] std::shared_ptr<const catforge::message_file> open() const {
    if (!file_) throw py::value_error("I/O operation on a closed message file");
    return file_;
  }

  // The numbers the header counts, 1 to record_count - 1.
  [[nodiscard]] std::int32_t count() const {
    const std::int32_t records = open()->record_count();
    return records > 0 ? records - 1 : 0;
  }

  // (status, text without padding, int keys, float keys).
  [[nodiscard]] py::tuple read(std::int64_t number) const {
    const std::shared_ptr<const catforge::message_file> file = open();
    if (number < 1 || number >= file->record_count()) {
      return py::make_tuple(static_cast<int>(catforge::message_status::not_in_catalogue));
    }
    catforge::stored_message m;
    catforge::message_status status{};
    {
      py::gil_scoped_release release;
      status = file->read(static_cast<std::int32_t>(number), m);
    }
    if (status != catforge::message_status::found) return py::make_tuple(static_cast<int>(status));
    std::string_view text = m.text();
    // The blanks that end a stored text only fill out its last word.
    const std::size_t last = text.find_last_not_of(' ');
    text = last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
    return py::make_tuple(static_cast<int>(status), decode(text), m.int_key_count,
                          m.float_key_count);
  }

  // The first number at or after `number` that holds a message (or cannot be read).
  [[nodiscard]] std::int32_t next_message(std::int32_t number) const {
    const std::shared_ptr<const catforge::message_file> file = open();
    py::gil_scoped_release release;
    return file->next_message(number);
  }

  void close() { file_.reset(); }
  [[nodiscard]] bool closed() const { return !file_; }

 private:
  std::shared_ptr<const catforge::message_file> file_;
};

// The drop-in values, in order: ints[0] is %(I1), ...
void check_values(const py::sequence& values, const char* what) {
  if (py::len(values) > 9) throw py::value_error(std::string("at most 9 ") + what + " are taken");
}

struct drop_ins {
  std::vector<std::int32_t> ints;
  std::vector<float> reals;
  std::vector<double> doubles;
  std::vector<std::string> texts;

  void set() const {
    for (std::size_t i = 0; i < ints.size(); ++i)
      catforge::E1PRMI(static_cast<int>(i + 1), ints[i]);
    for (std::size_t i = 0; i < reals.size(); ++i) {
      catforge::E1PRMR(static_cast<int>(i + 1), reals[i]);
    }
    for (std::size_t i = 0; i < doubles.size(); ++i) {
      catforge::E1PRMD(static_cast<int>(i + 1), doubles[i]);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
      catforge::E1PRML(static_cast<int>(i + 1), texts[i]);
    }
  }
};

// An int or float as a double; an int too large for one raises OverflowError.
double as_double(const py::handle& v) {
  const double d = PyFloat_AsDouble(v.ptr());
  if (d == -1.0 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  return d;
}

drop_ins gather(const py::sequence& ints, const py::sequence& reals, const py::sequence& doubles,
                const py::sequence& texts) {
  check_values(ints, "ints");
  check_values(reals, "reals");
  check_values(doubles, "doubles");
  check_values(texts, "texts");
  drop_ins values;
  for (const py::handle& v : ints) {
    if (!py::isinstance<py::int_>(v)) throw py::type_error("ints must hold int values");
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    if (n == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
    if (overflow != 0 || n < INT32_MIN || n > INT32_MAX) {
      throw py::value_error("an int value lies outside 32 bits");
    }
    values.ints.push_back(static_cast<std::int32_t>(n));
  }
  for (const py::handle& v : reals) {
    if (!py::isinstance<py::int_>(v) && !py::isinstance<py::float_>(v)) {
      throw py::type_error("reals must hold float values");
    }
    values.reals.push_back(static_cast<float>(as_double(v)));
  }
  for (const py::handle& v : doubles) {
    if (!py::isinstance<py::int_>(v) && !py::isinstance<py::float_>(v)) {
      throw py::type_error("doubles must hold float values");
    }
    values.doubles.push_back(as_double(v));
  }
  for (const py::handle& v : texts) values.texts.push_back(encode(v, "a text value"));
  return values;
}

std::int32_t checked_type(int type) {
  if (type < -1 || type > 7) throw py::value_error("the type must be -1 to 7");
  return type;
}

py::tuple as_tuple(const held_message& m) {
  py::list rows;
  for (const held_row& r : m.rows) {
    rows.append(py::make_tuple(decode(r.routine), r.type, r.code, r.internal));
  }
  return py::make_tuple(m.type, m.code, m.level, decode(m.routine), decode(m.text), decode(m.lines),
                        decode(m.language), py::tuple(rows));
}

// (messages, stop): the messages handed over on this thread since the last
// take, and the stop left pending, (status, type, code, routine, text) or
// None. The stop is forgotten; its message is carried by the stop alone.
py::tuple take() {
  std::vector<held_message> messages;
  messages.swap(held);
  int status = thrown_status;
  thrown_status = 0;
  if (status == 0) status = catforge::stop_status();
  py::object stop = py::none();
  if (status != 0) {
    catforge::clear_stop();
    const catforge::issued_message last = catforge::last_error();
    std::string text;
    if (last_held && last_held->type == last.type && last_held->code == last.code) {
      text = last_held->text;
    }
    if (!messages.empty() && messages.back().type == last.type &&
        messages.back().code == last.code) {
      messages.pop_back();
    }
    stop = py::make_tuple(status, last.type, last.code, decode(last.routine()), decode(text));
  }
  py::list out;
  for (const held_message& m : messages) out.append(as_tuple(m));
  return py::make_tuple(py::tuple(out), stop);
}

}  // namespace

PYBIND11_MODULE(_catforge, m) {
  m.doc() = "The core of catforge: the library's calls; catforge itself is the interface.";

  // A Python process is never ended by a stop: each one returns to the
  // caller, and one that the stop mode does not cover is thrown to run().
  catforge::set_stop_mode(catforge::stop_mode::return_to_caller);
  catforge::set_stop_handler(catforge::throw_on_stop);
  catforge::set_message_handler(hold, nullptr);

  py::class_<py_message_file>(m, "MessageFile")
      .def(py::init<py::object, py::object>())
      .def("count", &py_message_file::count)
      .def("read", &py_message_file::read)
      .def("next_message", &py_message_file::next_message)
      .def("close", &py_message_file::close)
      .def_property_readonly("closed", &py_message_file::closed);

  m.def("print_messages",
        [](bool print) { catforge::set_message_handler(print ? nullptr : hold, nullptr); });
  m.def("set_message_file", [](const py::object& path, const py::object& not_a_message_file) {
    const std::string bytes = encode_path(path);
    run([&] { catforge::set_message_file(bytes); });
    if (catforge::message_file_reason(nullptr, 0) != 0) {
      const catforge::message_file file(bytes);
      if (!file.is_open()) raise_open_error(file, path, not_a_message_file);
    }
  });
  m.def("set_message_files", [](const py::object& directory, const py::object& name,
                                const py::object& base, const py::object& not_a_message_file) {
    const std::string dir = encode_path(directory);
    const std::string file_name = encode_path(name);
    run([&] { catforge::set_message_files(dir, file_name); });
    if (catforge::message_file_reason(nullptr, 0) != 0) {
      const catforge::message_file file(encode_path(base));
      if (!file.is_open()) raise_open_error(file, base, not_a_message_file);
    }
  });
  m.def("set_language", [](const py::object& languages) {
    if (languages.is_none()) {
      run([] { catforge::use_environment_language(); });
      return;
    }
    const std::string list = encode(languages, "languages");
    run([&] { catforge::set_language(list); });
  });
  m.def("issue",
        [](int type, std::int64_t number, const py::object& fallback, const py::sequence& ints,
           const py::sequence& reals, const py::sequence& doubles, const py::sequence& texts) {
          const std::int32_t t = checked_type(type);
          if (number < 1 || number > INT32_MAX)
            throw py::value_error("the number must be positive");
          std::optional<std::string> text;
          if (!fallback.is_none()) text = encode(fallback, "fallback");
          const drop_ins values = gather(ints, reals, doubles, texts);
          int result = 0;
          run([&] {
            values.set();
            result = static_cast<int>(catforge::issue(t, static_cast<std::int32_t>(number),
                                                      text ? *text : std::string_view{}));
          });
          return result;
        });
  m.def("e1mes",
        [](int type, std::int64_t code, const py::object& text, const py::sequence& ints,
           const py::sequence& reals, const py::sequence& doubles, const py::sequence& texts) {
          const std::int32_t t = checked_type(type);
          if (code < 0 || code > INT32_MAX) throw py::value_error("the code must be 0 or positive");
          const std::string message = encode(text, "text");
          const drop_ins values = gather(ints, reals, doubles, texts);
          run([&] {
            values.set();
            catforge::E1MES(t, static_cast<std::int32_t>(code), message);
          });
        });
  m.def("push", [](const py::object& name) {
    const std::string n = encode(name, "the routine name");
    run([&] { catforge::E1PSH(n); });
  });
  m.def("pop", [](const py::object& name) {
    const std::string n = encode(name, "the routine name");
    run([&] { catforge::E1POP(n); });
  });
  m.def("take", &take);
}
