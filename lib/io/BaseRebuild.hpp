#ifndef QUILLON_BASEREBUILD_HPP
#define QUILLON_BASEREBUILD_HPP

// Rebuilding the parts of a nucleotide disordered in the file: its base,
// missing in part or in whole, and missing atoms of its sugar-phosphate
// backbone.

#include <string>
#include <vector>

#include "io/StructureModel.hpp"

// Completes the base of a nucleotide of parent 'A', 'C', 'G' or 'U' from
// the standard base geometry. Atoms are recognised by their role
// (roleName()), so a prepared modified nucleotide is completed as its
// parent. When the base atoms present, with C1', span a plane, the standard
// base is superposed on them (least squares); when they do not but C1', O4'
// and C2' are there, the base is placed from the sugar: on the beta face of
// the ribose, at the standard glycosidic bond and valence angles, its plane
// turned to the anti glycosidic torsion of A-form RNA (chi -160 degrees), and
// passing through the base atoms present. The missing base heavy atoms are
// appended to the residue under their standard names, with their element,
// occupancy 1, B-factor 0, serial 0 and the record type of the residue's
// atoms; atoms present are never moved. Returns the names of the atoms
// added (empty when nothing was missing or the base cannot be placed, and
// for any other parent).
std::vector<std::string> rebuildBase(ModelResidue& residue, char parent);

// Completes the sugar-phosphate backbone of a nucleotide (P, OP1, OP2, O5',
// C5', C4', O4', C3', O3', C2', O2', C1') from a standard A-form
// nucleotide: standard bond lengths and valence angles, a C3'-endo ribose
// and the A-form torsions (alpha -68, beta 178, gamma 54, delta 82
// degrees), superposed on the backbone atoms present. Needs three of them
// (phosphate oxygens OP1/OP2 not counted, their place being the least
// certain) that do not lie on one line; the base is left to rebuildBase().
// Added atoms as in rebuildBase(); atoms present are never moved. Returns
// the names of the atoms added.
std::vector<std::string> rebuildSugarPhosphate(ModelResidue& residue);

// The point d with |c d| = bond, the angle b-c-d and the torsion a-b-c-d
// (radians, IUPAC sign, as Point3D::torsionalAngle): the placement of an
// atom from three bonded predecessors. False when a, b and c are collinear
// (or b and c coincide).
bool placeAtom(const Point3D& a, const Point3D& b, const Point3D& c, double bond, double angle,
               double torsion, Point3D* d);

// The glycosidic N of a ribose C1' with ring neighbours o4 (O4') and c2 (C2'):
// bond Å from C1' at the valence angles O4'-C1'-N and
// C2'-C1'-N. The two angles leave two places, mirror images through the
// plane O4'-C1'-C2'; the base of a D-ribonucleotide is on the beta face,
// where C1' has the R configuration: with the substituents in their
// priority order O4' > N > C2', the N lies on the side of
// (O4' - C1') x (C2' - C1'), as it does in every nucleotide of the RNA
// structures measured. False when O4', C1' and C2' are collinear.
bool placeGlycosidicN(const Point3D& c1, const Point3D& o4, const Point3D& c2, double bond, Point3D* n);

// One atom of the standard geometry of a nucleotide part, in the part's own
// frame (Å).
struct StandardNucleotideAtom {
  std::string name;  // "C1'", "N9", "OP1"
  std::string element;
  Point3D position;
};

// The standard base of parent 'A', 'C', 'G' or 'U' that rebuildBase()
// superposes: C1' first, the glycosidic N second, then every base heavy
// atom. Empty for any other parent.
std::vector<StandardNucleotideAtom> standardBaseAtoms(char parent);

// The standard A-form backbone of rebuildSugarPhosphate(): P, OP1, OP2,
// O5', C5', C4', O4', C3', O3', C2', O2', C1' in that order.
std::vector<StandardNucleotideAtom> standardBackboneAtoms();

#endif
