/* The error-message processor and the message-file reader for C (C99) and
 * any language that calls C. Texts are NUL-terminated; each text call also
 * has an _n form taking a pointer and a length. No C++ exception leaves
 * these calls: a stop that a C++ handler turns into an exception ends the
 * process with the stop's status instead.
 *
 * Messages by number, with the values of the message's drop-in keys set
 * before (the file can also be named by CATFORGE_MESSAGES in the environment):
 *
 *   catforge_set_message_file("messages.daf");
 *   catforge_e1psh("LINSOL");
 *   catforge_e1prmi(1, n);
 *   catforge_issue(CATFORGE_WARNING, 17, "The order N = %(I1) is not positive.");
 *   catforge_e1pop("LINSOL");  (back at the caller's code: the warning is printed)
 *
 * Stops the caller handles itself:
 *
 *   catforge_set_stop_mode(CATFORGE_STOP_RETURN);
 *   solve(a, n);                 (a FATAL message inside: printed, not carried out)
 *   if (catforge_stop_status() != 0) {
 *     catforge_clear_stop();
 *     return -1;
 *   }
 *
 * Where messages go: to the unit that catforge_umach gives for index 3,
 * standard output (6) unless changed; `int u = 0; catforge_umach(-3, &u);`
 * sends them to standard error. stdout and stderr are flushed first, so
 * the program's own printf lines keep their place. A message handler
 * (catforge_set_message_handler) takes them as data instead.
 *
 * What prints when, under the initial settings (catforge_set_type_print,
 * _stop and _traceback change them by type, for the calling thread):
 *   CATFORGE_NOTE, CATFORGE_ALERT  never printed, never stop
 *   CATFORGE_WARNING               printed when the routine holding it returns
 *                                  to the caller's own code (a user level)
 *   CATFORGE_FATAL                 printed then, and the program stops
 *   CATFORGE_TERMINAL              printed at once; stops when its routine returns
 *   CATFORGE_WARNING_IMMEDIATE     printed at once
 *   CATFORGE_FATAL_IMMEDIATE       printed at once; stops at the next return to
 *                                  a user level
 * A code of 0 (or type 0) is no message: the waiting message and the
 * drop-in values are discarded and nothing is printed. A printed message
 * issued three or more levels deep is followed by a traceback.
 *
 * The stack, the drop-in values, the settings by type, the last message and
 * the stop status belong to the calling thread; the stop handler, the stop
 * mode, the message handler and the message file to the process.
 *
 * Reading a message file directly:
 *
 *   int error = 0;
 *   catforge_messages* file = catforge_open_messages("messages.daf", &error);
 *   char text[256];
 *   size_t length = 0;
 *   int found = catforge_read_message(file, 17, text, sizeof text, &length, NULL, NULL);
 *   catforge_close_messages(file);
 */
#ifndef CATFORGE_ERRPROC_C_H
#define CATFORGE_ERRPROC_C_H

#include <stddef.h> /* NOLINT(modernize-deprecated-headers): C */
#include <stdint.h> /* NOLINT(modernize-deprecated-headers): C */

