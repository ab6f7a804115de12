// The RNA part of a system: chain layout, construction from a PDB file, the
// Monte Carlo moves and the accept/reject bookkeeping. The energy members are
// in RNAStructure_energy.cpp.
#include "system/RNAStructure.hpp"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "core/Error.hpp"
#include "core/functions.hpp"

namespace {

// Contact distances (Å) of the ten excluded-volume potentials, in the order
// the excluded-volume term indexes them.
const double v_exVolumeContactDistances[RNAStructure::N_EXVOLUME_POTENTIALS] = {3.4, 3.5, 3.7, 4.4, 3.4,
                                                                                5.0, 3.0, 3.0, 3.0, 3.0};
// The same hard-core ratio and maximum penalty go to all ten potentials; only the contact distance
// differs between them.
const double kExVolumeHardCoreRatio = 0.7;
const double kExVolumeMaxPenalty = 6.0;  // kT

// Directory of the conformer files, then one file per base type (A, C, G, U),
// ended by an empty entry.
const char* const conformers_names_list[] = {"./data/rna/",  "A_conformers", "C_conformers",
                                             "G_conformers", "U_conformers", ""};

// Masking with 2^48 - 1 keeps the state modulo 2^48, so the generator is a 48-bit linear
// congruential one: state = (state * multiplier + 11) mod 2^48.
const uint64_t kRandMask = (uint64_t(1) << 48) - 1;
const uint64_t kRandMultiplier = 0x5DEECE66DULL;  // 25214903917
const uint64_t kRandIncrement = 11;
// The state is always below 2^48, so scaling by 2^-48 puts myRand in [0, 1) and never returns 1.
const double kRandScale = 1.0 / 281474976710656.0;  // 2^-48

// Move geometry (Å).
const double kDisplacementRadius = 0.9;           // times the temperature
const double kMinBondPC = 3.3, kMaxBondPC = 4.0;  // P-C4' within a nucleotide
const double kMinBondCP = 3.0, kMaxBondCP = 4.0;  // C4'-P between nucleotides
const double kSpanLimit = 11.0;
const double kBondTolerance = 0.002;
const int kMaxRestorationRounds = 100;
const int kMaxFragmentPicks = 100;
const int kMinFragmentLength = 2, kMaxFragmentLength = 40;

// x < a gives a; otherwise min(b, x).
double clampTo(double x, double a, double b) {
  // A value below a returns a even when a > b; for example clampTo(4.3, 3.3, 4.0) gives 4.0 and
  // clampTo(3.1, 3.3, 4.0) gives 3.3.
  if (x < a) return a;
  return x < b ? x : b;
}

// Divides by the length, so callers need a vector of non-zero length.
Point3D normalised(const Point3D& v) { return v / v.length(); }

// Bisector direction of three consecutive backbone atoms A, B, C.
Point3D referenceDirection(const Point3D& a, const Point3D& b, const Point3D& c) {
  // Equals minus the sum of the unit vectors from B to A and from B to C, so it lies along the
  // bisector of the angle at B and points away from A and C.
  return normalised(normalised(b - a) - normalised(c - b));
}

// A refused move: nothing changed.
Range refusedMove() {
  // A refused move has first, last and spare set to -1; moveChain tests first >= 0 before marking
  // anything, and firstMoved and lastMoved keep their Range defaults.
  Range r;
  r.first = r.last = r.spare = -1;
  return r;
}

}  // namespace

// --- construction -------------------------------------------------------------

RNAStructure::RNAStructure() : bestEnergy(DBL_MAX) {
  // The three fractions add to 0.99; chooseLocalMoves gives the remaining 0.01 to the fragment
  // move.
  fractionOfOneAtomMoves = 0.45;
  fractionOfTwoAtomsMoves = 0.44;
  fractionOfNitrogenAtomMoves = 0.1;
  for (int i = 0; i < N_EXVOLUME_POTENTIALS; ++i)
    exVolumePotentials[i] =
        PairWiseEXVolume(v_exVolumeContactDistances[i], kExVolumeHardCoreRatio, kExVolumeMaxPenalty);
  // Null entries let the destructor and readHistograms delete every library slot without checking
  // whether it was loaded.
  for (auto& library : conformerLibraries) library = nullptr;
  report("class RNAStructure: Quillon3 flag is set\n");
}

RNAStructure::~RNAStructure() {
  // Deleting a null pointer does nothing, so a structure whose tables were never allocated is
  // still destroyed without harm.
  delete[] changedSinceBest;
  delete[] isChangedSinceBest;
  delete[] neighbourCandidates;
  delete[] basesInContactAfter;
  delete[] basesInContactBefore;
  delete[] atoms;
  delete[] backbone;
  delete[] nucleotides;
  delete[] chains;
  delete baseBaseHistograms;
  delete ellipsoids;
  for (auto* library : conformerLibraries) delete library;
}

void RNAStructure::setSeed(int64_t s) {
  // The seed is kept because readHistograms seeds every conformer library from it, so setSeed has
  // to come before createFromPDB; for example s = 1 gives the state 65536 + 0x330E = 0x1330E.
  seed = s;
  // The srand48 rule: only the low 32 bits of the seed reach the 48-bit state.
  myRandState = ((uint64_t)s * 65536u + 0x330Eu) & kRandMask;
}

double RNAStructure::myRand() {
  myRandState = (myRandState * kRandMultiplier + kRandIncrement) & kRandMask;
  return (double)myRandState * kRandScale;
}

// Returns an index in [0, numberOfNucleotides_with_dummies - 1] that includes dummies; each caller
// either skips dummies or handles them. For example, with 9 slots, u = 0.999 gives index 8.
int RNAStructure::randomIndex() { return (int)(myRand() * numberOfNucleotides_with_dummies); }

