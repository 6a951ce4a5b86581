/*
 * Entry point that hands the arguments to service::start and returns its exit code.
 */
#include "service/start.h"

int main(int argc, char** argv) { return service::start(argc, argv); }
