/* The processor's four worked examples through the C interface, and the
 * calls beyond them (5 to 13); the argument chooses one. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include <catforge/errproc_c.h>

/* The variables start as 0, 0 and an empty string, so a call that stores nothing prints "last 0 0
   []". The brackets keep an empty routine name visible. */
static void print_last(void) {
  int type = 0;
  int code = 0;
  char routine[33] = "";
  catforge_last_error(&type, &code, routine, sizeof routine);
  printf("last %d %d [%s]\n", type, code, routine);
}

/* Prints the message's fields on one line, then its finished lines. The context is the string
   given at registration and leads the output, which proves it was passed through. */
static void on_message(const catforge_message* m, void* context) {
  printf("%s %d %d %s %d %d", (const char*)context, m->type, m->code, m->routine, m->line_count,
         m->row_count);
  /* One entry for each traceback row; a star marks a row flagged internal. */
  for (int i = 0; i < m->row_count; ++i)
    printf(" %s%s", m->rows[i].routine, m->rows[i].internal ? "*" : "");
  printf("\n");
  /* Written by length, with nothing added, so the lines keep their own line ends. */
  fwrite(m->lines, 1, m->lines_length, stdout);
}

/* The precision limits the print to text_length bytes, so the text needs no terminating NUL;
   printf takes that precision as an int, hence the cast. */
static void on_text(const catforge_message* m, void* context) {
  (void)context;
  printf("text [%.*s]\n", (int)m->text_length, m->text);
}

static void print_reason(void) {
  char reason[200];
  catforge_message_file_reason(reason, sizeof reason);
  printf("reason [%s]\n", reason);
}

static void on_language(const catforge_message* m, void* context) {
  (void)context;
  printf("language [%s] text [%.*s]\n", m->language, (int)m->text_length, m->text);
}

/* Takes an explicit length, so a caller can name a language by the first bytes of a longer string. */
static void print_language_reason(const char* language, size_t length) {
  char reason[200];
  catforge_language_file_reason_n(language, length, reason, sizeof reason);
  printf("reason [%s]\n", reason);
}

static void on_stop(int status) { printf("handler saw %d\n", status); }

/* Prints its own stop status and last error before it ends. Main joins it before printing the same
   two, so the order of the output is fixed and the two threads' states can be compared. */
static void* worker(void* unused) {
  (void)unused;
  catforge_e1psh("WORKER");
  catforge_e1mes(CATFORGE_FATAL, 3, "In the worker.");
  catforge_e1pop("WORKER");
  printf("worker %d\n", catforge_stop_status());
  print_last();
  return NULL;
}