Point3D RNAStructure::getVector(double r) {
  // Rejection sampling: a point uniform in the cube [-r, r]^3 is kept only when it lies inside the
  // ball of radius r, a point on the sphere included. About pi/6, or 52%, of the draws are kept.
  for (;;) {
    double u1 = myRand();
    double u2 = myRand();
    double u3 = myRand();
    Point3D v((2.0 * u1 - 1.0) * r, (2.0 * u2 - 1.0) * r, (2.0 * u3 - 1.0) * r);
    if (!(v.length() > r)) return v;
  }
}

void RNAStructure::allocateTables() {
  if (numberOfNucleotides <= 0)
    fatal(
        "error in void RNAStructure::allocateTables(): numberOfNucleotides has to be initialized "
        "before calling this function\n");
  if (numberOfNucleotides_with_dummies <= 0)
    fatal(
        "error in void RNAStructure::allocateTables(): numberOfNucleotides_with_dummies has to be "
        "initialized before calling this function\n");
  // Nucleotides are sized with a slot for each dummy, while backbone (two atoms each) and atoms
  // (five each) hold only real nucleotides.
  nucleotides = new (std::nothrow) Nucleotide_Base3Atoms[numberOfNucleotides_with_dummies];
  if (nucleotides == nullptr)
    fatal(" Error in allocating memory for nucleotides in RNAStructure::allocateTables()\n");
  const size_t n = (size_t)numberOfNucleotides;
  backbone = new (std::nothrow) Atom*[2 * n];
  if (backbone == nullptr)
    fatal(" Error in allocating memory for backbone in RNAStructure::allocateTables()\n");
  atoms = new (std::nothrow) Atom*[5 * n];
  if (atoms == nullptr) fatal(" Error in allocating memory for atoms in RNAStructure::allocateTables()\n");
  // A table never holds the same pair twice, and the pairs of bases in
  // contact grow with the number of nucleotides, not with its square.
  const size_t nPairs = n * (n - 1) / 2;
  // The packing bound is the smaller one once n is large; with n = 3, nPairs is 3, and the table
  // takes the lesser of 3 and the packing bound.
  const size_t byPacking = (size_t)CONTACTS_PER_NUCLEOTIDE * n;
  const size_t entries = nPairs < byPacking ? nPairs : byPacking;
  // At least one entry, so a single nucleotide (nPairs = 0) still gets non-empty tables.
  contactsCapacity = (int)(entries > 0 ? entries : 1);
  basesInContactBefore = new (std::nothrow) BasesInContact[contactsCapacity];
  if (basesInContactBefore == nullptr)
    fatal(" Error in allocating memory for basesInContactBefore in RNAStructure::allocateTables()\n");
  basesInContactAfter = new (std::nothrow) BasesInContact[contactsCapacity];
  if (basesInContactAfter == nullptr)
    fatal(" Error in allocating memory for basesInContactAfter in RNAStructure::allocateTables()\n");
  acceptedNitrogenGrid.allocate(numberOfNucleotides_with_dummies, NEIGHBOUR_CELL_SIZE);
  // Until the accepted grid is marked valid, confirmMove does not update it.
  acceptedNitrogenGridValid = false;
  scratchGrid.allocate(numberOfNucleotides_with_dummies, NEIGHBOUR_CELL_SIZE);
  neighbourCandidates = new (std::nothrow) int[numberOfNucleotides_with_dummies];
  if (neighbourCandidates == nullptr)
    fatal(" Error in allocating memory for neighbour candidates in RNAStructure::allocateTables()\n");
  changedSinceBest = new (std::nothrow) int[numberOfNucleotides_with_dummies];
  // The trailing () zero-fills the flags, so no nucleotide starts as listed. changedSinceBest is
  // read only up to numberOfChangedSinceBest, so it needs no initial values.
  isChangedSinceBest = new (std::nothrow) unsigned char[numberOfNucleotides_with_dummies]();
  if (changedSinceBest == nullptr || isChangedSinceBest == nullptr)
    fatal(" Error in allocating memory for the changed-nucleotide list in RNAStructure::allocateTables()\n");
  // With this flag set, the first saveBestStructure copies every nucleotide, and
  // markChangedSinceBest records nothing until that save clears the flag.
  everythingChangedSinceBest = true;
  numberOfChangedSinceBest = 0;
}

void RNAStructure::growContactTables(int needed) {
  // Capacity at least doubles. With a capacity of 300, needing 400 gives 600 and needing 700 gives
  // 700. Going past INT32_MAX is fatal.
  size_t capacity = 2 * (size_t)contactsCapacity;
  if (capacity < (size_t)needed) capacity = (size_t)needed;
  if (capacity > (size_t)INT32_MAX) fatal("RNAStructure::growContactTables(int): %d contacts\n", needed);
  BasesInContact* before = new (std::nothrow) BasesInContact[capacity];
  BasesInContact* after = new (std::nothrow) BasesInContact[capacity];
  if (before == nullptr || after == nullptr)
    fatal(" Error in allocating memory for the contact tables in RNAStructure::growContactTables(int)\n");
  // Both old tables are copied entry for entry, so existing contacts keep their indices in the
  // larger tables.
  memcpy(before, basesInContactBefore, (size_t)contactsCapacity * sizeof(BasesInContact));
  memcpy(after, basesInContactAfter, (size_t)contactsCapacity * sizeof(BasesInContact));
  delete[] basesInContactBefore;
  delete[] basesInContactAfter;
  basesInContactBefore = before;
  basesInContactAfter = after;
  contactsCapacity = (int)capacity;
}

// Five atoms per real nucleotide, with dummies excluded, which matches the size of the atoms
// table.
int RNAStructure::calcNumberOfAtoms() const { return 5 * numberOfNucleotides; }

Nucleotide_Base3Atoms* RNAStructure::get_chainBegin_ptr(int chainIndex) {
  if (chainIndex < 0 || chainIndex >= numberOfChains)
    fatal(
        "Nucleotide_Base3Atoms* RNAStructure::get_chainBegin_ptr(int chainIndex): chainIndex out of "
        "the chains table: %d, but should be in range %d:%d\n",
        chainIndex, 0, numberOfChains - 1);
  return &nucleotides[chains[chainIndex].first];
}

