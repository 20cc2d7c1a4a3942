// The processor's four worked examples through the C++ interface; the
// argument chooses one (1 to 4).
#include <cstdlib>

#include "errproc/errproc.h"

int main(int argc, char** argv) {
  using namespace catforge;
  switch (argc > 1 ? std::atoi(argv[1]) : 0) {
    case 1:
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
    default:
      return 64;
  }
}