int main(int argc, char** argv) {
  /* A missing or non-numeric argument gives 0, which no case takes, so the program exits with 64. */
  const int which = argc > 1 ? atoi(argv[1]) : 0;
  switch (which) {
    case 1:
      /* Parameters are set before the message whose text refers to them: 12 for %(i1) and 3 for
         %(i2). */
      catforge_e1prmi(1, 12);
      catforge_e1prmi(2, 3);
      catforge_e1mes(7, 5, "Unbalanced '-markers near line %(i1). Saw %(i2) markers.");
      return 0;
    case 2:
      catforge_e1psh("CATFORGE");
      catforge_e1mes(
          6, 204, "Value -7 of argument NCOL is out of range.%/  Use a value between 1 and 100.");
      return 0;
    case 3:
      catforge_e1psh("CATFORGE");
      catforge_e1psh("XYZ");
      catforge_e1mes(5, 2,
                     "The table has 25 rows, but the requested row index 31 lies beyond the last "
                     "row and cannot be used.");
      /* Only the inner routine is popped; CATFORGE is still on the stack when the program returns. */
      catforge_e1pop("XYZ");
      return 0;
    case 4:
      catforge_e1psh("CATFORGE");
      catforge_e1mes(9, 3, "ignored");
      return 0;
    case 5:
      catforge_set_message_file("messages.daf");
      catforge_e1psh("LINSOL");
      catforge_e1prmi(1, -3);
      /* NULL gives no fallback text, so messages 17 and 99 depend on the message file alone, while
         message 5 brings a text of its own. */
      catforge_issue(CATFORGE_WARNING, 17, NULL);
      catforge_e1pop("LINSOL");
      catforge_issue(CATFORGE_WARNING_IMMEDIATE, 5, "Fallback for message 5.");
      catforge_issue(CATFORGE_WARNING_IMMEDIATE, 99, NULL);
      return 0;
    case 6:
      /* Return mode lets control come back after the terminal error, so the pops and status prints
         below can run. */
      catforge_set_stop_mode(CATFORGE_STOP_RETURN);
      catforge_e1psh("SOLVE");
      catforge_e1psh("FACTOR");
      catforge_e1mes(CATFORGE_TERMINAL, 2, "Singular.");
      catforge_e1pop("FACTOR");
      printf("status %d\n", catforge_stop_status());
      catforge_e1pop("SOLVE");
      /* The status is printed on both sides of this call to show its effect, and a new routine
         then issues a warning to show that the library can still be used. */
      catforge_clear_stop();
      printf("status %d\n", catforge_stop_status());
      catforge_e1psh("AGAIN");
      catforge_e1mes(CATFORGE_WARNING, 4, "Deferred.");
      catforge_e1pop("AGAIN");
      return 0;
    case 7:
      /* Called before the first message, to show what the last error reads at the start. */
      print_last();
      catforge_set_type_print(CATFORGE_NOTE, 1);
      catforge_e1psh("NOTER");
      catforge_e1mes(CATFORGE_NOTE, 8, "A note.");
      catforge_e1pop("NOTER");
      print_last();
      /* With stopping off for this type, the call returns and the rest of the case runs; the
         terminal type gets the same setting below. */
      catforge_set_type_stop(CATFORGE_FATAL, 0);
      catforge_e1psh("F");
      catforge_e1mes(CATFORGE_FATAL, 9, "Fatal, and on.");
      catforge_e1pop("F");
      catforge_set_type_traceback(CATFORGE_TERMINAL, 0);
      catforge_set_type_stop(CATFORGE_TERMINAL, 0);
      catforge_e1psh("A");
      catforge_e1psh("B");
      catforge_e1mes(CATFORGE_TERMINAL, 1, "No rows.");
      catforge_e1pop("B");
      catforge_e1pop("A");
      print_last();
      return 0;
    case 8: {
      /* Static, because the library holds the pointer after registration and it must stay valid
         until the last message. */
      static char context[] = "handled";
      catforge_set_message_handler(on_message, context);
      catforge_e1psh("CATFORGE");
      catforge_e1psh("XYZ");
      catforge_e1mes(5, 2,
                     "The table has 25 rows, but the requested row index 31 lies beyond the last "
                     "row and cannot be used.");
      catforge_e1pop("XYZ");
      return 0;
    }
    case 9:
      /* Registered before the error, so that on_stop is in place when the terminal message leads
         to a stop. */
      catforge_set_stop_handler(on_stop);
      catforge_e1psh("LINSOL");
      catforge_e1mes(CATFORGE_TERMINAL, 4, "Terminal.");
      catforge_e1pop("LINSOL");
      return 0;
    case 10:
      /* The two plain prints bracket the message. stdout may be buffered, so the order in the
         output shows whether the message keeps its place among them. */
      printf("before\n");
      catforge_e1mes(CATFORGE_WARNING_IMMEDIATE, 1, "After.");
      printf("after\n");
      return 0;
    case 11: {
      pthread_t thread;
      catforge_set_stop_mode(CATFORGE_STOP_RETURN);
      /* The join is tried only when the thread was created; a failure of either gives 65, distinct
         from the 64 for an unknown case. */
      if (pthread_create(&thread, NULL, worker, NULL) != 0 || pthread_join(thread, NULL) != 0)
        return 65;
      printf("main %d\n", catforge_stop_status());
      print_last();
      return 0;
    }
    case 12:
      /* The same message is issued with no file set, with a file that is absent and with
         messages.daf, and the reason is printed in each state. The first two calls bring a
         fallback text. */
      printf("result %d\n", catforge_issue(CATFORGE_WARNING_IMMEDIATE, 17, "No file."));
      print_reason();
      catforge_set_message_file("absent.daf");
      printf("result %d\n", catforge_issue(CATFORGE_WARNING_IMMEDIATE, 17, "Absent."));
      print_reason();
      catforge_set_message_file("messages.daf");
      print_reason();
      catforge_e1prmi(1, 5);
      printf("result %d\n", catforge_issue(CATFORGE_WARNING_IMMEDIATE, 17, NULL));
      printf("result %d\n",
             catforge_issue(CATFORGE_WARNING_IMMEDIATE, 5, "Fallback for message 5."));
      printf("result %d\n",
             catforge_issue(CATFORGE_WARNING_IMMEDIATE, 99, "Fallback for message 99."));
      /* From here on_text receives the message, so the text of message 18 is printed between
         brackets. */
      catforge_set_message_handler(on_text, NULL);
      catforge_e1prmd(1, 1e-8);
      printf("result %d\n", catforge_issue(CATFORGE_WARNING_IMMEDIATE, 18, NULL));
      return 0;
    case 13:
      /* The _n forms read no further than the lengths given. */
      catforge_set_message_files_n("msgs/", 4, "app.daf.old", 7);
      catforge_set_message_handler(on_language, NULL);
      /* Length 2 cuts "de:fr" to "de", just as the lengths above cut "msgs/" to "msgs" and
         "app.daf.old" to "app.daf". The call without a length below takes "it:fr" whole. */
      catforge_set_language_n("de:fr", 2);
      catforge_e1prmi(1, 3);
      catforge_issue(CATFORGE_WARNING_IMMEDIATE, 17, NULL);
      catforge_set_language("it:fr");
      /* Set again before each issue, so that none relies on a parameter outliving the message
         before it. */
      catforge_e1prmi(1, 3);
      catforge_issue(CATFORGE_WARNING_IMMEDIATE, 17, NULL);
      catforge_set_language_n("de", 0);
      catforge_e1prmi(1, 3);
      catforge_issue(CATFORGE_WARNING_IMMEDIATE, 17, NULL);
      /* A null pointer goes with length 0, so there are no bytes to read. */
      catforge_set_language_n(NULL, 0);
      catforge_e1prmi(1, 3);
      catforge_issue(CATFORGE_WARNING_IMMEDIATE, 17, NULL);
      /* Length 2 leaves out the x, so this asks about "it". */
      print_language_reason("itx", 2);
      print_language_reason("de", 2);
      return 0;
    default:
      return 64;
  }
}
