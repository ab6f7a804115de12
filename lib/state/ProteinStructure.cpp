/*
 * Builds the protein part of the system from a structure model and keeps its accept/reject
 * bookkeeping. createFromModel splits each selected chain into segments at breaks and lays them
 * into one residues array with a dummy slot before and after each. It reads each residue's C-alpha
 * and side-chain pseudo-atoms, links neighbours, places the dummies' C-alphas, initializes every
 * slot, applies position restraints and stores the best snapshot. confirmMove and revertMove then
 * act on a move's range of slots. The output functions map a model chain back to its segments
 * through firstSegment.
 */
#include "state/ProteinStructure.hpp"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/Error.hpp"
#include "core/functions.hpp"
#include "forcefield/aa_sc_pseudo_conv.hpp"

// --- set-up -------------------------------------------------------------------

ProteinStructure::ProteinStructure() = default;

ProteinStructure::~ProteinStructure() {
  delete[] residues;
  delete[] chains;
}

void ProteinStructure::allocateTables() {
  // createFromModel must set both counts first; the array holds the real residues plus two dummies
  // per segment.
  if (numberOfResidues <= 0)
    fatal(
        "error in void ProteinStructure::allocateTables(): numberOfResidues has to be initialized before "
        "calling "
        "this function\n");
  if (numberOfResidues_with_dummies <= 0)
    fatal(
        "error in void ProteinStructure::allocateTables(): numberOfResidues_with_dummies has to be "
        "initialized "
        "before calling this function\n");
  residues = new (std::nothrow) AAResidue[numberOfResidues_with_dummies];
  if (!residues) fatal("error allocating memory for residues in void ProteinStructure::allocateTables()\n");
}

