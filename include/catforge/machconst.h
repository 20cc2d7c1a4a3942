// The installed name of machconst/machconst.h, for the tree's own consumers (the example
// programs): the installation puts machconst/machconst.h itself here.
#include "../../machconst/machconst.h"  // IWYU pragma: export
