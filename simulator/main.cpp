#include <dirent.h>

#include "CommandLine.hpp"
#include "core/Error.hpp"

static int programMain(int argc, char** argv) {
  report("\nQuillon + PROTEIN ver. 0.60\n\n");
  report(" module Quillon compiled as Quillon3: 3 atoms per base\n\n");

  // Every potential is read from ./data: refuse to start without it.
  DIR* data = opendir("data");
  if (!data) {
    report("directory 'data' is not detected\n");
    report(
        "please supply a copy of the 'data' directory in your working Quillon directory, or make a symbolic "
        "link "
        "(recommended) named 'data' pointing to the 'data' directory\n\n");
    report("the 'data' directory contains: energy function terms, etc.\n\n");
    fatalExit();
  }
  closedir(data);

  runQuillon(argc, argv);
  return 0;
}

int main(int argc, char** argv) {
  return runMain([&] { return programMain(argc, argv); });
}