void ProteinStructure::createFromModel(const StructureModel& model, int atomsConstraintsFlag,
                                       const int* v_chains_indices, int n_indices, ForceField* forceField) {
  report("inside: ProteinStructure::createFromPDB(...)\n");
  // A model chain broken by gaps (ModelResidue::breakBefore) is held as one
  // segment per unbroken stretch, each between dummies of its own, so that
  // no term of neighbouring residues spans a gap.
  const std::vector<ChainSegment> segments = chainSegments(model, v_chains_indices, n_indices, &firstSegment);
  chainNames.clear();
  numberOfResidues = 0;
  // numberOfResidues sums residues over the selected model chains, while numberOfChains counts
  // segments; chains and the residue loops below index segments.
  for (int c = 0; c < n_indices; ++c) {
    const ModelChain& chain = model.chains[(size_t)v_chains_indices[c]];
    chainNames.push_back(chain.id);
    numberOfResidues += (int)chain.residues.size();
  }
  numberOfChains = (int)segments.size();

  report("inside: ProteinStructure::createFromPDB(...): before allocating chains\n");
  chains = new (std::nothrow) Range[segments.size()];
  if (!chains) fatal(" Error in allocating memory for chains\n");
  report("inside: ProteinStructure::createFromPDB(...): after allocating chains\n");
  report("\nPROTEIN chains:\n");

  // Each segment takes count + 2 slots: dummy, residues, dummy. For example, segments of 5 and 4
  // residues get first 1, last 5, then first 8, last 11, and 13 slots in all, the 9 + 2 * 2
  // computed below.
  int slot = 0;
  for (int c = 0; c < n_indices; ++c) {
    const ModelChain& chain = model.chains[(size_t)v_chains_indices[c]];
    report("chain %s contains %d residues\n", chainName(chain), (int)chain.residues.size());
    // Selected chain c owns segments firstSegment[c] up to firstSegment[c + 1], as filled in by
    // chainSegments.
    const int nSegments = firstSegment[(size_t)c + 1] - firstSegment[(size_t)c];
    for (int s = firstSegment[(size_t)c]; s < firstSegment[(size_t)c + 1]; ++s) {
      const ChainSegment& seg = segments[(size_t)s];
      chains[s].first = slot + 1;
      chains[s].last = slot + seg.count;
      slot += seg.count + 2;
      if (nSegments > 1)
        report("  segment %d of %d: residues %s to %s, %d residues\n", s - firstSegment[(size_t)c] + 1,
               nSegments, residueNumberText(chain.residues[(size_t)seg.firstResidue]).c_str(),
               residueNumberText(chain.residues[(size_t)(seg.firstResidue + seg.count - 1)]).c_str(),
               seg.count);
    }
  }
  report("\n");
  // The dummies are extrapolated from the C-alphas two places into the chain
  // and every frame needs both neighbours, so a chain needs three residues.
  for (const ChainSegment& seg : segments) {
    // A segment shorter than three residues is fatal; the message says whether it is a whole chain
    // or a piece between breaks.
    if (seg.count >= 3) continue;
    if (seg.count == (int)seg.chain->residues.size())
      fatal(
          "protein chain %s contains %d residue(s), but at least 3 residues are needed to place its dummy "
          "residues "
          "and build its local frames\n",
          chainName(*seg.chain), seg.count);
    fatal(
        "protein chain %s: the segment between chain breaks from residue %s to %s holds %d residue(s), but "
        "at "
        "least 3 residues are needed to place its dummy residues; remove these residues from the file\n",
        chainName(*seg.chain), residueNumberText(seg.chain->residues[(size_t)seg.firstResidue]).c_str(),
        residueNumberText(seg.chain->residues[(size_t)(seg.firstResidue + seg.count - 1)]).c_str(),
        seg.count);
  }
  numberOfResidues_with_dummies = numberOfResidues + 2 * numberOfChains;
  allocateTables();

  int errors = 0;
  // Here c runs over segments, so chains[c] is the segment's slot range.
  for (int c = 0; c < numberOfChains; ++c) {
    const ChainSegment& seg = segments[(size_t)c];
    const char chainId = chainLetter(*seg.chain);
    for (int k = 0; k < seg.count; ++k) {
      const ModelResidue& residue = seg.chain->residues[(size_t)(seg.firstResidue + k)];
      AAResidue& res = residues[chains[c].first + k];
      // A missing C-alpha is counted and its residue skipped, so every such residue is reported
      // before the run stops below.
      if (takeAtom(residue, chainId, "CA", &res.atomCA) == 0) {
        ++errors;
        report("skipping initialization of current residue due to error\n");
        continue;
      }
      const char* name = residue.standard().c_str();
      int type = res_pdbName_to_index(name);
      report("residue_name: %s, residue_type: %2d\n", name, type);
      if (type < 0)
        fatal(
            "uknown type (name) of protein residue: _%s_, at CA atom, chainId: %c, atom_number: %d, "
            "residue_number: "
            "%d\n",
            name, res.atomCA.chainId, res.atomCA.serial, res.atomCA.resSeq);
      res.residue_type = type;
      const int nPs = v_N_atoms_psAtoms[type];
      res.allocatePsAtoms(nPs);

      // Every listed heavy atom, then the groups they form. A group of
      // several atoms may come as its pseudo-atom itself ("MET1"), as a
      // snapshot writes it: then it is taken as it stands.
      const T_atomName_psAtomInd* list = v_AtomNames_psAtomInds[type];
      constexpr int MAX_LISTED = 16;
      int groupCount[8] = {0};
      int groupFirst[8] = {0};
      int groupType[8] = {0};
      int nListed = 0;
      // The list ends at an empty name or after 16 entries, and entries with a pseudo-atom index
      // outside 0..nPs-1 are ignored. For each group the loop records the count and the first
      // entry, and takes the type from the group's last entry.
      for (; nListed < MAX_LISTED && list[nListed].atomName[0] != '\0'; ++nListed) {
        const int p = list[nListed].psAtomIndex;
        if (p < 0 || p >= nPs) continue;
        if (groupCount[p] == 0) groupFirst[p] = nListed;
        ++groupCount[p];
        groupType[p] = list[nListed].psAtomType;
      }
      for (int p = 0; p < nPs; ++p) {
        // Every pseudo-atom of the residue type must have at least one listed atom.
        if (groupCount[p] == 0)
          fatal(
              "data inconsistency 01 in void ProteinStructure::createFromModel(const StructureModel& model, "
              "int "
              "atomsConstraintsFlag, const int* v_chains_indices, int n_indices)\n");
        Atom& pa = res.psAtoms[p];
        const char* pseudoName = v_psA_names_indexOrdered[groupType[p]];
        // A single-atom group is always read from its listed atom. For a larger group, a
        // pseudo-atom already named in the residue is taken as it stands.
        if (groupCount[p] > 1 && takeAtom(residue, chainId, pseudoName, &pa) > 0) {
          // The group's pseudo-atom, as written.
        } else {
          Point3D sum;
          for (int e = 0; e < nListed; ++e) {
            if (list[e].psAtomIndex != p) continue;
            Atom atom;
            if (takeAtom(residue, chainId, list[e].atomName, &atom) == 0)
              fatal("side chain incomplete, program termination\n");
            // The group's identity comes from its first listed atom; any missing listed atom is
            // fatal.
            if (e == groupFirst[p]) pa = atom;
            sum = sum + atom.coords;
          }
          // For several atoms the position is their mean (atoms at x = 1, 2 and 6 give 3), and the
          // name becomes the pseudo-atom's. A single atom keeps its own name and position.
          if (groupCount[p] > 1) {
            pa.coords = sum / (double)groupCount[p];
            pa.coordsOld = pa.coords;
            for (int q = 0; q < 5; ++q) pa.name[q] = pseudoName[q];
          }
        }
        pa.psAtomType = (uint8_t)groupType[p];
        report("psAtomType: %02d %s %s\n", groupType[p], pa.resName, pa.name);
      }
    }
  }

  // Neighbours within each chain, the two dummies included.
  for (int c = 0; c < numberOfChains; ++c) {
    // d0 and d1 are the dummy slots just before and after the segment.
    const int first = chains[c].first, last = chains[c].last;
    AAResidue* d0 = &residues[first - 1];
    AAResidue* d1 = &residues[last + 1];
    d0->prev = d0->prevPrev = nullptr;
    d0->next = &residues[first];
    d0->nextNext = &residues[first + 1];
    for (int j = first; j <= last; ++j) {
      AAResidue& r = residues[j];
      r.prev = &residues[j - 1];
      // The first residue's prevPrev and the last one's nextNext are null, since nothing of this
      // segment lies beyond the dummies.
      r.prevPrev = j == first ? nullptr : &residues[j - 2];
      r.next = &residues[j + 1];
      r.nextNext = j == last ? nullptr : &residues[j + 2];
    }
    d1->prev = &residues[last];
    d1->prevPrev = &residues[last - 1];
    d1->next = d1->nextNext = nullptr;

    // Type -1 marks a dummy.
    d0->residue_type = -1;
    d1->residue_type = -1;
    // The C-alphas beside the ends: as a snapshot recorded them, or else
    // extrapolated from the three C-alphas at that end.
    const ChainSegment& seg = segments[(size_t)c];
    const ModelAtom* before = seg.chain->residues[(size_t)seg.firstResidue].endAtom("CA");
    const ModelAtom* after = seg.chain->residues[(size_t)(seg.firstResidue + seg.count - 1)].endAtom("CA");
    // The extrapolation is CA(first) + CA(second) - CA(third): C-alphas at x = 0, 3.8 and 7.6 put
    // the dummy at -3.8.
    d0->atomCA.coords = before ? before->position
                               : residues[first].atomCA.coords + residues[first + 1].atomCA.coords -
                                     residues[first + 2].atomCA.coords;
    d1->atomCA.coords = after ? after->position
                              : residues[last].atomCA.coords + residues[last - 1].atomCA.coords -
                                    residues[last - 2].atomCA.coords;
    d0->atomCA.coordsBest = d0->atomCA.coords;
    d1->atomCA.coordsBest = d1->atomCA.coords;
  }

  // The run exits only after every segment has been read, so all missing C-alphas are reported
  // together.
  if (errors > 0) {
    report("\nprogram terminated due to %d error(s) found while reading input pdb file", errors);
    fatalExit();
  }

  // Initialization waits until the links and dummy positions of every segment exist; the dummies
  // are initialized too.
  for (int c = 0; c < numberOfChains; ++c) {
    residues[chains[c].first - 1].initialize();
    residues[chains[c].last + 1].initialize();
    for (int j = chains[c].first; j <= chains[c].last; ++j) residues[j].initialize();
  }

  if (atomsConstraintsFlag) {
    report("atom position constraints swiched ON\n");
    for (int c = 0; c < numberOfChains; ++c) {
      for (int j = chains[c].first; j <= chains[c].last; ++j) {
        Atom& ca = residues[j].atomCA;
        // Only real residues' C-alphas are restrained. Occupancy 0 freezes the atom, and occupancy
        // strictly between 0 and 1 anchors it at its read position, with the B-factor as radius.
        // Occupancy 1 or more leaves it free.
        if (ca.occupancy == 0.0) {
          ca.fixed = 1;
        } else if (ca.occupancy > 0.0 && ca.occupancy < 1.0) {
          ca.positionAnchor = new (std::nothrow) Point3D(ca.coords);
          if (!ca.positionAnchor)
            fatal(
                "error allocating memory in void ProteinStructure::createFromPDB(char*, int) while "
                "initiating "
                "atoms[%d]->coordInitial_ptr\n",
                c);
        }
      }
    }
  }

  // The read structure is the first best snapshot; tables stays unset without a force field.
  saveBestStructure();
  if (forceField) tables = &forceField->protein();
  report("DONE\n");
}

