#include "trafl2pdbs.hpp"

int main(int argc, char** argv) { return trafl2pdbs_main(argc, argv); }
