/*
 * Hands the command line to run, which never returns here.
 */
#include "app/run.h"

int main(int argc, char** argv) { quorvex::run(argc, argv); }