int ProteinStructure::calcNumberOfAtoms() const {
  // Counts pseudo-atoms of real residues only; dummies are skipped.
  int n = 0;
  for (int c = 0; c < numberOfChains; ++c)
    for (int j = chains[c].first; j <= chains[c].last; ++j) n += residues[j].numberOfPsAtoms;
  return n;
}

int ProteinStructure::numberOfModelChains() const { return (int)chainNames.size(); }

int ProteinStructure::get_chainAtoms_ptrs(Atom** atoms_ptrs, int chainIndex) {
  // chainIndex is a selected model chain, not a segment.
  if (chainIndex < 0 || chainIndex >= numberOfModelChains())
    fatal(
        "int ProteinStructure::get_chainAtoms_ptrs(Atom **atoms_ptrs, int chainIndex): chainIndex out of the "
        "chains "
        "table: %d, but should be in range %d:%d\n",
        chainIndex, 0, numberOfModelChains() - 1);
  int n = 0;
  // Collects atoms across all segments of the chain, skipping dummies, and returns the count;
  // atoms_ptrs needs room for all of them.
  for (int s = firstSegment[(size_t)chainIndex]; s < firstSegment[(size_t)chainIndex + 1]; ++s)
    for (int j = chains[s].first; j <= chains[s].last; ++j) n += residues[j].getAllAtomsPtrs(atoms_ptrs + n);
  return n;
}

