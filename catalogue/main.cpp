/*
 * Hands the whole run to command_line and exits with its status.
 */
#include "catalogue/internal.h"

int main(int argc, char** argv) { return catforge::command_line(argc, argv); }
