#ifndef QUILLON_RNAPAIRTERMS_HPP
#define QUILLON_RNAPAIRTERMS_HPP

// The pair terms of the RNA part: base-base interactions, and the excluded
// volume with the base-backbone grids. The excluded-volume pass over the near
// pairs of a move (RNAStructure::visitPairsOfMove) records the bases in
// contact that the base-base term then visits.

#include <cmath>
#include <cstdint>
#include <vector>

#include "energy/EnergyTerm.hpp"
#include "energy/KeptPairs.hpp"
#include "forcefield/ForceField.hpp"
#include "state/RNAStructure.hpp"

// Soft, linearly ramped repulsion between two atoms: maxPenalty inside the
// hard core (ratio x contact distance), 0 at or beyond the contact distance.
class PairWiseEXVolume {
 public:
  PairWiseEXVolume() = default;
  PairWiseEXVolume(double d0, double inp_hard_core_ratio, double maxPenalty);

  // Energy (kT) at a squared distance r2 (Å^2).
  double getEnergyValueFromSqrDist(double r2) const {
    if (r2 > contactDistanceSqr) return 0.0;
    if (r2 < hardCoreDistanceSqr) return maxPenalty;
    return maxPenalty * (contactDistance - std::sqrt(r2)) / rampWidth;
  }

  double contactDistance = 0.0;      // d0, Å
  double hardCoreDistance = 0.0;     // ratio * d0, Å
  double rampWidth = 0.0;            // d0 - hard core, Å
  double contactDistanceSqr = 0.0;   // Å^2
  double hardCoreDistanceSqr = 0.0;  // Å^2
  double maxPenalty = 0.0;           // kT
};

// The base-base energy: for every pair of bases, each base's grid of the
// partner's middle point (below the height limit), weighted by how parallel
// the base planes are, plus the base excluded-volume grid at close range.
// A move changes the pairs in contact that the excluded-volume pass of the
// move recorded.
class BaseBaseTerm : public EnergyTerm {
 public:
  BaseBaseTerm(RNAStructure& rna);

  void computeTotal() override;
  void computeChange(const Move& move) override;
  void accept() override;
  void reject() override;
  void report() const override;
  void forgetKeptValues() override { kept_.clear(); }

  // Decides, from the base-base grids the nucleotides point to, how far apart
  // two bases can be and still have base-base energy (reach()); done at
  // construction and again whenever the grids change. A move updates only
  // the pairs that the pair search visits (base centres within the contact
  // gate, nitrogens within the near-pair gate), so a grid with energy beyond
  // them (or outside its cells) would let the running energy drift from the
  // full sum: such a grid is refused with its name and the distance.
  void decideReach();
  // Largest base-base distance (MB to MB, Å) at which a pair of bases can
  // have non-zero energy.
  double reach() const { return reach_; }

  // The energy of the pair (i, l), both directions, on one state.
  template <bool Old>
  double pairEnergy(int i, int l) const;
  // The pairs of consecutive nucleotides of every chain (the report's short
  // stacking), current state.
  double shortStackingEnergy() const;

 private:
  // The energy of each pair of bases within reach on the accepted state,
  // kept per record so that a move's side before is read instead of
  // recomputed: the same numbers, summed in the same order, so the running
  // energy stays bit for bit what it was. computeTotal fills it from the
  // full pass; an accepted move replaces the pairs of the records it moved
  // with the values of its side after. A pair missing from a full list is
  // computed again.
  static constexpr int kKeptPartners = 64;
  // Pairs of a move's side after kept for its acceptance (as many as the
  // contact lists reserve); a move with more keeps only these.
  static constexpr int kPendingPairs = 2048;
  // Whether the record's trial base is its accepted one (what a pair's
  // value reads).
  static bool isSettled(const Nucleotide_Base3Atoms& n);
  // Keeps value under both records of the pair (i, l).
  void keepPair(int i, int l, double value);
  // The accepted value of the pair (i, l): kept, exactly zero beyond reach,
  // or computed.
  double acceptedPairEnergy(int i, int l) const;

  RNAStructure& rna_;
  double reach_ = -1.0;
  std::vector<char> settled_;  // per record, scratch of computeTotal
  KeptPairs<double> kept_;
};

// The excluded volume: soft repulsions between the backbone and base beads of
// nucleotides whose nitrogens are closer than 15 Å, and, beyond the nearest
// neighbour, the base-C4' and base-P grids, a C4'-C4' attraction and the
// backbone repulsions.
class ExcludedVolumeTerm : public EnergyTerm {
 public:
  // Ten potentials between backbone and base beads, then one between the
  // base beads of the two nucleotides.
  static constexpr int BASE_BEAD_POTENTIAL = 10;
  static constexpr int N_EXVOLUME_POTENTIALS = 11;

  explicit ExcludedVolumeTerm(RNAStructure& rna);

  // Its pass records the contacts that the base-base term reads.
  int evaluationStage() const override { return 0; }

  void computeTotal() override;
  void computeChange(const Move& move) override;
  void accept() override;
  void reject() override;
  void report() const override;
  void forgetKeptValues() override;