#ifdef __cplusplus
extern "C" {
#endif

/** Pushes a routine name (first 32 characters). */
void catforge_e1psh(const char* name);
/** Pushes a routine name given by pointer and length. */
void catforge_e1psh_n(const char* name, size_t length);
/** Pops the routine name, which must match the top of the stack. */
void catforge_e1pop(const char* name);
/** Pops the routine name given by pointer and length. */
void catforge_e1pop_n(const char* name, size_t length);
/** Issues a message of error type 1 to 7 (or -1: keep) with a code and a text. */
void catforge_e1mes(int type, int code, const char* text);
/** Issues a message whose text is given by pointer and length. */
void catforge_e1mes_n(int type, int code, const char* text, size_t length);
/** Prints the pending message, if any. */
void catforge_e1emit(void);
/** Deferred-stop query for error types 6 and 7: non-zero means stop. */
int catforge_e1pend(void);
/** Sets the integer drop-in value %(I<index>). */
void catforge_e1prmi(int index, int32_t value);
/** Sets the real drop-in value %(R<index>). */
void catforge_e1prmr(int index, float value);
/** Sets the double drop-in value %(D<index>). */
void catforge_e1prmd(int index, double value);
/** Sets the text drop-in value %(L<|index|>); a negative index keeps trailing blanks. */
void catforge_e1prml(int index, const char* text);
/** Sets the text drop-in value given by pointer and length. */
void catforge_e1prml_n(int index, const char* text, size_t length);
/** Integer machine constant n (1 to 12). */
int32_t catforge_imach(int n);
/** Unit number n (1 to 3) into *unit, or *unit into entry -n (n = -1 to -3). */
void catforge_umach(int n, int* unit);

/** Error types, as the type argument of catforge_e1mes and catforge_issue takes them. */
enum {
  CATFORGE_NOTE = 1,
  CATFORGE_ALERT = 2,
  CATFORGE_WARNING = 3,
  CATFORGE_FATAL = 4,
  CATFORGE_TERMINAL = 5,
  CATFORGE_WARNING_IMMEDIATE = 6,
  CATFORGE_FATAL_IMMEDIATE = 7
};

/** Turns the printing of messages of `type` (1 to 7) on (non-zero) or off. */
void catforge_set_type_print(int type, int on);
/** Whether messages of `type` (1 to 7) stop the program. */
void catforge_set_type_stop(int type, int on);
/** Whether printed messages of `type` (1 to 7) issued three or more levels deep
 *  are followed by a traceback. */
void catforge_set_type_traceback(int type, int on);
/** Printed messages for standard output go into the program's own stdout stream (non-zero),
 *  out with its buffer, or each in one write of its own (0, the default); see
 *  catforge_errproc(3) for what an abnormal end loses. Returns the previous setting. */
int catforge_set_print_buffering(int on);

/** Names the process's message file (opened now, read-only; a later call replaces it).
 *  Without a call, the file CATFORGE_MESSAGES names is opened at the first catforge_issue. */
void catforge_set_message_file(const char* path);
/** Names the message file by pointer and length. */
void catforge_set_message_file_n(const char* path, size_t length);
/** Names a message file and its translations: the base file is directory/name, the file of
 *  language L is directory/L/name; each message takes the text of the first of the user's
 *  languages whose file holds it, else the base file's, else the fallback (catforge_errproc(3)
 *  gives the rules). */
void catforge_set_message_files(const char* directory, const char* name);
/** Names the message files with the directory and the name given by pointer and length. */
void catforge_set_message_files_n(const char* directory, size_t directory_length, const char* name,
                                  size_t name_length);
/** The calling thread's languages, a colon-separated list tried in order, in place of the
 *  environment's ("" for the base file only; NULL: the environment's again). */
void catforge_set_language(const char* languages);
/** The same with the list given by pointer and length (NULL: the environment's again). */
void catforge_set_language_n(const char* languages, size_t length);
/** Issues message `number` of the message file as catforge_e1mes(type, number, text) does;
 *  without the file or the message, `fallback` (NULL: a text naming the number and the file).
 *  Returns CATFORGE_FOUND when the text came from the file, otherwise why it did not:
 *  CATFORGE_NO_MESSAGE, CATFORGE_NOT_IN_CATALOGUE, CATFORGE_READ_FAILED or
 *  CATFORGE_NO_MESSAGE_FILE. */
int catforge_issue(int type, int number, const char* fallback);
/** The same with the fallback given by pointer and length. */
int catforge_issue_n(int type, int number, const char* fallback, size_t length);
/** Why no message file is open, in words, cut to capacity - 1 and NUL-terminated; returns the
 *  length of the whole reason, 0 when the file is open (text may be NULL to ask the length).
 *  Looks at CATFORGE_MESSAGES as catforge_issue does when the program named no file. */
size_t catforge_message_file_reason(char* text, size_t capacity);
/** Why the file of `language` (a name as the selection tries it: "de", "de_AT", "de_AT@euro")
 *  is passed over, in words, written as catforge_message_file_reason writes; 0 when it is open.
 *  A file no message has tried yet is opened now and kept, as a message would. Also says so
 *  when catforge_set_message_files named no translations, when the name can be no file's, or
 *  when the files of 8 other languages are kept already. */
size_t catforge_language_file_reason(const char* language, char* text, size_t capacity);
/** The same with the language given by pointer and length. */
size_t catforge_language_file_reason_n(const char* language, size_t length, char* text,
                                       size_t capacity);

/** The last message issued on this thread: 0 when there was none; otherwise 1, with its type,
 *  code and routine (without trailing blanks, cut to capacity - 1 and NUL-terminated). Each
 *  pointer may be NULL. */
int catforge_last_error(int* type, int* code, char* routine, size_t capacity);

/** Stop modes: hand every stop to the stop handler (the default), or return from the call. */
enum { CATFORGE_STOP_EXIT = 0, CATFORGE_STOP_RETURN = 1 };
/** Chooses the stop mode for the process. In CATFORGE_STOP_RETURN a stop is not carried out:
 *  the stack goes back to the user level, waiting messages and drop-in values are discarded,
 *  the call returns and catforge_stop_status() tells it; the pops of the routines that had
 *  called the stopping one are accepted and do nothing. A message that cannot be written
 *  returns too, with status 2, the stack as it is and the message as the last error. Bad
 *  arguments of catforge_imach and catforge_umach always go to the stop handler. */
void catforge_set_stop_mode(int mode);
/** The exit status of this thread's last stop not carried out (1, or 2 for a message that
 *  could not be written), 0 when none since catforge_clear_stop. */
int catforge_stop_status(void);
/** Forgets this thread's stop status. */
void catforge_clear_stop(void);

/** One traceback row: a level of the routine-name stack. */
typedef struct catforge_traceback_row { /* NOLINT(modernize-use-using) */
  char routine[33];                     /* as printed, without trailing blanks, NUL-terminated */
  int type;
  int code;
  int internal; /* 1: called by an internal routine, "(Called internally)" */
} catforge_traceback_row;

/** A message as it would be printed. Pointers are valid during the handler's call only. */
typedef struct catforge_message { /* NOLINT(modernize-use-using) */
  int type;         /* the type recorded at the level (outside 1..7: illegal-type report) */
  int code;         /* its code */
  int level;        /* the stack level it comes from */
  char routine[33]; /* the routine's name as the heading shows it, NUL-terminated */
  const char* text; /* the composed text, without the ".  " joining it to the heading nor the
                       blanks that filled out a stored message's record */
  size_t text_length;
  const char* lines; /* every line as printed, each ended by CR LF, the empty line first */
  size_t lines_length;
  int line_count;                     /* lines in `lines`, the traceback's included */
  int row_count;                      /* traceback rows, 0 when no traceback is printed */
  const catforge_traceback_row* rows; /* the top of the stack first */
  const char* language; /* NUL-terminated: the language whose file gave the text; "" for the
                           base file's text, the fallback, or no stored text */
} catforge_message;

/** Receives each message instead of its being printed; messages it issues itself are printed. */
typedef void (*catforge_message_handler)(const catforge_message* message, /* NOLINT */
                                         void* context);
/** Installs a message handler for the process with its context (NULL: print as always). */
void catforge_set_message_handler(catforge_message_handler handler, void* context);

/** Called at every stop with the exit status; a handler that returns ends the process.
 *  It must return or end the process: a longjmp out of it would skip the library's unlocking. */
typedef void (*catforge_stop_handler)(int status); /* NOLINT(modernize-use-using) */
/** Installs a stop handler for the process (NULL: the default) and returns the previous one. */
catforge_stop_handler catforge_set_stop_handler(catforge_stop_handler handler);

/** An open message file. */
typedef struct catforge_messages catforge_messages; /* NOLINT(modernize-use-using) */

/** The error of a file that opened but is not a message file. */
#define CATFORGE_NOT_A_MESSAGE_FILE (-1)

/** Results of catforge_read_message and catforge_issue. */
enum {
  CATFORGE_FOUND = 0,            /* the record holds a message */
  CATFORGE_NO_MESSAGE = 1,       /* the number is in the catalogue, but holds no message */
  CATFORGE_NOT_IN_CATALOGUE = 2, /* the number lies past the header's record count (or below 1) */
  CATFORGE_READ_FAILED = 3,      /* the read itself failed */
  CATFORGE_NO_MESSAGE_FILE = 4   /* catforge_issue only: no message file could be opened */
};

/** Opens a message file read-only; NULL with *error an errno value or CATFORGE_NOT_A_MESSAGE_FILE.
 */
catforge_messages* catforge_open_messages(const char* path, int* error);
/** Opens a message file whose path is given by pointer and length. */
catforge_messages* catforge_open_messages_n(const char* path, size_t length, int* error);
/** Reads message `number`: up to `capacity` characters of its text (NUL-terminated when
 *  there is room), its length and key counts (each pointer may be NULL). */
int catforge_read_message(const catforge_messages* file, int32_t number, char* text,
                          size_t capacity, size_t* length, int* int_keys, int* float_keys);
/** Closes a message file (NULL is ignored). */
void catforge_close_messages(catforge_messages* file);

#ifdef __cplusplus
}
#endif

#endif /* CATFORGE_ERRPROC_C_H */
