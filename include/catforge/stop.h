// The installed name of recio/stop.h, for the tree's own consumers (the example
// programs): the installation puts recio/stop.h itself here.
#include "../../recio/stop.h"  // IWYU pragma: export