// --- step bookkeeping -------------------------------------------------

void ProteinStructure::saveBestStructure() {
  // The dummies too: snapshots record their C-alphas.
  for (int c = 0; c < numberOfChains; ++c)
    for (int j = chains[c].first - 1; j <= chains[c].last + 1; ++j) residues[j].saveCoordinates();
}

void ProteinStructure::revertMove(Range r) {
  // The range is clamped to the slot array, so {-1, 3} becomes 0 to 3; dummy slots inside the
  // range are reverted like any residue.
  int lo = r.first < 0 ? 0 : r.first;
  int hi = r.last >= numberOfResidues_with_dummies ? numberOfResidues_with_dummies - 1 : r.last;
  for (int j = lo; j <= hi; ++j) residues[j].turnBack();
}

void ProteinStructure::confirmMove(Range r) {
  // Clamped as in revertMove; each slot copies its trial state into Old.
  int lo = r.first < 0 ? 0 : r.first;
  int hi = r.last >= numberOfResidues_with_dummies ? numberOfResidues_with_dummies - 1 : r.last;
  for (int j = lo; j <= hi; ++j) residues[j].confirm();
}

// --- output ---------------------------------------------------------------------------

void ProteinStructure::appendChainTopology(int chainIndex, Topology* t) const {
  if (chainIndex < 0 || chainIndex >= numberOfModelChains())
    fatal(
        "improper call of function: ProteinStructure::appendChainTopology(int chainIndex, Topology* t), "
        "chainIndex: %d out of range 0..%d\n",
        chainIndex, numberOfModelChains() - 1);
  // Atoms appended earlier stay untouched; only the atoms of this chain receive its name.
  const size_t firstAtom = t->atoms.size();
  for (int s = firstSegment[(size_t)chainIndex]; s < firstSegment[(size_t)chainIndex + 1]; ++s)
    for (int j = chains[s].first; j <= chains[s].last; ++j) residues[j].appendTopology(t);
  for (size_t a = firstAtom; a < t->atoms.size(); ++a) t->atoms[a].chainId = chainNames[(size_t)chainIndex];
  // chainEnds receives the atom count after this chain, one past its last atom.
  t->chainEnds.push_back((int)t->atoms.size());
}
