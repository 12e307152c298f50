/*
 * Enters the program through run().
 */
#include "run.h"

// The exit status is 0 whenever run() returns.
int main() { quorvex::run(); }
