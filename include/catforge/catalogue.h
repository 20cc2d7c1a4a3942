// The installed name of catalogue/catalogue.h, for the tree's own consumers (the example
// programs): the installation puts catalogue/catalogue.h itself here.
#include "../../catalogue/catalogue.h"  // IWYU pragma: export
