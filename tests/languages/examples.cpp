// The processor's four worked examples through the C++ interface, and the
// calls beyond them (5 to 13); the argument chooses one. Built as C++20 and
// as C++17.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <catforge/errproc.h>

namespace {

// Before any message has been issued this prints "last 0 0 []", which cases 7 and 11 rely on.
void print_last() {
  const catforge::issued_message m = catforge::last_error();
  std::printf("last %d %d [%s]\n", m.type, m.code, std::string(m.routine()).c_str());
}

// The cast needs a null-terminated string behind context. In case 8 the line starts "handled 5 2
// XYZ 9 3": type, code, routine, 9 lines and 3 rows.
void on_message(const catforge::message& m, void* context) {
  std::printf("%s %d %d %s %d %d", static_cast<const char*>(context), m.type, m.code,
              std::string(m.routine).c_str(), m.line_count, m.row_count);
  // Rows start at the routine that issued the message, so case 8 prints XYZ* CATFORGE USER, the
  // star marking the internal call.
  for (int i = 0; i < m.row_count; ++i)
    std::printf(" %s%s", std::string(m.rows[i].routine).c_str(), m.rows[i].internal ? "*" : "");
  std::printf("\n");
  // The lines carry their own CR LF endings, so they go out by length and unformatted.
  std::fwrite(m.lines.data(), 1, m.lines.size(), stdout);
}

// The brackets make trailing blanks visible: the stored text 18 ends in two, and case 12 expects
// none before the closing bracket.
void on_text(const catforge::message& m, void* /*context*/) {
  std::printf("text [%s]\n", std::string(m.text).c_str());
}

void on_language(const catforge::message& m, void* /*context*/) {
  std::printf("language [%s] text [%s]\n", std::string(m.language).c_str(),
              std::string(m.text).c_str());
}

void print_language_reason(const char* language) {
  char reason[200];
  catforge::language_file_reason(language, reason, sizeof reason);
  std::printf("reason [%s]\n", reason);
}

void print_result(catforge::issue_result r) { std::printf("result %d\n", static_cast<int>(r)); }

void print_reason() {
  char reason[200];
  catforge::message_file_reason(reason, sizeof reason);
  std::printf("reason [%s]\n", reason);
}

void on_stop(int status) { std::printf("handler saw %d\n", status); }

}  // namespace

