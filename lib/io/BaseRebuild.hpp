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

#endif
