// The installed name of errproc/message_format.h, for the tree's own consumers (the example
// programs): the installation puts errproc/message_format.h itself here.
#include "../../errproc/message_format.h"  // IWYU pragma: export
