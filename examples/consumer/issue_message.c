/* issue_message_c N [VALUE ...]
 *
 * The C form of issue_message: issues message N of messages.daf by its
 * number as a deferred warning of the routine EXAMPLE, printed when the
 * routine's pop comes back to the caller's own code. The record is read
 * first only to count the message's drop-in keys. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <catforge/errproc_c.h>

int main(int argc, char** argv) {
  const char* file_name = "messages.daf";
  double values[16] = {0};
  int count = 0;
  int error = 0;
  char text[256];
  size_t length = 0;
  int int_keys = 0;
  int float_keys = 0;
  int status = 0;
  int next = 0;
  int32_t number = 0;
  catforge_messages* file = NULL;

  if (argc < 2) {
    fputs("usage: issue_message_c N [VALUE ...]\n", stderr);
    return 64;
  }
  number = (int32_t)strtol(argv[1], NULL, 10);
  for (int i = 2; i < argc && count < 16; ++i) values[count++] = strtod(argv[i], NULL);

  catforge_set_message_file(file_name);
  file = catforge_open_messages(file_name, &error);
  if (file == NULL) {
    fprintf(stderr, "issue_message_c: %s: %s\n", file_name,
            error == CATFORGE_NOT_A_MESSAGE_FILE ? "not a message file" : strerror(error));
    return 2;
  }
  catforge_e1psh("EXAMPLE");
  status = catforge_read_message(file, number, text, sizeof text, &length, &int_keys, &float_keys);
  if (status == CATFORGE_FOUND) {
    for (int i = 1; i <= int_keys && i <= 9; ++i)
      catforge_e1prmi(i, (int32_t)(next < count ? values[next++] : 0.0));
    for (int i = 1; i <= float_keys && i <= 9; ++i) {
      const double v = next < count ? values[next++] : 0.0;
      catforge_e1prmr(i, (float)v);
      catforge_e1prmd(i, v);
    }
    catforge_issue(CATFORGE_WARNING, number, NULL);
  }
  catforge_e1pop("EXAMPLE");
  catforge_close_messages(file);

  switch (status) {
    case CATFORGE_FOUND:
      return 0;
    case CATFORGE_NO_MESSAGE:
      fprintf(stderr, "issue_message_c: message %d: no message stored\n", (int)number);
      break;
    case CATFORGE_NOT_IN_CATALOGUE:
      fprintf(stderr, "issue_message_c: message %d: not in this catalogue\n", (int)number);
      break;
    default:
      fprintf(stderr, "issue_message_c: message %d: read failed\n", (int)number);
      break;
  }
  return 3;
}