int RNAStructure::get_chainAtoms_ptrs(Atom** atoms_ptrs, int chainIndex) {
  if (chainIndex < 0 || chainIndex >= numberOfChains)
    fatal(
        "int RNAStructure::get_chainAtoms_ptrs(Atom **atoms_ptrs, int chainIndex): chainIndex out of "
        "the chains table: %d, but should be in range %d:%d\n",
        chainIndex, 0, numberOfChains - 1);
  int written = 0;
  // Runs from the chain's first to its last real nucleotide, so the dummy's atoms are not written;
  // the caller's buffer must hold all the atoms of the chain.
  for (int k = chains[chainIndex].first; k <= chains[chainIndex].last; ++k)
    written += nucleotides[k].getAllAtomsPtrs(atoms_ptrs + written);
  return written;
}

void RNAStructure::createFromPDB(T_read_pdb* reader, int atomsConstraintsFlag, int* chainIndices, int count) {
  // An empty or null chain list leaves the structure untouched and unallocated.
  if (count == 0 || chainIndices == nullptr) return;

  numberOfChains = count;
  numberOfNucleotides = 0;
  for (int i = 0; i < count; ++i) numberOfNucleotides += reader->get_n_residues_in_chain(chainIndices[i]);

  chains = new (std::nothrow) Range[count];
  if (chains == nullptr) fatal(" Error in allocating memory for chains\n");

  report("\nRNA chains:\n");
  // Each chain is followed by one dummy slot. For example, chains of 3 and 4 nucleotides give
  // chain 0 the range 0..2 with its dummy at 3, and chain 1 the range 4..7 with its dummy at 8,
  // for 2 + 7 = 9 slots.
  int start = 0;
  for (int i = 0; i < count; ++i) {
    int n = reader->get_n_residues_in_chain(chainIndices[i]);
    chains[i].first = start;
    chains[i].last = start + n - 1;
    start += n + 1;  // one slot for the chain's dummy
    report("chain %c contains %d nucleotides\n", reader->get_chain_id(chainIndices[i]), n);
  }
  report("\n");

  numberOfNucleotides_with_dummies = numberOfChains + numberOfNucleotides;
  allocateTables();

  // Atoms, counting every missing atom, unknown residue and short chain, so
  // that all faults of the file are listed before the run stops.
  int errors = 0;
  for (int i = 0; i < count; ++i) {
    reader->select_chain_for_reading(chainIndices[i]);
    int n = chains[i].last - chains[i].first + 1;
    for (int r = 0; r < n; ++r) {
      Nucleotide_Base3Atoms& nuc = nucleotides[chains[i].first + r];
      // The C4' atom may be named with either a prime or an asterisk; the pattern passes both
      // names.
      bool hasP = reader->get_atom_from_selected_chain(&nuc.atomP, r, "P") > 0;
      bool hasC4 = reader->get_atom_from_selected_chain(&nuc.atomC4, r, "C4'|C4*") > 0;
      if (!hasP) ++errors;
      if (!hasC4) ++errors;
      // A nucleotide without P or C4' gets no base atoms read; its errors are already counted, so
      // the run will stop before that nucleotide is used.
      if (!hasP || !hasC4) {
        report("skipping initialization of current nucleotide due to error\n");
        continue;
      }

      char resName[sizeof(nuc.atomC4.resName)];
      del_spaces(resName, nuc.atomC4.resName);
      const char* nitrogenName = nullptr;
      // Base type comes from the C4' residue name, with or without an r prefix: 0 for A, 1 for C,
      // 2 for G and 3 for U. Purines take N9 and pyrimidines take N1.
      if (!strcmp(resName, "A") || !strcmp(resName, "rA")) {
        nuc.baseType = 0;
        nitrogenName = "N9";
      } else if (!strcmp(resName, "C") || !strcmp(resName, "rC")) {
        nuc.baseType = 1;
        nitrogenName = "N1";
      } else if (!strcmp(resName, "G") || !strcmp(resName, "rG")) {
        nuc.baseType = 2;
        nitrogenName = "N9";
      } else if (!strcmp(resName, "U") || !strcmp(resName, "rU")) {
        nuc.baseType = 3;
        nitrogenName = "N1";
      } else {
        // An unknown residue keeps its previous baseType and has no nitrogen name, so hasN is
        // false and the error is counted below.
        report("unrecognized type of nucleotide, name: %s\n", resName);
        report("nucleotide not initiated\n");
      }
      bool hasN = nitrogenName != nullptr &&
                  reader->get_atom_from_selected_chain(&nuc.atomNitrogen, r, nitrogenName) > 0;
      bool hasC2 = reader->get_atom_from_selected_chain(&nuc.atomC2, r, "C2") > 0;
      // Types 1 and 3 (C and U) read C4 as the fourth base atom, and all other types read C6.
      const char* fourthName = (nuc.baseType == 1 || nuc.baseType == 3) ? "C4" : "C6";
      bool hasC4C6 = reader->get_atom_from_selected_chain(&nuc.atomC4C6, r, fourthName) > 0;

      // The MB atom only takes its name, chain and residue number from C4' here; no coordinates
      // are set for it at this point.
      strcpy(nuc.atomMB.name, "MB");
      nuc.atomMB.chainId = nuc.atomC4.chainId;
      nuc.atomMB.resSeq = nuc.atomC4.resSeq;

      if (!hasN || !hasC2 || !hasC4C6) ++errors;
    }
  }

  // Neighbour links: first has no prev, the dummy has no next.
  for (int i = 0; i < numberOfChains; ++i) {
    // The dummy is linked as the last member of its chain, and nothing links one chain to the
    // next, so prev and next walks never cross a chain boundary.
    const int first = chains[i].first, dummy = chains[i].last + 1;
    for (int k = first; k <= dummy; ++k) {
      nucleotides[k].prev = (k == first) ? nullptr : &nucleotides[k - 1];
      nucleotides[k].next = (k == dummy) ? nullptr : &nucleotides[k + 1];
    }
  }

  // g counts only real nucleotides, so backbone and atoms stay dense across chains: backbone[2g]
  // is the P and backbone[2g + 1] is the C4' of the g-th real nucleotide.
  int g = 0;
  for (int i = 0; i < numberOfChains; ++i) {
    for (int k = chains[i].first; k <= chains[i].last; ++k, ++g) {
      backbone[2 * g] = &nucleotides[k].atomP;
      backbone[2 * g + 1] = &nucleotides[k].atomC4;
      nucleotides[k].getAllAtomsPtrs(&atoms[5 * g]);
    }
  }

  // Dummies: the P after the last nucleotide repeats the step from the
  // penultimate C4' to the last P; the C4' after it repeats the last P->C4'
  // step, so that the last nucleotide's theta sees a plausible geometry.
  for (int i = 0; i < numberOfChains; ++i) {
    const int first = chains[i].first, last = chains[i].last;
    Nucleotide_Base3Atoms& dummy = nucleotides[last + 1];
    // baseType -1 is the dummy marker that the move pickers and twoAtomsMove_C4_P test for.
    dummy.baseType = -1;
    // last - first > 1 means at least three nucleotides; a two-nucleotide chain (first 0, last 1)
    // gives 1 and is counted as an error.
    if (last - first > 1) {
      const Nucleotide_Base3Atoms& lastNuc = nucleotides[last];
      Point3D p = lastNuc.atomC4.coords + (lastNuc.atomP.coords - nucleotides[last - 1].atomC4.coords);
      // coords, coordsOld and coordsBest are all set here, because saveBestStructure never saves
      // dummies and their best coordinates would otherwise stay unset.
      dummy.atomP.coords = dummy.atomP.coordsOld = dummy.atomP.coordsBest = p;
      Point3D c4 = p + (lastNuc.atomC4.coords - lastNuc.atomP.coords);
      dummy.atomC4.coords = dummy.atomC4.coordsOld = dummy.atomC4.coordsBest = c4;
    } else {
      report(
          "chain %c is to short, terminal part cannot be properly initiated, chain has to be at "
          "least 3 nucleotides\n",
          reader->get_chain_id(chainIndices[i]));
      ++errors;
    }
  }

  // Stops only after every chain has been checked, so the count covers all faults in the file.
  if (errors != 0)
    fatal("\nprogram terminated due to %d error(s) found while reading input pdb file", errors);

  // Dummies are skipped; their geometry was set above instead.
  for (int i = 0; i < numberOfChains; ++i)
    for (int k = chains[i].first; k <= chains[i].last; ++k) nucleotides[k].initialize();

  // With constraints on, occupancy 0 freezes an atom, occupancy strictly between 0 and 1 anchors
  // it at its current position, and occupancy 1 leaves it free. Any earlier anchor is released
  // first.
  if (atomsConstraintsFlag) {
    report("atom position constraints swiched ON\n");
    for (int j = 0; j < 5 * numberOfNucleotides; ++j) {
      Atom* atom = atoms[j];
      delete atom->positionAnchor;
      atom->positionAnchor = nullptr;
      if (atom->occupancy == 0.0) {
        atom->fixed = 1;
      } else if (atom->occupancy > 0.0 && atom->occupancy < 1.0) {
        atom->positionAnchor = new (std::nothrow) Point3D(atom->coords);
        if (atom->positionAnchor == nullptr)
          fatal(
              "error allocating memory in void RNAStructure::createFromPDB(char*, int) while "
              "initiating atoms[%d]->coordInitial_ptr\n",
              j);
      }
    }
    // A frozen base pins its nucleotide's frame: its C4', its P and the P
    // after it.
    for (int i = 0; i < numberOfChains; ++i) {
      for (int k = chains[i].first; k <= chains[i].last; ++k) {
        if (!nucleotides[k].isBaseFixed()) continue;
        nucleotides[k].atomC4.fixed = 1;
        nucleotides[k].atomP.fixed = 1;
        // k + 1 may be the chain's dummy, and its P is then frozen as well.
        nucleotides[k + 1].atomP.fixed = 1;
      }
    }
  }

  // allocateTables left everythingChangedSinceBest set, so this call copies every nucleotide as
  // the starting best and starts the per-nucleotide change list.
  saveBestStructure();

  // The tables and libraries have to be loaded before the nucleotides are given pointers into
  // them.
  readHistograms();
  for (int i = 0; i < numberOfChains; ++i) {
    for (int k = chains[i].first; k <= chains[i].last; ++k) {
      nucleotides[k].assignHistogramPtrs(baseBaseHistograms);
      nucleotides[k].assignEllipsoidPtrs(ellipsoids);
      nucleotides[k].assignConformersPtr(conformerLibraries);
    }
  }
  decideBaseBaseReach();
  report("DONE\n");
}

