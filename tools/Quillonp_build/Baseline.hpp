#ifndef QUILLON_BUILD_BASELINE_HPP
#define QUILLON_BUILD_BASELINE_HPP

#include <string>

#include "build/BuildTemplates.hpp"

// Measures the builder on the validate clusters of the structures folder (or
// on the derive clusters, in-sample, to tune the builder without looking at
// validate ones): for every such cluster that holds a chain of 20-100
// nucleotides, the
// first such chain (in table order) that reads whole (one linked run of
// nucleotides, every one with its five beads, the 5'-terminal P excepted) is
// built from the nested part of its own canonical pairs (found by geometry)
// and, as a plainer reference, from no pairs at all. Prints one line per
// chain, the RMSD of both models to the chain after superposition over C4'
// and over all beads and the build time, and a summary; returns the exit
// status (0).
int measureBaseline(const std::string& folder, const BuildTemplates& templates, bool validate);

#endif
