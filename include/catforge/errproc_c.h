// The installed name of errproc/errproc_c.h, for the tree's own consumers (the example
// programs): the installation puts errproc/errproc_c.h itself here.
#include "../../errproc/errproc_c.h"  // IWYU pragma: export
