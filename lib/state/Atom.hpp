#ifndef QUILLON_ATOM_HPP
#define QUILLON_ATOM_HPP

#include <cstdint>

#include "core/Point3D.hpp"
#include "io/StructureModel.hpp"
#include "io/Topology.hpp"

// A simulated atom or pseudo-atom with its three position slots: the trial
// position (coords), the last accepted one (coordsOld) and the best-energy
// snapshot that every output prints (coordsBest).
struct Atom {
  Point3D coords;                     // current (trial) position, Å
  Point3D coordsBest;                 // snapshot of the lowest energy, Å
  Point3D coordsOld;                  // last accepted position, Å
  Point3D* positionAnchor = nullptr;  // restraint anchor, owned; null: none
  char name[5] = {0, 0, 0, 0, 0};     // atom name as read (may hold blanks)
  char resName[5] = {0, 0, 0, 0, 0};  // residue name as read
  char chainId = ' ';
  char iCode = ' ';         // insertion code of the residue, ' ' for none
  unsigned char fixed = 0;  // frozen: moves that would displace it are refused
  uint8_t psAtomType = 0;   // protein pseudo-atom type 0-63
  int serial = 0;
  int resSeq = 0;
  double occupancy = 0.0;
  double bfactor = 0.0;  // also the restraint radius, Å

  Atom() = default;
  ~Atom();
  // Copies every field; an anchor is copied into a new anchor of its own, so
  // that no anchor is ever owned twice.
  Atom(const Atom& other);
  Atom& operator=(const Atom& other);

  // Restraint penalty (kT) of coords: (r - bfactor)^2 beyond the radius, else 0.
  double calcPositionConstraintsEnergyAfter() const;
  // The same for coordsOld.
  double calcPositionConstraintsEnergyBefore() const;
};

// The identity an atom was read with, as the writers print it; the element is
// the first letter of its name, as every pseudo-atom of the model is named
// after a one-letter element (protein centroids count as carbon).
TopologyAtom topologyAtom(const Atom& a);

// Copies into out the first atom of residue whose name is one of names, a
// list of alternatives separated by '|' ("C4'|C4*"): its identity (name,
// the residue's name, number and insertion code, chainId), occupancy, B-factor, and its
// position into coords and coordsOld. Returns the number of atoms with those
// names; with none, out is left as it is.
int takeAtom(const ModelResidue& residue, char chainId, const char* names, Atom* out);

#endif
