/*
 * Prints app_messages from the header; exits 1 if puts fails.
 */
#include <stdio.h>

#include "app_messages.h"
int main(void) { return puts(app_messages) < 0; }
