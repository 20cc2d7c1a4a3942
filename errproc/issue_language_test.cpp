// Messages by number in the user's language: the files of the languages
// chosen by the environment or by the thread, and the fallback per message,
// on files laid out here.
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): setenv, unsetenv

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <catforge/errproc.h>
#include <catforge/errproc_c.h>

#include "errproc/testing.h"
#include "recio/testing.h"
#include "tests/support/fixture.h"

namespace catforge {
namespace {

// A base catalogue and its translations under msgs/, laid out afresh for each test.
class LanguageTest : public testing::scratch_test {
 protected:
  void SetUp() override {
    testing::scratch_test::SetUp();
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
    for (const char* d : {"msgs/de", "msgs/de_AT", "msgs/fr", "msgs/xx", "msgs/a/b", "outside"})
      std::filesystem::create_directories(d);
    write_file("msgs/app.daf", testing::message_file_image({{1, "Base one."}, {2, "Base two."}}));
    // Record 2 of the German file holds no message, as a translation lacking it leaves it.
    write_file("msgs/de/app.daf", testing::message_file_image({{1, "Eins."}, {3, "Drei."}}));
    write_file("msgs/de_AT/app.daf", testing::message_file_image({{1, "Servus."}}));
    write_file("msgs/fr/app.daf", testing::message_file_image({{1, "Un."}}));
    write_file("msgs/xx/app.daf", "not a message file");
    write_file("msgs/a/b/app.daf", testing::message_file_image({{1, "Deep."}}));
    write_file("app.daf", testing::message_file_image({{1, "Outside the directory."}}));
    write_file("outside/app.daf", testing::message_file_image({{1, "Outside the directory."}}));
    set_message_handler(keep, nullptr);
  }
  void TearDown() override {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
    use_environment_language();
    testing::scratch_test::TearDown();
  }
  static void set(const char* name, const char* value) {
    if (*value == '\0') {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  // What the handler got from the calling thread's last message.
  static thread_local std::string seen_text;
  static thread_local std::string seen_language;
  static void keep(const message& m, void* /*context*/) {
    seen_text = m.text;
    seen_language = m.language;
  }
  static issue_result issued(std::int32_t number, std::string_view fallback = {}) {
    seen_text = "(none)";
    seen_language = "(none)";
    E1PSH("APP");
    const issue_result r = issue(error_type::warning, number, fallback);
    E1POP("APP");
    return r;
  }
};
thread_local std::string LanguageTest::seen_text;
thread_local std::string LanguageTest::seen_language;

TEST_F(LanguageTest, EnvironmentChoosesTheFirstLanguageWhoseFileOpens) {
  struct row {
    const char* language;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* text;
    const char* from;
  };
  const std::vector<row> rows = {
      {"", "", "", "", "Base one.", ""},
      {"", "", "", "de_DE.UTF-8", "Eins.", "de"},            // no de_DE: its language
      {"", "", "", "de_AT.UTF-8@euro", "Servus.", "de_AT"},  // no de_AT@euro
      {"", "", "", "ja_JP", "Base one.", ""},                // no file of the language
      {"fr:de", "", "", "de_AT", "Un.", "fr"},               // LANGUAGE first
      {"it:de_CH", "", "", "fr", "Eins.", "de"},             // its entries narrowed too
      {"fr", "", "", "C", "Base one.", ""},                  // ignored in the C locale
      {"fr", "", "", "", "Base one.", ""},                   // and without a locale
      {"fr", "POSIX", "", "de", "Base one.", ""},            // LC_ALL comes first
      {"", "", "fr_FR", "de", "Un.", "fr"},                  // LC_MESSAGES before LANG
      {"", "de", "fr", "fr", "Eins.", "de"},                 // LC_ALL before both
      {"xx:it:de", "", "", "fr", "Eins.", "de"},             // not a message file; none
      {"::de", "", "", "fr", "Eins.", "de"},                 // empty entries
      {"..:a/b:../outside:.", "", "", "de", "Eins.", "de"},  // never out of a folder
      {"", "", "", "..", "Base one.", ""},
  };
  for (const row& r : rows) {
    set("LANGUAGE", r.language);
    set("LC_ALL", r.lc_all);
    set("LC_MESSAGES", r.lc_messages);
    set("LANG", r.lang);
    // The environment is looked at when a thread first issues after the files are named.
    set_message_files("msgs", "app.daf");
    EXPECT_EQ(issued(1), issue_result::found) << r.language << " " << r.lang;
    EXPECT_EQ(seen_text, r.text) << r.language << " " << r.lang;
    EXPECT_EQ(seen_language, r.from) << r.language << " " << r.lang;
    // Issued again it comes from the records kept, with the same choice.
    issued(1);
    EXPECT_EQ(seen_text, r.text) << r.language << " " << r.lang;
  }
}

TEST_F(LanguageTest, ThreadsChooseTheirOwnLanguagesAtOnce) {
  setenv("LANG", "fr", 1);
  set_message_files("msgs", "app.daf");
  std::atomic<int> ready{0};
  std::array<int, 3> wrong{};
  const auto run = [&](const char* languages, const char* text, int& misses) {
    if (languages != nullptr) set_language(languages);
    ready.fetch_add(1);
    while (ready.load() < 3) std::this_thread::yield();
    for (int i = 0; i < 500; ++i) {
      issued(1);
      if (seen_text != text) ++misses;
    }
  };
  std::thread german(run, "de", "Eins.", std::ref(wrong[0]));
  std::thread austrian(run, "de_AT:de", "Servus.", std::ref(wrong[1]));
  std::thread environment(run, nullptr, "Un.", std::ref(wrong[2]));
  german.join();
  austrian.join();
  environment.join();
  for (const int w : wrong) EXPECT_EQ(w, 0);
  // The main thread's own choice is untouched, and "" is the base file alone.
  issued(1);
  EXPECT_EQ(seen_text, "Un.");
  set_language("");
  issued(1);
  EXPECT_EQ(seen_text, "Base one.");
  use_environment_language();
  issued(1);
  EXPECT_EQ(seen_text, "Un.");
}

TEST_F(LanguageTest, EachMessageFallsBackOnItsOwn) {
  set_message_files("msgs", "app.daf");
  set_language("fr:de");
  EXPECT_EQ(issued(1), issue_result::found);  // French has it
  EXPECT_EQ(seen_text, "Un.");
  EXPECT_EQ(issued(3), issue_result::found);  // only German has it
  EXPECT_EQ(seen_text, "Drei.");
  EXPECT_EQ(seen_language, "de");
  EXPECT_EQ(issued(2), issue_result::found);  // German's record is empty: the base's
  EXPECT_EQ(seen_text, "Base two.");
  EXPECT_EQ(seen_language, "");
  EXPECT_EQ(issued(4, "Fallback four."), issue_result::not_in_catalogue);
  EXPECT_EQ(seen_text, "Fallback four.");
  EXPECT_EQ(seen_language, "");
  // Without a base file the translations still serve what they hold.
  set_message_files("msgs", "missing.daf");
  EXPECT_EQ(issued(1, "Fallback one."), issue_result::no_message_file);
  EXPECT_EQ(seen_text, "Fallback one.");
  std::filesystem::create_directories("only/de");
  write_file("only/de/app.daf", testing::message_file_image({{1, "Eins."}}));
  set_message_files("only", "app.daf");
  set_language("de");
  EXPECT_EQ(issued(1), issue_result::found);
  EXPECT_EQ(seen_text, "Eins.");
  EXPECT_EQ(issued(2, "Fallback two."), issue_result::no_message_file);
  EXPECT_EQ(seen_text, "Fallback two.");
}

// The reason of the file of `language`, whole, by the C++ call.
std::string reason_of(std::string_view language) {
  const std::size_t n = language_file_reason(language, nullptr, 0);
  std::string text(n + 1, '?');
  EXPECT_EQ(language_file_reason(language, text.data(), text.size()), n);
  EXPECT_EQ(text[n], '\0');
  text.resize(n);
  return text;
}

TEST_F(LanguageTest, ReasonSaysWhyALanguageFileIsPassedOver) {
  EXPECT_EQ(reason_of("de"), "no language files were named (set_message_files names them)");
  set_message_file("msgs/app.daf");
  EXPECT_EQ(reason_of("de"), "no language files were named (set_message_files names them)");
  for (const char* d : {"msgs/empty", "msgs/zero", "msgs/locked", "msgs/ioerr", "msgs/dir/app.daf"})
    std::filesystem::create_directories(d);
  write_file("msgs/empty/app.daf", "");
  write_file("msgs/zero/app.daf", std::string(1024, '\0'));
  write_file("msgs/locked/app.daf", testing::message_file_image({{1, "Locked."}}));
  write_file("msgs/ioerr/app.daf", testing::message_file_image({{1, "Unread."}}));
  set_message_files("msgs", "app.daf");
  const std::string not_a_name =
      ": not a language file's name (a name such as de, de_AT or de_AT@euro, without a codeset, / "
      "or more than 32 bytes)";
  struct row {
    const char* language;
    std::string reason;
  };
  const std::vector<row> rows = {
      {"de", ""},
      {"de_AT", ""},
      {"it", "msgs/it/app.daf: No such file or directory"},
      {"empty", "msgs/empty/app.daf: not a message file: it is empty"},
      {"zero", "msgs/zero/app.daf: not a message file: the header's record count is below 1"},
      {"dir", "msgs/dir/app.daf: Is a directory"},
      {"locked", "msgs/locked/app.daf: Permission denied"},
      {"ioerr", "msgs/ioerr/app.daf: Input/output error"},
      {"..", std::string("..") + not_a_name},
      {"a/b", std::string("a/b") + not_a_name},
      {"de_AT.UTF-8", std::string("de_AT.UTF-8") + not_a_name},
      {"", not_a_name},
      {"abcdefghijklmnopqrstuvwxyz0123456",
       std::string("abcdefghijklmnopqrstuvwxyz0123456") + not_a_name},  // 33 bytes
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.language);
    // Run as root, the system grants every permission: the refusal comes from the seam.
    file_ops& ops = test_file_ops();
    if (std::string_view(r.language) == "locked") {
      ops.open = [](const char* p, int f, unsigned m) {
        if (std::string_view(p).find("/locked/") != std::string_view::npos) {
          errno = EACCES;
          return -1;
        }
        return default_file_ops().open(p, f, m);
      };
    }
    if (std::string_view(r.language) == "ioerr") {
      ops.pread = [](int /*fd*/, void* /*b*/, unsigned long /*n*/, long long /*at*/) -> long {
        errno = EIO;
        return -1;
      };
    }
    EXPECT_EQ(reason_of(r.language), r.reason);
    test_file_ops() = default_file_ops();
    // The file is tried once: its reason stays although nothing fails now.
    EXPECT_EQ(reason_of(r.language), r.reason);
  }
  // The C calls give the same words, cut to the area, and the length of the whole.
  std::array<char, 16> area{};
  const std::string missing = "msgs/it/app.daf: No such file or directory";
  EXPECT_EQ(catforge_language_file_reason("it", area.data(), area.size()), missing.size());
  EXPECT_EQ(std::string(area.data()), missing.substr(0, 15));
  EXPECT_EQ(catforge_language_file_reason_n("itx", 2, nullptr, 0), missing.size());
  EXPECT_EQ(catforge_language_file_reason("de", area.data(), area.size()), 0U);
  EXPECT_EQ(area[0], '\0');
  // The files passed over are passed over by the messages as well.
  set_language("empty:zero:dir:locked:ioerr:it:de");
  EXPECT_EQ(issued(1), issue_result::found);
  EXPECT_EQ(seen_text, "Eins.");
  // Only the 8 files kept are ever tried (de, de_AT and six more are).
  EXPECT_EQ(reason_of("fr"), "fr: not tried: the files of 8 other languages are kept");
  set_language("fr");
  EXPECT_EQ(issued(1), issue_result::found);
  EXPECT_EQ(seen_text, "Base one.");
  // Named again, every file is tried afresh.
  set_message_files("msgs", "app.daf");
  EXPECT_EQ(reason_of("fr"), "");
  EXPECT_EQ(reason_of("ioerr"), "");
  EXPECT_EQ(reason_of("locked"), "");
}

TEST_F(LanguageTest, CHandlerIsToldTheLanguage) {
  catforge_set_message_files("msgs", "app.daf");
  catforge_set_language("de_AT");
  static thread_local std::string c_language;
  c_language = "(none)";
  catforge_set_message_handler(
      [](const catforge_message* m, void* /*context*/) { c_language = m->language; }, nullptr);
  E1PSH("APP");
  EXPECT_EQ(catforge_issue(type_number(error_type::warning), 1, nullptr), CATFORGE_FOUND);
  E1POP("APP");
  EXPECT_EQ(c_language, "de_AT");
  E1PSH("APP");
  EXPECT_EQ(catforge_issue(type_number(error_type::warning), 2, nullptr), CATFORGE_FOUND);
  E1POP("APP");
  EXPECT_EQ(c_language, "");
  catforge_set_language(nullptr);
  E1PSH("APP");
  catforge_issue(type_number(error_type::warning), 1, nullptr);
  E1POP("APP");
  EXPECT_EQ(c_language, "");
}

}  // namespace
}  // namespace catforge
