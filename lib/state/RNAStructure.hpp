#ifndef QUILLON_RNASTRUCTURE_HPP
#define QUILLON_RNASTRUCTURE_HPP

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/IndexSet.hpp"
#include "core/NeighbourGrid.hpp"
#include "core/Range.hpp"
#include "forcefield/ForceField.hpp"
#include "forcefield/Histogram.hpp"
#include "forcefield/RNAConformers.hpp"
#include "io/StructureModel.hpp"
#include "io/Topology.hpp"
#include "state/Atom.hpp"
#include "state/Nucleotide_Base3Atoms.hpp"

// A pair of nucleotides whose bases are in contact.
struct BasesInContact {
  int32_t i;
  int32_t l;
};

// The pairs of bases in contact that one state of a move reaches, in the
// order they were found. The storage stays from move to move and grows only
// for a structure packed beyond what it holds.
struct ContactList {
  std::vector<BasesInContact> pairs;
  int count = 0;

  void clear() { count = 0; }
  void add(int i, int l) {
    if ((size_t)count == pairs.size()) pairs.resize(2 * pairs.size() + 16);
    pairs[(size_t)count++] = BasesInContact{i, l};
  }
  const BasesInContact* begin() const { return pairs.data(); }
  const BasesInContact* end() const { return pairs.data() + count; }
};

// The RNA part of a system: every RNA chain as coarse-grained nucleotides in
// one array, each chain followed by one dummy record that carries the P after
// its last nucleotide; the cached geometry of every nucleotide, the best
// coordinates, and the search for the pairs of nucleotides near each other.
// The moves (moves/RnaMoves) change it; the energy terms (energy/) read it.
class RNAStructure final {
 public:
  // Gates of the pair search on squared distances (Å^2): a pair whose
  // nitrogens are closer than 17 Å is near; its bases are in contact when
  // their middle points are closer than 15 Å.
  static constexpr double NEAR_PAIR_GATE_SQR = 289.0;
  static constexpr double CONTACT_GATE_SQR = 225.0;
  // Edge of the neighbour-grid cells (Å): at least the widest pair gate.
  static constexpr double NEIGHBOUR_CELL_SIZE = 17.5;
  // Entries of each contact list allocated at set-up: a move changes at most
  // 41 records, each with far fewer than 50 bases in contact; a list grows
  // only if a structure is ever packed beyond that.
  static constexpr int CONTACTS_RESERVED = 2048;

  RNAStructure();
  virtual ~RNAStructure();
  RNAStructure(const RNAStructure&) = delete;
  RNAStructure& operator=(const RNAStructure&) = delete;

  // --- set-up ---------------------------------------------------------------
  void allocateTables();
  // Builds the chains of the model listed in chainIndices; with a force
  // field, the nucleotides then point to its RNA tables (loaded if needed).
  void createFromModel(const StructureModel& model, int atomsConstraintsFlag, const int* chainIndices,
                       int count, ForceField* forceField = nullptr);
  // Points every nucleotide to the tables.
  void attachTables(const RnaTables& rnaTables);
  int calcNumberOfAtoms() const;
  // The first nucleotide of a segment (an index into chains).
  Nucleotide_Base3Atoms* get_chainBegin_ptr(int chainIndex);
  // The RNA chains of the model as given to createFromModel.
  int numberOfModelChains() const;
  // Writes the atoms of a model chain, every segment of it, to atoms_ptrs;
  // returns their number.
  int get_chainAtoms_ptrs(Atom** atoms_ptrs, int chainIndex);

  // --- step bookkeeping ------------------------------------------------------
  // Copies the current coordinates into the best ones: every nucleotide the
  // first time (and with useReferenceEnergy), afterwards only the nucleotides
  // that a move, confirmMove or revertMove touched since the last copy.
  virtual void saveBestStructure();
  virtual void revertMove(Range r);
  virtual void confirmMove(Range r);

