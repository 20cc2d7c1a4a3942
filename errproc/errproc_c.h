/* The error-message processor and the message-file reader for C (C99) and
 * any language that calls C. Texts are NUL-terminated; each text call also
 * has an _n form taking a pointer and a length. No C++ exception leaves
 * these calls: a stop that a C++ handler turns into an exception ends the
 * process with the stop's status instead.
 *
 *   int error = 0;
 *   catforge_messages* file = catforge_open_messages("messages.daf", &error);
 *   char text[256];
 *   size_t length = 0;
 *   int found = catforge_read_message(file, 17, text, sizeof text, &length, NULL, NULL);
 *   catforge_e1psh("LINSOL");
 *   if (found == CATFORGE_FOUND) {
 *     catforge_e1prmi(1, 1);
 *     catforge_e1prmi(2, 2);
 *     catforge_e1mes_n(3, 17, text, length);
 *   }
 *   catforge_e1pop("LINSOL");  (back at the caller's code: the warning is printed)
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

/** Called at every stop with the exit status; a handler that returns ends the process.
 *  It must return or end the process: a longjmp out of it would skip the library's unlocking. */
typedef void (*catforge_stop_handler)(int status); /* NOLINT(modernize-use-using) */
/** Installs a stop handler for the process (NULL: the default) and returns the previous one. */
catforge_stop_handler catforge_set_stop_handler(catforge_stop_handler handler);

/** An open message file. */
typedef struct catforge_messages catforge_messages; /* NOLINT(modernize-use-using) */

/** The error of a file that opened but is not a message file. */
#define CATFORGE_NOT_A_MESSAGE_FILE (-1)

/** Results of catforge_read_message. */
enum {
  CATFORGE_FOUND = 0,            /* the record holds a message */
  CATFORGE_NO_MESSAGE = 1,       /* the number is in the catalogue, but holds no message */
  CATFORGE_NOT_IN_CATALOGUE = 2, /* the number lies past the header's record count (or below 1) */
  CATFORGE_READ_FAILED = 3       /* the read itself failed */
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
