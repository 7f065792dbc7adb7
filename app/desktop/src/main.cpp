/*
 * Hands the command line to lumiko::run and returns 0 after it.
 */
#include "lib/run.hpp"

int main(int argc, char** argv) { lumiko::run(argc, argv); }