void RNAStructure::readHistograms() {
  // Paths are relative to the working directory.
  histDistPC.initialize("./data/rna/dist_PC.data.new_hist");
  histDistCP.initialize("./data/rna/dist_CP.data.new_hist");
  histAnglePCP.initialize("./data/rna/angle_PCP.data.new_hist");
  histAngleCPC.initialize("./data/rna/angle_CPC.data.new_hist");
  histEtaTheta.initialize("./data/rna/eta_theta.data.new_hist");

  const double etaThetaWeight = 0.4;
  report("reweighting term eta_theta by %lf, default value\n", etaThetaWeight);
  reWeightCorrEtaTheta(etaThetaWeight);

  // Entry 0 is the directory and the list ends at the empty entry, so library i - 1 serves base
  // type i - 1, and the path is built as directory plus file name.
  for (int i = 1; conformers_names_list[i][0] != '\0'; ++i) {
    char path[512];
    snprintf(path, sizeof(path), "%s%s", conformers_names_list[0], conformers_names_list[i]);
    // The old library is deleted first, so each call replaces the libraries rather than piling
    // them up.
    delete conformerLibraries[i - 1];
    conformerLibraries[i - 1] = new RNAConformers_ReadAndStore(path, 5, 5);
    // Uses the seed stored by setSeed, so the conformer libraries follow the same seed as the
    // moves.
    conformerLibraries[i - 1]->seed_myRand(seed);
  }

  // The old tables are freed before the reload, for the same reason as the libraries.
  delete baseBaseHistograms;
  baseBaseHistograms = new Histograms3D_ReadAndStore("./data/rna/histograms3D_3.list");
  delete ellipsoids;
  ellipsoids = new Ellipsoids_ReadAndStore("./data/rna/ellipsoids_for_SS_3.data");
}

