#ifndef QUILLON_BUILD_TEMPLATEDERIVATION_HPP
#define QUILLON_BUILD_TEMPLATEDERIVATION_HPP

#include <string>

#include "build/BuildTemplates.hpp"

// Both derivations read the chains of the derive clusters of the structures
// folder (rna_chains.tsv, split.tsv), weighted 1 / cluster size; origin
// receives a line that says what they were derived from.

// The A-form template: every stacked pair of Watson-Crick base pairs gives
// one step, seen from both strands; bead positions and steps are averaged,
// then each P is moved to the nearest point at the stacks' mean P-C4' and
// C4'-P distances from the two C4' it bonds to.
AFormTemplate deriveAFormTemplate(const std::string& folder, std::string* origin);

// The loop template: the mean backbone bonds of linked nucleotides, and per
// hairpin loop length of 3-12 nucleotides with at least 10 loops of 5
// clusters' summed weight (closed by a
// canonical pair stacked on another, no loop nucleotide in a canonical pair)
// the medoid loop: the one whose summed weighted RMSD over P and C4' in the
// closing pair's frame to the other loops is least.
LoopTemplate deriveLoopTemplate(const std::string& folder, std::string* origin);

#endif
