// The text of --help, for the command line (command.cpp).
// Never installed; only the command line's sources include it.
#pragma once

#include <string>

namespace catforge::command_detail {

/// The usage with the names of the warnings, from the check's own table.
std::string usage();

}  // namespace catforge::command_detail
