/*
 * Gives atoms a deep copy of their owned anchor, computes a flat-bottom restraint on the current
 * or old position, and fills atoms from model residues and topology records from atoms.
 */
#include "state/Atom.hpp"

#include <cstdio>
#include <cstring>

Atom::~Atom() { delete positionAnchor; }

Atom::Atom(const Atom& other) { *this = other; }

Atom& Atom::operator=(const Atom& other) {
  // Without this check the anchor would be deleted before being copied.
  if (this == &other) return *this;
  coords = other.coords;
  coordsBest = other.coordsBest;
  coordsOld = other.coordsOld;
  delete positionAnchor;
  positionAnchor = other.positionAnchor ? new Point3D(*other.positionAnchor) : nullptr;
  memcpy(name, other.name, sizeof(name));
  memcpy(resName, other.resName, sizeof(resName));
  chainId = other.chainId;
  fixed = other.fixed;
  psAtomType = other.psAtomType;
  serial = other.serial;
  resSeq = other.resSeq;
  occupancy = other.occupancy;
  bfactor = other.bfactor;
  return *this;
}

static double restraintPenalty(const Point3D& position, const Point3D* anchor, double radius) {
  if (!anchor) return 0.0;
  double r = position.distance(*anchor);
  // The penalty is zero within the radius, then the squared excess: a distance of 3.5 at radius 2
  // gives 1.5² = 2.25.
  if (r > radius) return sqr(r - radius);
  return 0.0;
}

double Atom::calcPositionConstraintsEnergyAfter() const {
  // The atom's bfactor serves as the restraint radius.
  return restraintPenalty(coords, positionAnchor, bfactor);
}

double Atom::calcPositionConstraintsEnergyBefore() const {
  return restraintPenalty(coordsOld, positionAnchor, bfactor);
}

// The identity an atom was read with, as the writers print it.
namespace {

// The element of an atom named as in the residue tables: every name starts
// with its element, which has one letter but for selenium (the SE of
// selenomethionine standing for methionine's SD).
std::string elementOfName(const char* name) {
  while (*name == ' ') ++name;
  // Tested before the one-letter case, which would give S.
  if (name[0] == 'S' && name[1] == 'E') return "SE";
  // strchr also matches the terminator, hence the '\0' test; empty names and other letters, H
  // among them, fall back to C.
  if (strchr("CNOPS", name[0]) != nullptr && name[0] != '\0') return std::string(1, name[0]);
  return "C";
}

}  // namespace

TopologyAtom topologyAtom(const Atom& a) {
  TopologyAtom t;
  t.serial = a.serial;
  t.name = a.name;
  t.residueName = a.resName;
  t.chainId = std::string(1, a.chainId);
  t.residueNumber = a.resSeq;
  t.insertionCode = a.iCode;
  t.element = elementOfName(a.name);
  t.occupancy = a.occupancy;
  t.bfactor = a.bfactor;
  return t;
}

int takeAtom(const ModelResidue& residue, char chainId, const char* names, Atom* out) {
  const ModelAtom* first = nullptr;
  const int count = residue.countAtoms(names, &first);
  // No match leaves out untouched.
  if (count == 0) return 0;
  snprintf(out->name, sizeof(out->name), "%s", first->name.c_str());
  snprintf(out->resName, sizeof(out->resName), "%s", residue.name.c_str());
  out->chainId = chainId;
  out->serial = first->serial;
  out->resSeq = residue.number;
  out->iCode = residue.insertionCode == '\0' ? ' ' : residue.insertionCode;
  out->occupancy = first->occupancy;
  out->bfactor = first->bfactor;
  out->coords = first->position;
  // coordsOld starts equal to coords, so the before and after restraint energies agree until
  // coords change.
  out->coordsOld = first->position;
  return count;
}
