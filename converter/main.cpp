/*
 * Starts the frame converter, running trafl2pdbs_main on the arguments inside runMain.
 */
#include "core/Error.hpp"
#include "trafl2pdbs.hpp"

int main(int argc, char** argv) {
  return runMain([&] { return trafl2pdbs_main(argc, argv); });
}
