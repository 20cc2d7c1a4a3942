/* An extension's own routine that uses catforge itself: a solver whose
 * innermost level issues a FATAL message, three levels below the caller. */
#include <catforge/errproc_c.h>

static void factor(int n) {
  catforge_e1psh("FACTOR");
  if (n < 1) {
    catforge_e1prmi(1, n);
    catforge_e1mes(CATFORGE_FATAL, 41, "The order N = %(I1) is not positive.");
  }
  catforge_e1pop("FACTOR");
}

static void refine(int n) {
  catforge_e1psh("REFINE");
  factor(n);
  catforge_e1pop("REFINE");
}

/* Returns n + 1, whether it stopped or not: the stop is left pending. */
int deep_solve(int n) {
  catforge_e1psh("DGESV");
  refine(n);
  catforge_e1pop("DGESV");
  return n + 1;
}