  // --- pair search -------------------------------------------------------------
  // Calls visit(i, l, q) for every near pair of a move with a partner in the
  // moved interval (range.firstMoved .. range.lastMoved, dummies left out),
  // each once, in increasing order of i and then of l, q being the squared
  // nitrogen distance (Å^2), on one state: Old the accepted positions
  // (coordsOld), else the trial ones. Records the pairs whose bases are in
  // contact in contactsBefore (Old) or contactsAfter.
  template <bool Old, class Visit>
  void visitPairsOfMove(Range range, Visit visit);
  // The last record whose pairs a move's pair search visits: the last moved
  // one, or the record before it when that is a chain's dummy.
  int lastSearchedRecord(Range range) const {
    return nucleotides[range.lastMoved].next ? range.lastMoved : range.lastMoved - 1;
  }
  // Both states' contacts of a move, without visiting anything else.
  void findContactsOfMove(Range range);
  // Calls visit(i, l, q) for every near pair of the current positions, each
  // once with i < l, in increasing order of i and then of l.
  template <class Visit>
  void forEachNearPair(Visit visit);
  // Rebuilds the grid of accepted nitrogen positions that the pair search of
  // a move reads (at each full recomputation).
  void refreshAcceptedGrid();

  // --- output ----------------------------------------------------------------
  // Appends the atoms, CONECT records and bonds of one model chain to t, its
  // segments one after the other without a bond across a gap, under the
  // chain's own identifier; the bonds number the chain's atoms from the count
  // t already holds.
  void appendChainTopology(int chainIndex, Topology* t) const;

  // --- data ------------------------------------------------------------------
  int numberOfNucleotides = 0;
  int numberOfNucleotides_with_dummies = 0;
  // First and last real nucleotide of each chain segment: a model chain
  // without gaps is one segment; one broken by gaps (ModelResidue::
  // breakBefore) is one segment per unbroken stretch, each with its own dummy.
  Range* chains = nullptr;
  int numberOfChains = 0;  // segments
  // Segments firstSegment[c] .. firstSegment[c + 1] - 1 make the c-th model
  // chain, whose identifier is chainNames[c].
  std::vector<int> firstSegment;
  std::vector<std::string> chainNames;
  Nucleotide_Base3Atoms* nucleotides = nullptr;
  Atom** backbone = nullptr;  // 2 per real nucleotide: P, C4'
  Atom** atoms = nullptr;     // 5 per real nucleotide: P, C4', N, C2, C4/C6

  // The pairs in contact of the last move (visitPairsOfMove).
  ContactList contactsBefore, contactsAfter;
  // Whether contactsBefore is the search of the move being evaluated: a term
  // that reads its side before from kept pairs instead of searching says
  // it is not.
  bool contactsBeforeSearched = false;

  // Pair search. Partners are found through neighbour grids unless
  // useReferenceEnergy is set, which selects the plain scans over every
  // pair; both give the same pairs in the same order, hence the same values.
  bool useReferenceEnergy = false;
  // Below this many nucleotides a scan over the whole chain costs no more than
  // visiting the 27 cells around a nucleotide, and the search scans.
  int scanBelowNucleotides = 100;
  bool usePairGrids() const { return !useReferenceEnergy && numberOfNucleotides >= scanBelowNucleotides; }
  // Nitrogens of every real nucleotide at their accepted positions
  // (coordsOld): rebuilt by refreshAcceptedGrid, kept up to date by
  // confirmMove; used by the pair search of a move while valid.
  NeighbourGrid acceptedNitrogenGrid;
  bool acceptedNitrogenGridValid = false;
  // Current positions, rebuilt by each full search.
  NeighbourGrid scratchGrid;
  IndexSet neighbourCandidates;  // the partners of a record, for a search
  // Nucleotides touched since the best coordinates were last saved.
  void markChangedSinceBest(int first, int last);
  bool everythingChangedSinceBest = true;
  int numberOfChangedSinceBest = 0;
  int* changedSinceBest = nullptr;              // numberOfNucleotides_with_dummies entries
  unsigned char* isChangedSinceBest = nullptr;  // one flag per record

  const RnaTables* tables = nullptr;  // the force field's RNA tables, not owned
};

