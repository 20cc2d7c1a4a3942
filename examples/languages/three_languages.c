/* The same messages of the sample catalogue in English, German and Japanese:
 * the base file DIR/messages.daf and its translations DIR/de/messages.daf and
 * DIR/ja/messages.daf, chosen for each message by the calling thread's
 * language. Usage: three_languages [DIR] (default: the current directory). */
#include <stdio.h>

#include <catforge/errproc_c.h>

/* "" is no language: the base file's text. */
static const char* const languages[] = {"", "de", "ja"};
enum { language_count = sizeof languages / sizeof languages[0] };

/* A message as data: the language its text came from, and the text with the
 * drop-in values in place (as one line: the printed form would wrap it). */
static void show(const catforge_message* m, void* context) {
  (void)context;
  printf("%s: %.*s\n", m->language[0] != '\0' ? m->language : "base", (int)m->text_length, m->text);
}

int main(int argc, char** argv) {
  const char* directory = argc > 1 ? argv[1] : ".";
  catforge_set_message_files(directory, "messages.daf");
  int status = 0;
  /* A translation that cannot serve is passed over silently; say so here. */
  for (int i = 1; i < language_count; ++i) {
    char reason[512];
    if (catforge_language_file_reason(languages[i], reason, sizeof reason) != 0) {
      fprintf(stderr, "three_languages: %s\n", reason);
      status = 1;
    }
  }
  /* Message 33, printed as usual when POLY returns. */
  for (int i = 0; i < language_count; ++i) {
    catforge_set_language(languages[i]);
    catforge_e1psh("POLY");
    catforge_issue(CATFORGE_WARNING, 33, NULL);
    catforge_e1pop("POLY");
  }
  /* Message 2, with its drop-in values, handed to show(). */
  catforge_set_message_handler(show, NULL);
  for (int i = 0; i < language_count; ++i) {
    catforge_set_language(languages[i]);
    catforge_e1psh("LINSOL");
    catforge_e1prmi(1, 3);
    catforge_e1prmi(2, 5);
    catforge_issue(CATFORGE_WARNING, 2, NULL);
    catforge_e1pop("LINSOL");
  }
  return status;
}
