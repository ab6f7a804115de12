#include "io/SideChainRebuild.hpp"

#include "forcefield/SideChainGeometry.hpp"
#include "forcefield/aa_sc_pseudo_conv.hpp"

std::vector<std::string> completeSideChain(ModelResidue& residue, const std::string& parent) {
  std::vector<std::string> added;
  const int type = res_pdbName_to_index(parent.c_str());
  if (type < 0) return added;
  const ModelAtom *n = nullptr, *ca = nullptr, *c = nullptr;
  residue.countAtoms("N", &n);
  residue.countAtoms("CA", &ca);
  residue.countAtoms("C", &c);
  BackboneFrame frame;
  if (!n || !ca || !c || !backboneFrame(n->position, ca->position, c->position, &frame)) return added;

  std::vector<ModelAtom> atoms;
  for (const T_sideChainAtomMean* e = v_sideChainMeanPositions[type]; e->atomName[0] != '\0'; ++e) {
    if (residue.countAtoms(e->atomName) > 0) continue;
    ModelAtom atom;
    atom.name = e->atomName;
    // The heavy atoms of the twenty amino acids are C, N, O and S, each named
    // after its element.
    atom.element = std::string(1, e->atomName[0]);
    atom.position = frame.toGlobal(Point3D(e->x, e->y, e->z));
    atom.occupancy = 1.0;
    atom.bfactor = 0.0;
    atom.serial = 0;
    atom.altLoc = ' ';
    atom.hetero = ca->hetero;
    atoms.push_back(atom);
    added.push_back(atom.name);
  }
  // Appended only now: n, ca and c point into residue.atoms.
  residue.atoms.insert(residue.atoms.end(), atoms.begin(), atoms.end());
  return added;
}