int main(int argc, char** argv) {
  using namespace catforge;
  // A missing or non-numeric argument becomes 0 and so ends in the default case.
  switch (argc > 1 ? std::atoi(argv[1]) : 0) {
    case 1:
      // Values are placed by index before the message that uses them: %(i1) becomes 12 and %(i2)
      // becomes 3.
      E1PRMI(1, 12);
      E1PRMI(2, 3);
      E1MES(7, 5, "Unbalanced '-markers near line %(i1). Saw %(i2) markers.");
      return 0;
    case 2:
      E1PSH("CATFORGE");
      E1MES(6, 204, "Value -7 of argument NCOL is out of range.%/  Use a value between 1 and 100.");
      return 0;
    case 3: {
      const routine_scope scope("CATFORGE");
      E1PSH("XYZ");
      // The expected exit status is 1, so the return below is not reached.
      E1MES(error_type::terminal, 2,
            "The table has 25 rows, but the requested row index 31 lies beyond the last row and "
            "cannot be used.");
      E1POP("XYZ");
      return 0;
    }
    case 4:
      E1PSH("CATFORGE");
      E1MES(9, 3, "ignored");
      return 0;
    case 5:
      set_message_file("messages.daf");
      E1PSH("LINSOL");
      E1PRMI(1, -3);
      // Without a text of its own the call takes message 17 from the file, where %(I1) becomes -3.
      issue(error_type::warning, 17);
      E1POP("LINSOL");
      // The file holds no message 5, so the fallback is printed; message 99 has neither, and the
      // output says so.
      issue(error_type::warning_immediate, 5, "Fallback for message 5.");
      issue(error_type::warning_immediate, 99);
      return 0;
    case 6:
      set_stop_mode(stop_mode::return_to_caller);
      E1PSH("SOLVE");
      E1PSH("FACTOR");
      E1MES(error_type::terminal, 2, "Singular.");
      E1POP("FACTOR");
      // Still 1 here, because the stop was recorded instead of ending the process; clear_stop()
      // below brings it back to 0.
      std::printf("status %d\n", stop_status());
      E1POP("SOLVE");
      clear_stop();
      std::printf("status %d\n", stop_status());
      E1PSH("AGAIN");
      E1MES(error_type::warning, 4, "Deferred.");
      E1POP("AGAIN");
      return 0;
    case 7:
      print_last();
      set_type_print(type_number(error_type::note), true);
      E1PSH("NOTER");
      E1MES(error_type::note, 8, "A note.");
      E1POP("NOTER");
      print_last();
      // Without this the fatal message would end the run before the terminal one is tried.
      set_type_stop(type_number(error_type::fatal), false);
      E1PSH("F");
      E1MES(error_type::fatal, 9, "Fatal, and on.");
      E1POP("F");
      set_type_traceback(type_number(error_type::terminal), false);
      set_type_stop(type_number(error_type::terminal), false);
      E1PSH("A");
      E1PSH("B");
      E1MES(error_type::terminal, 1, "No rows.");
      E1POP("B");
      E1POP("A");
      print_last();
      return 0;
    case 8: {
      // The handler keeps a plain pointer, so the text is static and outlives this block. It is an
      // array because a string literal does not convert to void*.
      static char context[] = "handled";
      set_message_handler(on_message, context);
      E1PSH("CATFORGE");
      E1PSH("XYZ");
      E1MES(5, 2,
            "The table has 25 rows, but the requested row index 31 lies beyond the last row and "
            "cannot be used.");
      E1POP("XYZ");
      return 0;
    }
    case 9:
      set_stop_handler(on_stop);
      E1PSH("LINSOL");
      E1MES(error_type::terminal, 4, "Terminal.");
      E1POP("LINSOL");
      return 0;
    case 10:
      // With stdout sent to a file this line waits in the stdio buffer, yet it must come out ahead
      // of the message.
      std::printf("before\n");
      E1MES(error_type::warning_immediate, 1, "After.");
      std::printf("after\n");
      return 0;
    case 11:
      // Set on the main thread, the mode also holds in the worker, which goes on to print its
      // status of 1.
      set_stop_mode(stop_mode::return_to_caller);
      std::thread([] {
        E1PSH("WORKER");
        E1MES(error_type::fatal, 3, "In the worker.");
        E1POP("WORKER");
        std::printf("worker %d\n", stop_status());
        print_last();
      }).join();
      // The join above fixes the order: the worker's lines come first.
      std::printf("main %d\n", stop_status());
      print_last();
      return 0;
    case 12:
      print_result(issue(error_type::warning_immediate, 17, "No file."));
      print_reason();
      set_message_file("absent.daf");
      print_result(issue(error_type::warning_immediate, 17, "Absent."));
      print_reason();
      set_message_file("messages.daf");
      // The reason is already empty here, before any message has been asked of the new file.
      print_reason();
      E1PRMI(1, 5);
      print_result(issue(error_type::warning_immediate, 17));
      // The results tell two misses apart: 5 lies below the file's last number, 18, and gives 1,
      // while 99 lies beyond it and gives 2.
      print_result(issue(error_type::warning_immediate, 5, "Fallback for message 5."));
      print_result(issue(error_type::warning_immediate, 99, "Fallback for message 99."));
      set_message_handler(on_text);
      E1PRMD(1, 1e-8);
      print_result(issue(error_type::warning_immediate, 18));
      return 0;
    case 13:
      set_message_files("msgs", "app.daf");
      set_message_handler(on_language);
      // The cast gives the list a single element type, which a bare nullptr would break. With no
      // "it" file present, "it:fr" falls through to fr.
      for (const char* languages : {"de", "it:fr", "", static_cast<const char*>(nullptr)}) {
        if (languages != nullptr) {
          // An empty string is a choice, the base file alone; only the null pointer goes back to
          // the environment.
          set_language(languages);
        } else {
          use_environment_language();
        }
        E1PRMI(1, 3);
        issue(error_type::warning_immediate, 17);
      }
      print_language_reason("it");
      print_language_reason("de");
      return 0;
    default:
      // No example expects 64, so an unknown number shows up as a wrong status.
      return 64;
  }
}
