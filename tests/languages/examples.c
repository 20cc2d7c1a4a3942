/* The processor's four worked examples through the C interface; the
 * argument chooses one (1 to 4). */
#include <stdlib.h>

#include "errproc/errproc_c.h"

int main(int argc, char** argv) {
  const int which = argc > 1 ? atoi(argv[1]) : 0;
  switch (which) {
    case 1:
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
      catforge_e1pop("XYZ");
      return 0;
    case 4:
      catforge_e1psh("CATFORGE");
      catforge_e1mes(9, 3, "ignored");
      return 0;
    default:
      return 64;
  }
}