// --- move selection -------------------------------------------------------------

Range RNAStructure::moveChain() {
  Range r;
  switch (chooseLocalMoves()) {
    case 0:
      r = sampleNitrogenLocation();
      break;
    case 1:
      r = oneAtomMove();
      break;
    case 2:
      r = twoAtomsMove();
      break;
    default:
      r = fragmentMove();
      break;
  }
  // Refused moves change nothing and are not marked. confirmMove and revertMove mark the same
  // range again, but the flags keep each index listed only once.
  if (r.first >= 0) markChangedSinceBest(r.first, r.last);
  return r;
}

int RNAStructure::chooseLocalMoves() { return chooseLocalMoves(myRand()); }

// The bounds are cumulative in the order two-atom, one-atom, nitrogen, then fragment. With the
// default fractions, u = 0.5 passes 0.44 but not 0.89 and returns 1, a one-atom move, while u =
// 0.995 returns 3.
int RNAStructure::chooseLocalMoves(double u) const {
  double bound = fractionOfTwoAtomsMoves;
  if (u < bound) return 2;
  bound += fractionOfOneAtomMoves;
  if (u < bound) return 1;
  bound += fractionOfNitrogenAtomMoves;
  if (u < bound) return 0;
  return 3;
}

// --- local moves -----------------------------------------------------------------

Range RNAStructure::sampleNitrogenLocation() {
  int i;
  // Redraws until it finds a real nucleotide; this needs at least one real nucleotide.
  do {
    i = randomIndex();
  } while (nucleotides[i].baseType == -1);
  Nucleotide_Base3Atoms& n = nucleotides[i];
  // A resampled base moves all three base atoms, so any frozen one refuses.
  if (n.isBaseFixed()) return refusedMove();
  n.changeBaseConformer();
  Range r;
  // Only this nucleotide's records change, so the range is the single index i.
  r.first = r.last = r.firstMoved = r.lastMoved = i;
  r.spare = 0;
  return r;
}

Range RNAStructure::oneAtomMove() { return oneAtomMove(randomIndex()); }

Range RNAStructure::oneAtomMove(int i) {
  // i may be a dummy; its C4' is then never moved.
  Nucleotide_Base3Atoms& n = nucleotides[i];
  // The step is uniform in a ball of radius 0.9 Å times the temperature, so a temperature of 2
  // allows up to 1.8 Å.
  Point3D v = getVector(kDisplacementRadius) * temperature;
  double u = myRand();
  bool movedC4 = false;
  // u >= 0.5 moves C4' and u < 0.5 moves P. A frozen target refuses the move before any coordinate
  // changes.
  if (u >= 0.5) {
    if (n.atomC4.fixed) return refusedMove();
    if (n.next != nullptr) {  // a dummy's C4' never moves
      n.atomC4.coords = n.atomC4.coords + v;
      movedC4 = true;
    }
  } else {
    if (n.atomP.fixed) return refusedMove();
    n.atomP.coords = n.atomP.coords + v;
  }
  Range r;
  r.last = i;
  n.reCalc();
  // The range starts at i - 1 whenever there is a previous nucleotide, since its terms involving
  // this one change. firstMoved is i - 1 only when its frame was recomputed.
  if (n.prev != nullptr) {
    r.first = i - 1;
    if (movedC4) {
      r.firstMoved = i;
    } else {
      n.prev->reCalc();  // its frame reads this P
      r.firstMoved = i - 1;
    }
  } else {
    r.first = r.firstMoved = i;
  }
  r.lastMoved = i;
  return r;
}

Range RNAStructure::twoAtomsMove() {
  int i = randomIndex();
  double u = myRand();
  // Either the P and C4' of nucleotide i move, or the C4' of i and the P of the next nucleotide
  // move.
  if (u >= 0.5) return twoAtomsMove_C4_P(i);
  return twoAtomsMove_P_C4(i);
}

