#include "CommandLine.hpp"
#include "core/Error.hpp"

static int programMain(int argc, char** argv) {
  report("\nQuillon + PROTEIN ver. 0.60\n\n");
  report(" module Quillon compiled as Quillon3: 3 atoms per base\n\n");

  runQuillon(argc, argv);
  return 0;
}

int main(int argc, char** argv) {
  return runMain([&] { return programMain(argc, argv); });
}
