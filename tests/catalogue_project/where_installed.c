/*
 * Prints APP_MESSAGES, which the build must define; exits 1 on failure.
 */
#include <stdio.h>
int main(void) { return puts(APP_MESSAGES) < 0; }