Range RNAStructure::twoAtomsMove_P_C4(int i) {
  Nucleotide_Base3Atoms& n = nucleotides[i];
  Point3D vP = getVector(kDisplacementRadius) * temperature;
  Point3D vC = getVector(kDisplacementRadius) * temperature;
  Atom& P = n.atomP;
  Atom& C4 = n.atomC4;
  // Each atom moves on its own unless it is frozen. If exactly one of them moves, the
  // bond-restoring step below is skipped.
  if (!P.fixed) P.coords = P.coords + vP;
  if (!C4.fixed && n.next != nullptr) C4.coords = C4.coords + vC;
  if (P.fixed && C4.fixed) return refusedMove();

  if (!P.fixed && !C4.fixed) {
    // The first nucleotide of a chain has no previous C4', so the C4'-next P bond is set first and
    // the P-C4' bond second. Each target is the old length plus uniform noise in [-0.5, 0.5),
    // clamped; for example 3.9 + 0.3 = 4.2 becomes 4.0.
    if (n.prev == nullptr) {
      Atom& Pnext = n.next->atomP;
      double dPC = P.coordsOld.distance(C4.coordsOld) + (myRand() - 0.5);
      double dN = C4.coordsOld.distance(Pnext.coordsOld) + (myRand() - 0.5);
      dPC = clampTo(dPC, kMinBondPC, kMaxBondPC);
      dN = clampTo(dN, kMinBondCP, kMaxBondCP);
      C4.coords.change_distance_asymmetric(Pnext.coords, dN);
      P.coords.change_distance_asymmetric(C4.coords, dPC);
    } else if (n.next == nullptr) {
      Atom& C4prev = n.prev->atomC4;
      double d = C4prev.coordsOld.distance(P.coordsOld) + (myRand() - 0.5);
      d = clampTo(d, kMinBondCP, kMaxBondCP);
      P.coords.change_distance_asymmetric(C4prev.coords, d);
    } else {
      Atom& C4prev = n.prev->atomC4;
      Atom& Pnext = n.next->atomP;
      // Bonds are restored only while the two fixed neighbours are closer than 11 Å; otherwise the
      // plain displacements stand.
      if (C4prev.coords.distance(Pnext.coords) < kSpanLimit) {
        double dPC = P.coordsOld.distance(C4.coordsOld) + (myRand() - 0.5);
        double dP = C4prev.coordsOld.distance(P.coordsOld) + (myRand() - 0.5);
        double dN = C4.coordsOld.distance(Pnext.coordsOld) + (myRand() - 0.5);
        dPC = clampTo(dPC, kMinBondPC, kMaxBondPC);
        dP = clampTo(dP, kMinBondCP, kMaxBondCP);
        dN = clampTo(dN, kMinBondCP, kMaxBondCP);
        // The loop runs at most 100 rounds and stops once P-C4' is within ±0.002 Å of its target.
        // If it does not converge, the last positions are kept and the move is not refused.
        for (int round = 0; round < kMaxRestorationRounds; ++round) {
          P.coords.change_distance_symmetric(C4.coords, dPC);
          P.coords.change_distance_asymmetric(C4prev.coords, dP);
          C4.coords.change_distance_asymmetric(Pnext.coords, dN);
          double d = P.coords.distance(C4.coords);
          if (d > dPC - kBondTolerance && d < dPC + kBondTolerance) break;
        }
      }
    }
  }

  Range r;
  r.last = i;
  n.reCalc();
  if (n.prev != nullptr) {
    // The previous frame reads this P, so it is recomputed whenever there is a previous
    // nucleotide, and firstMoved then equals first.
    n.prev->reCalc();
    r.first = i - 1;
  } else {
    r.first = i;
  }
  r.firstMoved = r.first;
  r.lastMoved = i;
  return r;
}

Range RNAStructure::twoAtomsMove_C4_P(int i) {
  Nucleotide_Base3Atoms& n = nucleotides[i];
  // A dummy has no next P to move, so it refuses the move.
  if (n.next == nullptr) return refusedMove();
  Nucleotide_Base3Atoms& m = *n.next;
  Point3D vC = getVector(kDisplacementRadius) * temperature;
  Point3D vP = getVector(kDisplacementRadius) * temperature;
  Atom& C4 = n.atomC4;
  Atom& Pm = m.atomP;
  if (!C4.fixed) C4.coords = C4.coords + vC;
  if (!Pm.fixed) Pm.coords = Pm.coords + vP;
  if (C4.fixed && Pm.fixed) return refusedMove();

  if (!C4.fixed && !Pm.fixed) {
    Atom& P = n.atomP;
    // When the next nucleotide is a dummy, there is no C4' beyond its P to anchor against. Only
    // the P-C4' bond and then the C4'-P bond are reset.
    if (m.baseType == -1) {
      double dCP = C4.coordsOld.distance(Pm.coordsOld) + (myRand() - 0.5);
      double dPC = P.coordsOld.distance(C4.coordsOld) + (myRand() - 0.5);
      dCP = clampTo(dCP, kMinBondCP, kMaxBondCP);
      dPC = clampTo(dPC, kMinBondPC, kMaxBondPC);
      C4.coords.change_distance_asymmetric(P.coords, dPC);
      Pm.coords.change_distance_asymmetric(C4.coords, dCP);
    } else {
      Atom& C4m = m.atomC4;
      // Same 11 Å span test and restoration loop as in twoAtomsMove_P_C4, here between this P and
      // the next C4'.
      if (P.coords.distance(C4m.coords) < kSpanLimit) {
        double dCP = C4.coordsOld.distance(Pm.coordsOld) + (myRand() - 0.5);
        double dPC = P.coordsOld.distance(C4.coordsOld) + (myRand() - 0.5);
        double dM = Pm.coordsOld.distance(C4m.coordsOld) + (myRand() - 0.5);
        dCP = clampTo(dCP, kMinBondCP, kMaxBondCP);
        dPC = clampTo(dPC, kMinBondPC, kMaxBondPC);
        dM = clampTo(dM, kMinBondPC, kMaxBondPC);
        for (int round = 0; round < kMaxRestorationRounds; ++round) {
          C4.coords.change_distance_symmetric(Pm.coords, dCP);
          C4.coords.change_distance_asymmetric(P.coords, dPC);
          Pm.coords.change_distance_asymmetric(C4m.coords, dM);
          double d = C4.coords.distance(Pm.coords);
          if (d > dCP - kBondTolerance && d < dCP + kBondTolerance) break;
        }
      }
    }
  }

  n.reCalc();
  m.reCalc();
  Range r;
  r.last = r.lastMoved = i + 1;
  // The range runs from i - 1 to i + 1. firstMoved is i because this P did not move, so the
  // previous frame is not recomputed.
  if (n.prev != nullptr) {
    r.first = i - 1;
    r.firstMoved = i;
  } else {
    r.first = r.firstMoved = i;
  }
  return r;
}

// --- fragment move --------------------------------------------------------------

Range RNAStructure::fragmentMove() {
  // Pick s < e inside one chain (e may be the chain's dummy).
  int s = -1, e = -1;
  bool found = false;
  // Up to 100 random pairs are tried, with an index distance of 2 to 40, s a real nucleotide and
  // no dummy strictly between them. For example, with chain 0 at 0..2 and its dummy at 3, (2, 5)
  // crosses the dummy and is rejected, while (1, 3) is accepted with e being the dummy.
  for (int attempt = 0; attempt < kMaxFragmentPicks && !found; ++attempt) {
    int a = randomIndex();
    int b = randomIndex();
    int length = a > b ? a - b : b - a;
    if (length < kMinFragmentLength || length > kMaxFragmentLength) continue;
    s = a < b ? a : b;
    e = a < b ? b : a;
    if (nucleotides[s].baseType == -1) continue;
    found = true;
    for (int k = s + 1; k < e; ++k) {
      if (nucleotides[k].baseType == -1) {
        found = false;
        break;
      }
    }
  }
  if (!found) return refusedMove();
  return fragmentMove(s, e);
}

