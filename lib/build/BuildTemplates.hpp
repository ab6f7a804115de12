#ifndef QUILLON_BUILDTEMPLATES_HPP
#define QUILLON_BUILDTEMPLATES_HPP

// The geometry the start-model builder puts together: the A-form step and
// pair of a stem, the mean backbone bonds and hairpin loop fragments, all
// derived from experimental structures (Quillonp_build --derive-template and
// --derive-fragments) and read from the data directory (build/).

#include <array>
#include <string>
#include <vector>

#include "core/Point3D.hpp"
#include "forcefield/DataDir.hpp"

// Bead order of a coarse-grained nucleotide.
enum BeadIndex { BEAD_P = 0, BEAD_C4 = 1, BEAD_N = 2, BEAD_C2 = 3, BEAD_C4C6 = 4, N_BEADS = 5 };

// The five beads of one nucleotide (Å), in BeadIndex order.
using NucleotideBeads = std::array<Point3D, N_BEADS>;

// Base type of a letter: 0 A, 1 C, 2 G, 3 U; -1 for any other character.
int buildBaseType(char letter);

// Geometry of an ideal A-form stem, averaged over stacked canonical base pairs
// of experimental structures.
//
// A base pair (a, b), a on the strand read 5'->3' with the stack, has a frame:
// origin o = (C4'(a) + C4'(b)) / 2, x = norm(C4'(b) - C4'(a)), y = the part of
// (MB(a) + MB(b)) / 2 - o orthogonal to x, normalised, z = x cross y.
struct AFormTemplate {
  // The next pair's frame in this pair's frame: rows of the rotation, and the
  // shift of the origin (Å).
  Point3D stepRotation[3];
  Point3D stepShift;
  // Bead positions (Å) in the pair frame by side (0: strand a, 1: strand b) and base type (A C G U).
  Point3D sideBeads[2][4][N_BEADS];
  // Glycosidic N, C2, C4/C6 in a nucleotide's own local frame (Å), by base type.
  Point3D localBase[4][3];
  int numberOfSteps = 0;

  // The helix axis that repeating the step draws (the screw axis of the
  // step), the same line in every pair frame: a point on it (Å) and its unit
  // direction along the stack. Set by setHelixAxis() from the step.
  Point3D axisPoint;
  Point3D axisDirection;
  void setHelixAxis();
};

// A hairpin loop fragment: the medoid of the derived loops of one length,
// its beads in the frame of the closing pair (the A-form template's pair
// frame, the closing pair's 5' nucleotide on side 0).
struct HairpinFragment {
  std::string sequence;                // the loop's bases in the structure it comes from
  int instances = 0;                   // loops of this length the medoid was chosen among
  double weight = 0.0;                 // their summed chain weights
  std::string source;                  // file, chain and residue number of the first loop nucleotide
  std::vector<NucleotideBeads> beads;  // per loop nucleotide, 5' to 3'

  int length() const { return (int)beads.size(); }
};

// Backbone bonds and loop fragments.
struct LoopTemplate {
  // Mean distances along linked nucleotides (Å): P(i)-C4'(i) and C4'(i)-P(i+1).
  double bondPC = 3.86;
  double bondCP = 3.78;
  // Mean angles along linked nucleotides (degrees): P(i)-C4'(i)-P(i+1) and
  // C4'(i)-P(i+1)-C4'(i+1).
  double anglePCP = 103.7;
  double angleCPC = 106.1;
  std::vector<HairpinFragment> hairpins;  // at most one per length

  // The fragment of a loop length, or null.
  const HairpinFragment* hairpin(int length) const;
};

struct BuildTemplates {
  AFormTemplate aform;
  LoopTemplate loops;
};

// Files of the templates relative to the data directory.
extern const char* const kAFormTemplateFile;  // "build/aform.template"
extern const char* const kLoopTemplateFile;   // "build/loops.template"

// Reads both templates from the data directory.
BuildTemplates loadBuildTemplates(const DataDir& data);

// Readers and writers of the template files (deterministic text); errors name
// the file and the line.
AFormTemplate readAFormTemplate(const std::string& path);
void writeAFormTemplate(const std::string& path, const AFormTemplate& t, const std::string& origin);
LoopTemplate readLoopTemplate(const std::string& path);
void writeLoopTemplate(const std::string& path, const LoopTemplate& t, const std::string& origin);

#endif
