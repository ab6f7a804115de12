// The Monte Carlo move of the protein part: two consecutive C-alphas
// displaced and their C-alpha distances restored.
#include "moves/ProteinMoves.hpp"

#include <cmath>

#include "core/Error.hpp"

namespace {

// Ideal C-alpha to C-alpha distance restored after every move, Å.
constexpr double CA_CA_DISTANCE = 3.8;

}  // namespace

// The first draw of rng is discarded, so the residue index always comes from the second draw. a =
// floor((n - 1) u), where n counts residues with dummies; for example n = 10 and u = 0.99 give 8,
// which is n - 2, the largest a that twoAtomsMove accepts.
Range moveChain(ProteinStructure& protein, double kT, Rng48& rng, Rng48& sideChoice) {
  rng.uniform();  // kind of move: the two-residue move is the only one
  double u = rng.uniform();
  int a = (int)std::floor((double)(protein.numberOfResidues_with_dummies - 1) * u);
  return twoAtomsMove(protein, a, kT, rng, sideChoice);
}

Range twoAtomsMove(ProteinStructure& protein, int a, double kT, Rng48& rng, Rng48& sideChoice) {
  // An a outside 0 to n - 2 is reported and then passed to fatal.
  if (a < 0 || a > protein.numberOfResidues_with_dummies - 2) {
    report(
        "argument of function struct Range ProteinStructure::twoAtomsMove(int) exceeds table of residues\n");
    fatal("eligible range is 0:%d, but argument is %d\n", protein.numberOfResidues_with_dummies - 2, a);
  }
  Range range;
  AAResidue* A = &protein.residues[a];
  AAResidue* N = A->next;
  AAResidue* P = A->prev;
  AAResidue* NN = A->nextNext;
  if (!N) return range;  // a trailing dummy: no move

  // Both displacements are drawn before the frozen flags are read, so rng advances by the same two
  // draws whether or not an atom is frozen.
  Point3D dispA = rng.inBall(0.5) * kT;
  Point3D dispN = rng.inBall(0.5) * kT;
  Point3D& ca = A->atomCA.coords;
  Point3D& cn = N->atomCA.coords;
  const bool freeA = !A->atomCA.fixed;
  const bool freeN = !N->atomCA.fixed;
  if (freeA) ca = ca + dispA;
  if (freeN) cn = cn + dispN;

  if (P && NN) {
    const Point3D& cp = P->atomCA.coords;
    const Point3D& cnn = NN->atomCA.coords;
    if (freeA && freeN) {
      // 11.4 is 3 × 3.8. When P and NN are farther apart than that, three 3.8 Å links cannot join
      // them, so restoration is skipped and the displaced positions are kept.
      if (cp.distance(cnn) < 11.4) {  // three C-alpha spacings
        // Each round resets A–N, then A–P, then N–NN. The loop stops once A–N is within 0.025 of
        // 3.8 Å; after 100 rounds the last positions stand.
        for (int it = 0; it < 100; ++it) {
          ca.change_distance_symmetric(cn, CA_CA_DISTANCE);
          ca.change_distance_asymmetric(cp, CA_CA_DISTANCE);
          cn.change_distance_asymmetric(cnn, CA_CA_DISTANCE);
          double d = ca.distance(cn);
          if (d > 3.775 && d < 3.825) break;
        }
      }
    } else if (freeA) {
      if (sideChoice.uniform() < 0.5) {
        ca.change_distance_asymmetric(cp, CA_CA_DISTANCE);
        ca.change_distance_asymmetric(cn, CA_CA_DISTANCE);
      } else {
        ca.change_distance_asymmetric(cn, CA_CA_DISTANCE);
        ca.change_distance_asymmetric(cp, CA_CA_DISTANCE);
      }
    } else if (freeN) {
      if (sideChoice.uniform() < 0.5) {
        cn.change_distance_asymmetric(ca, CA_CA_DISTANCE);
        cn.change_distance_asymmetric(cnn, CA_CA_DISTANCE);
      } else {
        cn.change_distance_asymmetric(cnn, CA_CA_DISTANCE);
        cn.change_distance_asymmetric(ca, CA_CA_DISTANCE);
      }
    }
  } else if (P) {
    if (freeN) {
      if (freeA) ca.change_distance_asymmetric(P->atomCA.coords, CA_CA_DISTANCE);
      cn.change_distance_asymmetric(ca, CA_CA_DISTANCE);
    }
  } else if (freeA) {
    if (freeN) {
      cn.change_distance_asymmetric(NN->atomCA.coords, CA_CA_DISTANCE);
      ca.change_distance_asymmetric(cn, CA_CA_DISTANCE);
    } else {
      ca.change_distance_asymmetric(cn, CA_CA_DISTANCE);
    }
  }

  // first and last reach up to two residues past the moved ones, as far as neighbours exist. For a
  // = 5 with every neighbour present: first 2, firstMoved 4, lastMoved 7, last 9.
  range.spare = 1;
  if (P) {
    range.firstMoved = a - 1;
    const AAResidue& before = protein.residues[a - 1];
    range.first = before.prevPrev ? a - 3 : (before.prev ? a - 2 : a - 1);
  } else {
    range.firstMoved = range.first = a;
  }
  if (P && !NN) {
    range.lastMoved = range.last = a + 1;
  } else {
    range.lastMoved = a + 2;
    const AAResidue& after = protein.residues[a + 2];
    range.last = after.nextNext ? a + 4 : (after.next ? a + 3 : a + 2);
  }
  for (int j = range.firstMoved; j <= range.lastMoved; ++j) protein.residues[j].reCalc();
  return range;
}