template <bool Old, class Visit>
void RNAStructure::visitPairsOfMove(Range range, Visit visit) {
  const Point3D Atom::*pos = Old ? &Atom::coordsOld : &Atom::coords;
  Nucleotide_Base3Atoms* nt = nucleotides;
  ContactList& contacts = Old ? contactsBefore : contactsAfter;
  contacts.clear();
  if (Old) contactsBeforeSearched = true;
  const int F = range.firstMoved;
  const int L = lastSearchedRecord(range);
  // The pair's contact entry, then its visit.
  auto pair = [&](Nucleotide_Base3Atoms& a, int i, int l, double q) {
    if ((a.atomMB.*pos).squaredDistance(nt[l].atomMB.*pos) < CONTACT_GATE_SQR) contacts.add(i, l);
    visit(i, l, q);
  };
  if (!usePairGrids() || !acceptedNitrogenGridValid) {
    for (int i = F; i <= L; i++) {
      Nucleotide_Base3Atoms& a = nt[i];
      if (a.baseType == -1) continue;
      const Point3D& aN = a.atomNitrogen.*pos;
      auto scan = [&](int from, int to) {
        for (int l = from; l <= to; l++) {
          const double q = aN.squaredDistance(nt[l].atomNitrogen.*pos);
          if (q >= NEAR_PAIR_GATE_SQR) continue;
          pair(a, i, l, q);
        }
      };
      // A pair inside the moved interval is found once, from its lower index:
      // partners F..i are left out, the rest taken in increasing order.
      for (int c = 0; c < numberOfChains; c++) {
        scan(chains[c].first, std::min(chains[c].last, F - 1));
        scan(std::max(chains[c].first, i + 1), chains[c].last);
      }
    }
    return;
  }
  // The same pairs in the same (increasing) order with the partners taken
  // from the grid of accepted nitrogen positions. Partners outside the moved
  // interval have not moved, so their accepted positions are their current
  // ones; on the trial state the moved partners are scanned directly.
  IndexSet& candidates = neighbourCandidates;
  for (int i = F; i <= L; i++) {
    Nucleotide_Base3Atoms& a = nt[i];
    if (a.baseType == -1) continue;
    const Point3D& aN = a.atomNitrogen.*pos;
    acceptedNitrogenGrid.forEachNear(aN, [&](int l, const Point3D& bN) {
      if (F <= l && l <= L && (!Old || l <= i)) return;
      if (!(aN.squaredDistance(bN) >= NEAR_PAIR_GATE_SQR)) candidates.add(l);
    });
    if (!Old) {
      for (int l = i + 1; l <= L; l++)
        if (nt[l].next && !(aN.squaredDistance(nt[l].atomNitrogen.*pos) >= NEAR_PAIR_GATE_SQR))
          candidates.add(l);
    }
    candidates.drain([&](int l) { pair(a, i, l, aN.squaredDistance(nt[l].atomNitrogen.*pos)); });
  }
}

template <class Visit>
void RNAStructure::forEachNearPair(Visit visit) {
  if (numberOfChains == 0) return;
  Nucleotide_Base3Atoms* nt = nucleotides;
  const int F = chains[0].first;
  const int L = chains[numberOfChains - 1].last;
  if (!usePairGrids()) {
    for (int i = F; i <= L; i++) {
      if (nt[i].baseType == -1) continue;
      const Point3D& aN = nt[i].atomNitrogen.coords;
      for (int c = 0; c < numberOfChains; c++)
        for (int l = chains[c].first; l <= chains[c].last; l++) {
          if (l <= i) continue;
          const double q = aN.squaredDistance(nt[l].atomNitrogen.coords);
          if (q >= NEAR_PAIR_GATE_SQR) continue;
          visit(i, l, q);
        }
    }
    return;
  }
  NeighbourGrid& grid = scratchGrid;
  grid.clear(NEIGHBOUR_CELL_SIZE);
  for (int c = numberOfChains - 1; c >= 0; c--)
    for (int k = chains[c].last; k >= chains[c].first; k--) grid.insert(k, nt[k].atomNitrogen.coords);
  IndexSet& candidates = neighbourCandidates;
  for (int i = F; i <= L; i++) {
    if (nt[i].baseType == -1) continue;
    const Point3D& aN = nt[i].atomNitrogen.coords;
    grid.forEachNear(aN, [&](int l, const Point3D& bN) {
      if (l > i && !(aN.squaredDistance(bN) >= NEAR_PAIR_GATE_SQR)) candidates.add(l);
    });
    candidates.drain([&](int l) { visit(i, l, aN.squaredDistance(nt[l].atomNitrogen.coords)); });
  }
}

#endif
