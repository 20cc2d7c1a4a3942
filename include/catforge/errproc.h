// The installed name of errproc/errproc.h, for the tree's own consumers (the example
// programs): the installation puts errproc/errproc.h itself here.
#include "../../errproc/errproc.h"  // IWYU pragma: export
