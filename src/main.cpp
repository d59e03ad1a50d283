/*
 * Hands the command line to runServer and returns its result as exit status.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return vt::runServer(argc, argv); }