  // Adds to sum, one potential after the other, the energy of the near pair
  // (i, l) whose nitrogens are q Å^2 apart, on one state; nothing beyond the
  // energy gate of 15 Å.
  template <bool Old>
  void addPairEnergy(int i, int l, double q, double& sum) const;

  PairWiseEXVolume exVolumePotentials[N_EXVOLUME_POTENTIALS];

  // A pair's energy is added to the sum as up to 28 components one after the
  // other, not as one number, so a kept value must keep them: the non-zero
  // components in the order of the pair's visit, and which ones they are.
  static constexpr int kComponents = 28;
  static constexpr int kCachedComponents = 3;
  struct Components {
    uint32_t mask = 0;  // bit k: component k is non-zero
    int count = 0;      // non-zero components (only the first few are kept)
    double value[kCachedComponents];
  };

 private:
  // The components of each near pair on the accepted state, kept per record
  // (in the order that record's visits add them) so that a move's side before
  // and the full pass at the start of an iteration add them again instead of
  // computing them: the same numbers in the same order, so the running energy
  // stays bit for bit what it was. A pair with more non-zero components than
  // are kept, or left out of a full list, is computed when asked for.
  static constexpr int kKeptPartners = 48;
  static constexpr int kPendingPairs = 2048;  // as the base-base term
  static bool isSettled(const Nucleotide_Base3Atoms& n);
  static void replay(const Components& c, double& sum);
  // Whether c holds every non-zero component of its pair; a pair with more
  // is kept in the lists without them, and computed when asked for.
  static bool replayable(const Components& c);
  // Adds the kept pairs of records first .. last to sum in the order of
  // KeptPairs::forEachPairOf, each replayed or, when its components were too
  // many to keep, computed on one state.
  template <bool Old>
  void addKeptPairs(int first, int last, double& sum) const;
  // Keeps the components c of the pair (i, l) under both records, each in the
  // order its visits add them (when both lists have room).
  void keepPair(int i, int l, const Components& c);

  RNAStructure& rna_;
  KeptPairs<Components> kept_;
};

// Beads of different nucleotides closer than a contact distance: weight x
// (distance - d)^2 for each of the 25 pairs of beads (P, C4', N, C2, C4/C6)
// of every near pair of nucleotides. The statistical excluded volume is
// capped, so restraints and the limiting sphere can push bases through one
// another; this term, added on request (BEAD_CLASH_WEIGHT), keeps them apart.
// It visits the pairs whose nitrogens are nearer than the pair search's gate
// (17 Å): beads of two nucleotides farther apart than that are more than 3 Å
// apart as long as no bead strays more than 7 Å from its own nitrogen.
class BeadClashTerm : public EnergyTerm {
 public:
  BeadClashTerm(RNAStructure& rna, double distance, double weight);

  void computeTotal() override;
  void computeChange(const Move& move) override;
  void accept() override;
  void reject() override;
  void report() const override;
  bool isRestraint() const override { return true; }
  void forgetKeptValues() override { kept_.clear(); }

  // The energy of the pair (i, l) on one state, its bead pairs taken with
  // i's beads first.
  template <bool Old>
  double pairEnergy(int i, int l) const;
  // The smallest distance between beads of different near nucleotides,
  // current state (Å); infinity without a near pair.
  double closestBeads() const;

 private:
  // The pairs whose energy is not zero on the accepted state (beads closer
  // than the distance: few), each kept under both records with the value as
  // that record's visits compute it. Complete lists stand for the search of
  // a move's side before and of the full pass: every other pair adds +0,
  // which leaves a sum of such terms as it is.
  static constexpr int kKeptPartners = 16;
  static constexpr int kPendingPairs = 2048;
  static bool isSettled(const Nucleotide_Base3Atoms& n);
  void keepPair(int i, int l, double value) { kept_.add(i, l, value, pairEnergy<false>(l, i)); }

  RNAStructure& rna_;
  double distance_, distanceSqr_, weight_;
  KeptPairs<double> kept_;
};

// Corrections of the statistical potentials between two nucleotides that are
// no sequence neighbours and whose nitrogens are nearer than 15 Å: weight x
// (profile of C4'-C4' + profile of P-P + profile of the closest two base
// beads, N, C2, C4/C6 + for each of the two bases, the profiles of the other
// nucleotide's C4' and P by in-plane distance and height in the base's
// frame), each profile zero beyond its range. The profiles (PairProfiles)
// make runs at kT 1 sample these distances and positions as the structures
// show them; added on request (PROFILE_CORRECTION_WEIGHT).
class ProfileCorrectionTerm : public EnergyTerm {
 public:
  ProfileCorrectionTerm(RNAStructure& rna, const PairProfiles& profiles, double weight);

  void computeTotal() override;
  void computeChange(const Move& move) override;
  void report() const override;

  // The energy of the pair (i, l), q its squared nitrogen distance, on one
  // state.
  template <bool Old>
  double pairEnergy(int i, int l, double q) const;

 private:
  RNAStructure& rna_;
  const PairProfiles& profiles_;
  double weight_;
};

#endif
