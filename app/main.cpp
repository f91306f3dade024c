/*
 * Passes the command line on and returns its exit code.
 */
#include "Application.h"

int main(int argc, char** argv) { return runViewerFromCommandLine(argc, argv); }