Range RNAStructure::fragmentMove(int s, int e) {
  Nucleotide_Base3Atoms& ns = nucleotides[s];
  Nucleotide_Base3Atoms& ne = nucleotides[e];
  // Any frozen atom or base from s to e - 1 refuses the move. So does a frozen base just outside
  // the fragment, because those neighbours' frames are recomputed at the end.
  if (ns.atomP.fixed || ns.atomC4.fixed) return refusedMove();
  for (int k = s; k < e; ++k) {
    const Nucleotide_Base3Atoms& nk = nucleotides[k];
    if (nk.atomP.fixed || nk.atomC4.fixed || nk.isBaseFixed()) return refusedMove();
  }
  if (ns.prev != nullptr && ns.prev->isBaseFixed()) return refusedMove();
  if (ne.next != nullptr && ne.next->isBaseFixed()) return refusedMove();

  // Start atom S with its anchors Q1 (bonded) and Q2 (outer).
  Atom *S, *Q1 = nullptr, *Q2 = nullptr;
  const bool startOnC4 = myRand() >= 0.5;
  // Starting on C4' anchors it to its own P and the previous C4'. Starting on P anchors it to the
  // previous C4' and P, and gives no anchors at a chain's first nucleotide.
  if (startOnC4) {
    S = &ns.atomC4;
    Q1 = &ns.atomP;
    if (ns.prev != nullptr) Q2 = &ns.prev->atomC4;
  } else {
    S = &ns.atomP;
    if (ns.prev != nullptr) {
      Q1 = &ns.prev->atomC4;
      Q2 = &ns.prev->atomP;
    }
  }
  // End atom E with its anchors R1 (bonded) and R2 (outer).
  Atom *E, *R1 = nullptr, *R2 = nullptr;
  const bool endOnC4 = myRand() >= 0.5;
  const bool endIsDummy = ne.next == nullptr;
  // Ending on C4' needs a next P (R1) and uses the next C4' as R2 unless the next nucleotide is a
  // dummy. Ending on P uses this C4' and the next P, and a dummy end gives no anchors.
  if (endOnC4) {
    if (endIsDummy) return refusedMove();
    E = &ne.atomC4;
    R1 = &ne.next->atomP;
    if (ne.next->baseType != -1) R2 = &ne.next->atomC4;
  } else {
    E = &ne.atomP;
    if (!endIsDummy) {
      R1 = &ne.atomC4;
      R2 = &ne.next->atomP;
    }
  }

  // Both end atoms are displaced; everything between them is later carried rigidly.
  S->coords = S->coords + getVector(kDisplacementRadius) * temperature;
  E->coords = E->coords + getVector(kDisplacementRadius) * temperature;

  Point3D oldStartRef, newStartRef, oldEndRef, newEndRef;
  if (Q2 != nullptr) {
    oldStartRef = referenceDirection(Q2->coordsOld, Q1->coordsOld, S->coordsOld);
    newStartRef = referenceDirection(Q2->coords, Q1->coords, S->coords);
  }
  if (R2 != nullptr) {
    oldEndRef = referenceDirection(E->coordsOld, R1->coordsOld, R2->coordsOld);
    newEndRef = referenceDirection(E->coords, R1->coords, R2->coords);
  }
  // The end-to-end distance D is kept, so the interior can move as a rigid body.
  const double D = S->coordsOld.distance(E->coordsOld);

  Point3D oldRef, newRef;
  // With no outer anchor on either side there is no reference direction, so the ends are put back
  // and the move is refused.
  if (Q2 == nullptr && R2 == nullptr) {
    S->coords = S->coordsOld;
    E->coords = E->coordsOld;
    return refusedMove();
  } else if (R2 == nullptr) {
    S->coords.change_distance_asymmetric(Q1->coords, Q1->coordsOld.distance(S->coordsOld));
    E->coords.change_distance_asymmetric(S->coords, D);
    oldRef = oldStartRef;
    newRef = newStartRef;
  } else if (Q2 == nullptr) {
    E->coords.change_distance_asymmetric(R1->coords, R1->coordsOld.distance(E->coordsOld));
    S->coords.change_distance_asymmetric(E->coords, D);
    oldRef = oldEndRef;
    newRef = newEndRef;
  } else {
    const double dQ = Q1->coordsOld.distance(S->coordsOld);
    const double dR = R1->coordsOld.distance(E->coordsOld);
    bool converged = false;
    // Both sides are anchored, so the three distances are enforced in turn for at most 100 rounds.
    // If they do not converge, the ends are restored and the move is refused.
    for (int round = 0; round < kMaxRestorationRounds && !converged; ++round) {
      S->coords.change_distance_symmetric(E->coords, D);
      S->coords.change_distance_asymmetric(Q1->coords, dQ);
      E->coords.change_distance_asymmetric(R1->coords, dR);
      double d = S->coords.distance(E->coords);
      converged = d > D - kBondTolerance && d < D + kBondTolerance;
    }
    if (!converged) {
      S->coords = S->coordsOld;
      E->coords = E->coordsOld;
      return refusedMove();
    }
    // If the two old reference directions point against each other, the end one is flipped so that
    // averaging does not cancel them.
    const double sigma = oldStartRef.dot(oldEndRef) > 0.0 ? 1.0 : -1.0;
    oldRef = (oldStartRef + oldEndRef * sigma) / 2.0;
    newRef = (newStartRef + newEndRef * sigma) / 2.0;
  }

  // Rigid motion that maps the old end-to-end frame onto the new one.
  oldRef = normalised(oldRef);
  newRef = normalised(newRef);
  // X runs along S to E and Y is perpendicular to X and the reference direction; Z = Y x X
  // completes an orthonormal frame. The new frame is built the same way.
  const Point3D X = normalised(E->coordsOld - S->coordsOld);
  const Point3D Y = normalised(oldRef.cross(X));
  const Point3D Z = Y.cross(X);
  const Point3D cOld = (S->coordsOld + E->coordsOld) / 2.0;
  const Point3D X1 = normalised(E->coords - S->coords);
  const Point3D Y1 = normalised(newRef.cross(X1));
  const Point3D Z1 = Y1.cross(X1);
  const Point3D cNew = (S->coords + E->coords) / 2.0;
  // Expresses an atom's offset from the old midpoint in the old frame and rebuilds it in the new
  // frame around the new midpoint. Interior atoms have not moved yet, so their coords are still
  // their old positions.
  auto carry = [&](Atom& atom) {
    const Point3D v = atom.coords - cOld;
    atom.coords = X1 * X.dot(v) + Y1 * Y.dot(v) + Z1 * Z.dot(v) + cNew;
  };
  // The C4' of s is carried only when P is the start atom; when C4' starts, its P is the fixed
  // anchor Q1. In the same way, the P of e is carried only when the end is on C4'.
  if (!startOnC4) carry(ns.atomC4);
  for (int k = s + 1; k < e; ++k) {
    carry(nucleotides[k].atomP);
    carry(nucleotides[k].atomC4);
  }
  if (endOnC4) carry(ne.atomP);

  // Frames are recomputed from s - 1 to e + 1 where those exist, and the returned range covers
  // exactly those nucleotides.
  const int f = ns.prev != nullptr ? s - 1 : s;
  const int l = ne.next != nullptr ? e + 1 : e;
  for (int k = f; k <= l; ++k) nucleotides[k].reCalc();
  Range r;
  r.first = r.firstMoved = f;
  r.last = r.lastMoved = l;
  return r;
}

