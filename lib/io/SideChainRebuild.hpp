#ifndef QUILLON_SIDECHAINREBUILD_HPP
#define QUILLON_SIDECHAINREBUILD_HPP

// Completion of truncated amino-acid side chains (disordered lysines,
// arginines, glutamates deposited with CB alone), so that the coarse-grained
// model, which needs every heavy atom v_AtomNames_psAtomInds lists, can take
// the residue.

#include <string>
#include <vector>

#include "io/StructureModel.hpp"

// Adds the side-chain heavy atoms an amino acid of standard name parent
// ("LYS"; "MET" for MSE) lacks among those v_AtomNames_psAtomInds lists,
// each at its mean position (forcefield/SideChainGeometry.hpp) in the
// residue's own backbone frame of N, CA and C. Atoms are matched by role
// (roleName()), so selenomethionine's SE, in the role SD, counts as SD.
// Atoms present are never moved. An added atom has the standard name, its
// element, occupancy 1.0, B-factor 0.0, serial 0, no alternate location and
// the record type (hetero) of the residue's CA; added atoms follow the
// residue's own, in the table's order. Returns the names added: empty when
// nothing was missing, when parent is not one of the twenty types, or when
// there is no frame (N, CA or C missing, or N, CA and C on a line).
std::vector<std::string> completeSideChain(ModelResidue& residue, const std::string& parent);

#endif
