// The installed name of errproc/message_file.h, for the tree's own consumers (the example
// programs): the installation puts errproc/message_file.h itself here.
#include "../../errproc/message_file.h"  // IWYU pragma: export