// --- step bookkeeping -------------------------------------------------------------

void RNAStructure::markChangedSinceBest(int first, int last) {
  // While everything is flagged there is no per-nucleotide list to keep. Otherwise the flags add
  // each index at most once, so the list never holds more than numberOfNucleotides_with_dummies
  // entries.
  if (everythingChangedSinceBest) return;
  for (int k = first < 0 ? 0 : first; k <= last; ++k) {
    if (isChangedSinceBest[k]) continue;
    isChangedSinceBest[k] = 1;
    changedSinceBest[numberOfChangedSinceBest++] = k;
  }
}

void RNAStructure::saveBestStructure() {
  // The best energy is taken from chainEnergy even when only part of the coordinates is copied.
  bestEnergy = chainEnergy;
  // A full copy is made when every nucleotide is flagged or when useReferenceEnergy is set;
  // otherwise only the listed nucleotides are copied.
  if (everythingChangedSinceBest || useReferenceEnergy) {
    for (int i = 0; i < numberOfChains; ++i)
      for (int k = chains[i].first; k <= chains[i].last; ++k) nucleotides[k].saveCoordinates();
  } else {
    // Every other nucleotide still has its best coordinates; dummies are never saved.
    for (int m = 0; m < numberOfChangedSinceBest; ++m) {
      Nucleotide_Base3Atoms& n = nucleotides[changedSinceBest[m]];
      if (n.next != nullptr) n.saveCoordinates();
    }
  }
  // Before the tables exist, the flag stays set, so the next save is also a full copy.
  if (isChangedSinceBest == nullptr) return;  // tables not allocated yet
  for (int m = 0; m < numberOfChangedSinceBest; ++m) isChangedSinceBest[changedSinceBest[m]] = 0;
  numberOfChangedSinceBest = 0;
  everythingChangedSinceBest = false;
}

void RNAStructure::revertMove(Range r) {
  // The restored range is marked too, so the next saveBestStructure copies these nucleotides as
  // well.
  markChangedSinceBest(r.first, r.last);
  localGeomEnergy = localGeomEnergyOld;
  exVolumeEnergy = exVolumeEnergyOld;
  basePairingEnergy = basePairingEnergyOld;
  chainEnergy = chainEnergyOld;
  // Each nucleotide in the range returns to its last accepted state, matching the energies
  // restored above.
  for (int i = r.first; i <= r.last; ++i) nucleotides[i].turnBack();
}

void RNAStructure::confirmMove(Range r) {
  localGeomEnergyOld = localGeomEnergy;
  exVolumeEnergyOld = exVolumeEnergy;
  basePairingEnergyOld = basePairingEnergy;
  chainEnergyOld = chainEnergy;
  for (int i = r.first; i <= r.last; ++i) nucleotides[i].confirm();
  markChangedSinceBest(r.first, r.last);
  // Only nucleotides already in the accepted grid are moved within it, using their nitrogen's
  // coordsOld.
  if (acceptedNitrogenGridValid) {
    for (int i = r.first; i <= r.last; ++i)
      if (acceptedNitrogenGrid.contains(i))
        acceptedNitrogenGrid.update(i, nucleotides[i].atomNitrogen.coordsOld);
  }
  // The comparison is strict, so an equal energy keeps the earlier best structure.
  if (chainEnergy < bestEnergy) saveBestStructure();
}

// --- output ---------------------------------------------------------------------

void RNAStructure::appendChainTopology(int chainIndex, Topology* t) const {
  if (chainIndex < 0 || chainIndex >= numberOfChains)
    fatal(
        "improper call of function: RNAStructure::appendChainTopology(int chainIndex, Topology* t), "
        "chainIndex: %d out of range 0..%d\n",
        chainIndex, numberOfChains - 1);
  // After the chain's nucleotides are appended, the running atom count is recorded as the chain's
  // end.
  for (int k = chains[chainIndex].first; k <= chains[chainIndex].last; ++k) nucleotides[k].appendTopology(t);
  t->chainEnds.push_back((int)t->atoms.size());
}
