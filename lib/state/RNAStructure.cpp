// The RNA part of a system: chain layout, construction from a structure
// model, the search for near pairs and the accept/reject bookkeeping.
#include "state/RNAStructure.hpp"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/Error.hpp"
#include "core/functions.hpp"

// --- construction -------------------------------------------------------------

RNAStructure::RNAStructure() { report("class RNAStructure: Quillon3 flag is set\n"); }

// Every array here comes from new[] or stays null, and delete[] on null does nothing, so an object
// that was never built is destroyed without harm.
RNAStructure::~RNAStructure() {
  delete[] changedSinceBest;
  delete[] isChangedSinceBest;
  delete[] atoms;
  delete[] backbone;
  delete[] nucleotides;
  delete[] chains;
}

// Needs both counts set first: createFromModel sets them just before calling. Sizes: one record
// per nucleotide and dummy, 2 backbone pointers and 5 atom pointers per real nucleotide, and one
// changed-list entry and flag per record.
void RNAStructure::allocateTables() {
  if (numberOfNucleotides <= 0)
    fatal(
        "error in void RNAStructure::allocateTables(): numberOfNucleotides has to be initialized "
        "before calling this function\n");
  if (numberOfNucleotides_with_dummies <= 0)
    fatal(
        "error in void RNAStructure::allocateTables(): numberOfNucleotides_with_dummies has to be "
        "initialized before calling this function\n");
  nucleotides = new (std::nothrow) Nucleotide_Base3Atoms[numberOfNucleotides_with_dummies];
  if (nucleotides == nullptr)
    fatal(" Error in allocating memory for nucleotides in RNAStructure::allocateTables()\n");
  const size_t n = (size_t)numberOfNucleotides;
  backbone = new (std::nothrow) Atom*[2 * n];
  if (backbone == nullptr)
    fatal(" Error in allocating memory for backbone in RNAStructure::allocateTables()\n");
  atoms = new (std::nothrow) Atom*[5 * n];
  if (atoms == nullptr) fatal(" Error in allocating memory for atoms in RNAStructure::allocateTables()\n");
  // A list never holds the same pair twice.
  const size_t nPairs = n * (n - 1) / 2;
  // Each contact list reserves the possible pair count, capped at CONTACTS_RESERVED. For example,
  // 10 nucleotides give 45 pairs and reserve 45, while 100 give 4950 and reserve 2048.
  const size_t reserved = nPairs < (size_t)CONTACTS_RESERVED ? nPairs : (size_t)CONTACTS_RESERVED;
  // A single nucleotide gives 0 pairs, so at least one entry is reserved.
  contactsBefore.pairs.resize(reserved > 0 ? reserved : 1);
  contactsAfter.pairs.resize(reserved > 0 ? reserved : 1);
  acceptedNitrogenGrid.allocate(numberOfNucleotides_with_dummies, NEIGHBOUR_CELL_SIZE);
  // Until refreshAcceptedGrid fills the grid, visitPairsOfMove takes the plain scan.
  acceptedNitrogenGridValid = false;
  scratchGrid.allocate(numberOfNucleotides_with_dummies, NEIGHBOUR_CELL_SIZE);
  neighbourCandidates.allocate(numberOfNucleotides_with_dummies);
  changedSinceBest = new (std::nothrow) int[numberOfNucleotides_with_dummies];
  // The trailing () zero-fills the flags, which must start clear. changedSinceBest needs no fill,
  // because only its first numberOfChangedSinceBest entries are read.
  isChangedSinceBest = new (std::nothrow) unsigned char[numberOfNucleotides_with_dummies]();
  if (changedSinceBest == nullptr || isChangedSinceBest == nullptr)
    fatal(" Error in allocating memory for the changed-nucleotide list in RNAStructure::allocateTables()\n");
  // The first saveBestStructure then copies every record, dummies included.
  everythingChangedSinceBest = true;
  numberOfChangedSinceBest = 0;
}

// Dummies are not counted: 5 atoms per real nucleotide only.
int RNAStructure::calcNumberOfAtoms() const { return 5 * numberOfNucleotides; }

Nucleotide_Base3Atoms* RNAStructure::get_chainBegin_ptr(int chainIndex) {
  if (chainIndex < 0 || chainIndex >= numberOfChains)
    fatal(
        "Nucleotide_Base3Atoms* RNAStructure::get_chainBegin_ptr(int chainIndex): chainIndex out of "
        "the chains table: %d, but should be in range %d:%d\n",
        chainIndex, 0, numberOfChains - 1);
  // chainIndex is a segment index, not a model-chain index, and the pointer is to the segment's
  // first real nucleotide.
  return &nucleotides[chains[chainIndex].first];
}

int RNAStructure::numberOfModelChains() const { return (int)chainNames.size(); }

// chainIndex is a model chain. Its segments are walked in order and their dummies left out, so the
// caller's buffer must hold every atom of every nucleotide of the chain.
int RNAStructure::get_chainAtoms_ptrs(Atom** atoms_ptrs, int chainIndex) {
  if (chainIndex < 0 || chainIndex >= numberOfModelChains())
    fatal(
        "int RNAStructure::get_chainAtoms_ptrs(Atom **atoms_ptrs, int chainIndex): chainIndex out of "
        "the chains table: %d, but should be in range %d:%d\n",
        chainIndex, 0, numberOfModelChains() - 1);
  int written = 0;
  for (int s = firstSegment[(size_t)chainIndex]; s < firstSegment[(size_t)chainIndex + 1]; ++s)
    for (int k = chains[s].first; k <= chains[s].last; ++k)
      written += nucleotides[k].getAllAtomsPtrs(atoms_ptrs + written);
  return written;
}

void RNAStructure::createFromModel(const StructureModel& model, int atomsConstraintsFlag,
                                   const int* chainIndices, int count, ForceField* forceField) {
  // With no chains listed, nothing is built or allocated and every count stays 0.
  if (count == 0 || chainIndices == nullptr) return;

  // A model chain broken by a gap (ModelResidue::breakBefore) is held as one
  // segment per unbroken stretch, each followed by its own dummy, so that no
  // bond, angle or torsion spans the gap.
  const std::vector<ChainSegment> segments = chainSegments(model, chainIndices, count, &firstSegment);
  // numberOfNucleotides counts every residue of each listed chain, across its gaps. The segments
  // only split them, so the totals agree.
  chainNames.clear();
  numberOfNucleotides = 0;
  for (int i = 0; i < count; ++i) {
    const ModelChain& chain = model.chains[(size_t)chainIndices[i]];
    chainNames.push_back(chain.id);
    numberOfNucleotides += (int)chain.residues.size();
  }

  numberOfChains = (int)segments.size();
  chains = new (std::nothrow) Range[segments.size()];
  if (chains == nullptr) fatal(" Error in allocating memory for chains\n");

  report("\nRNA chains:\n");
  int slot = 0;
  for (int i = 0; i < count; ++i) {
    const ModelChain& chain = model.chains[(size_t)chainIndices[i]];
    report("chain %s contains %d nucleotides\n", chainName(chain), (int)chain.residues.size());
    const int nSegments = firstSegment[(size_t)i + 1] - firstSegment[(size_t)i];
    for (int s = firstSegment[(size_t)i]; s < firstSegment[(size_t)i + 1]; ++s) {
      const ChainSegment& seg = segments[(size_t)s];
      // Records are laid out segment after segment, each followed by its dummy. For example,
      // segments of 5 and 3 nucleotides give 0..4 with dummy 5, then 6..8 with dummy 9, so slot
      // ends at 10.
      chains[s].first = slot;
      chains[s].last = slot + seg.count - 1;
      slot += seg.count + 1;  // one slot for the segment's dummy
      if (nSegments > 1) {
        const ModelResidue& a = chain.residues[(size_t)seg.firstResidue];
        const ModelResidue& b = chain.residues[(size_t)(seg.firstResidue + seg.count - 1)];
        report("  segment %d of %d: residues %s to %s, %d nucleotides\n", s - firstSegment[(size_t)i] + 1,
               nSegments, residueNumberText(a).c_str(), residueNumberText(b).c_str(), seg.count);
      }
    }
  }
  report("\n");

  // One dummy per segment. In the example above, 8 + 2 = 10 records, matching slot.
  numberOfNucleotides_with_dummies = numberOfChains + numberOfNucleotides;
  allocateTables();

  // Atoms, counting every missing atom, unknown residue and short chain, so
  // that all faults of the file are listed before the run stops.
  int errors = 0;
  // A residue that lacks atoms of the model is named with its chain and the
  // atoms it lacks.
  const std::string where = model.source.empty() ? "" : "structure file " + model.source + ", ";
  auto reportMissing = [&](const ModelChain& chain, const ModelResidue& residue, const std::string& lacking) {
    report("%schain %s: residue %s %s lacks %s, which the coarse-grained model needs\n", where.c_str(),
           chainName(chain), residueNumberText(residue).c_str(), residue.name.c_str(), lacking.c_str());
  };
  for (int i = 0; i < numberOfChains; ++i) {
    const ChainSegment& seg = segments[(size_t)i];
    const char chainId = chainLetter(*seg.chain);
    for (int r = 0; r < seg.count; ++r) {
      const ModelResidue& residue = seg.chain->residues[(size_t)(seg.firstResidue + r)];
      Nucleotide_Base3Atoms& nuc = nucleotides[chains[i].first + r];
      // A missing P or C4' counts one error each and skips the base atoms, since the residue
      // cannot be placed.
      bool hasP = takeAtom(residue, chainId, "P", &nuc.atomP) > 0;
      bool hasC4 = takeAtom(residue, chainId, "C4'|C4*", &nuc.atomC4) > 0;
      if (!hasP) ++errors;
      if (!hasC4) ++errors;
      if (!hasP || !hasC4) {
        reportMissing(*seg.chain, residue, !hasP && !hasC4 ? "P, C4'" : !hasP ? "P" : "C4'");
        continue;
      }

      const char* resName = residue.standard().c_str();
      const char* nitrogenName = nullptr;
      // A and G (purines) take N9 and C6; C and U take N1 and C4. baseType 0..3 selects which, and
      // -1 is kept for dummies.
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
        report("unrecognized type of nucleotide, name: %s\n", resName);
        report("nucleotide not initiated\n");
      }
      bool hasN = nitrogenName != nullptr && takeAtom(residue, chainId, nitrogenName, &nuc.atomNitrogen) > 0;
      bool hasC2 = takeAtom(residue, chainId, "C2", &nuc.atomC2) > 0;
      const char* fourthName = (nuc.baseType == 1 || nuc.baseType == 3) ? "C4" : "C6";
      bool hasC4C6 = takeAtom(residue, chainId, fourthName, &nuc.atomC4C6) > 0;

      // The MB record gets its name and the C4' atom's chain and residue number here. Its position
      // is not read from the file.
      strcpy(nuc.atomMB.name, "MB");
      nuc.atomMB.chainId = nuc.atomC4.chainId;
      nuc.atomMB.resSeq = nuc.atomC4.resSeq;

      // One error per residue, however many base atoms it lacks.
      if (!hasN || !hasC2 || !hasC4C6) {
        ++errors;
        // An unrecognised residue was named above; its base atoms are not looked for.
        if (nitrogenName) {
          std::string missing;
          for (const auto& atom : {std::make_pair(hasN, nitrogenName), std::make_pair(hasC2, "C2"),
                                   std::make_pair(hasC4C6, fourthName)})
            if (!atom.first) missing += (missing.empty() ? "" : ", ") + std::string(atom.second);
          reportMissing(*seg.chain, residue, missing);
        }
      }
    }
  }

  // Neighbour links: first has no prev, the dummy has no next.
  for (int i = 0; i < numberOfChains; ++i) {
    // Links run only within a segment: its first record has no prev and its dummy no next. Nothing
    // links across a gap, and lastSearchedRecord detects a dummy by its null next.
    const int first = chains[i].first, dummy = chains[i].last + 1;
    for (int k = first; k <= dummy; ++k) {
      nucleotides[k].prev = (k == first) ? nullptr : &nucleotides[k - 1];
      nucleotides[k].next = (k == dummy) ? nullptr : &nucleotides[k + 1];
    }
  }

  // g counts real nucleotides only, so backbone and atoms stay dense without holes for dummies. In
  // the example above, record 6 has g = 5 and fills atoms[25..29].
  int g = 0;
  for (int i = 0; i < numberOfChains; ++i) {
    for (int k = chains[i].first; k <= chains[i].last; ++k, ++g) {
      backbone[2 * g] = &nucleotides[k].atomP;
      backbone[2 * g + 1] = &nucleotides[k].atomC4;
      nucleotides[k].getAllAtomsPtrs(&atoms[5 * g]);
    }
  }

  // Dummies: as a snapshot recorded them, or else by rule: the P after the
  // last nucleotide repeats the step from the penultimate C4' to the last P;
  // the C4' after it repeats the last P->C4' step, so that the last
  // nucleotide's theta sees a plausible geometry.
  for (int i = 0; i < numberOfChains; ++i) {
    const int first = chains[i].first, last = chains[i].last;
    Nucleotide_Base3Atoms& dummy = nucleotides[last + 1];
    dummy.baseType = -1;
    const ChainSegment& seg = segments[(size_t)i];
    const ModelResidue* lastResidue =
        seg.count > 0 ? &seg.chain->residues[(size_t)(seg.firstResidue + seg.count - 1)] : nullptr;
    // last - first > 1 means at least 3 nucleotides, so record last - 1 exists. Without a recorded
    // P, p = C4'(last) + (P(last) - C4'(last - 1)). lastResidue is non-null here because count >
    // 0.
    if (last - first > 1) {
      const Nucleotide_Base3Atoms& lastNuc = nucleotides[last];
      const ModelAtom* recordedP = lastResidue->endAtom("P");
      const ModelAtom* recordedC4 = lastResidue->endAtom("C4'");
      Point3D p = recordedP ? recordedP->position
                            : lastNuc.atomC4.coords + (lastNuc.atomP.coords - nucleotides[last - 1].atomC4.coords);
      // Current, old and best copies start equal, so a revert or a best save before any move
      // changes nothing.
      dummy.atomP.coords = dummy.atomP.coordsOld = dummy.atomP.coordsBest = p;
      Point3D c4 = recordedC4 ? recordedC4->position : p + (lastNuc.atomC4.coords - lastNuc.atomP.coords);
      dummy.atomC4.coords = dummy.atomC4.coordsOld = dummy.atomC4.coordsBest = c4;
    } else if (segments[(size_t)i].count == (int)segments[(size_t)i].chain->residues.size()) {
      report(
          "chain %s is to short, terminal part cannot be properly initiated, chain has to be at "
          "least 3 nucleotides\n",
          chainName(*segments[(size_t)i].chain));
      ++errors;
    } else {
      report(
          "chain %s: the segment between chain breaks from residue %s to %s holds %d nucleotide(s), but a "
          "segment needs at least 3 to place the phosphate after it; remove these residues from the file\n",
          chainName(*seg.chain), residueNumberText(seg.chain->residues[(size_t)seg.firstResidue]).c_str(),
          residueNumberText(seg.chain->residues[(size_t)(seg.firstResidue + seg.count - 1)]).c_str(),
          seg.count);
      ++errors;
    }
  }

  // Stops only after every chain has been checked, so all faults are reported in one run.
  if (errors != 0)
    fatal("\nprogram terminated due to %d error(s) found while reading input pdb file", errors);

  // Only real nucleotides are initialized; the dummies keep the P and C4' set above.
  for (int i = 0; i < numberOfChains; ++i)
    for (int k = chains[i].first; k <= chains[i].last; ++k) nucleotides[k].initialize();

  if (atomsConstraintsFlag) {
    report("atom position constraints swiched ON\n");
    // Occupancy 0 fixes an atom. Occupancy strictly between 0 and 1 anchors it at its file
    // position. Occupancy 1 or above leaves it free. Any previous anchor is deleted first.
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
        // For the last nucleotide of a segment, k + 1 is the dummy, whose P is fixed as well.
        nucleotides[k + 1].atomP.fixed = 1;
      }
    }
  }

  // everythingChangedSinceBest is still true from allocateTables, so this copies every record,
  // dummies included, and starts the changed-list bookkeeping.
  saveBestStructure();

  // Without a force field, tables stays null and the nucleotides get no table pointers.
  if (forceField) attachTables(forceField->rna());
  report("DONE\n");
}

// Only real nucleotides get the tables; dummies get none. The tables are not owned and must
// outlive this object.
void RNAStructure::attachTables(const RnaTables& rnaTables) {
  tables = &rnaTables;
  for (int i = 0; i < numberOfChains; ++i) {
    for (int k = chains[i].first; k <= chains[i].last; ++k) {
      nucleotides[k].assignHistogramPtrs(tables->grids.get());
      nucleotides[k].assignEllipsoidPtrs(tables->ellipsoids.get());
      nucleotides[k].assignConformersPtr(tables->conformers);
    }
  }
}

// --- step bookkeeping -------------------------------------------------------------

void RNAStructure::markChangedSinceBest(int first, int last) {
  // While a full copy is already pending, per-record marks are not needed. A negative first is
  // clamped to 0. The flags drop duplicates, so each record enters the list once and the list
  // never exceeds one entry per record.
  if (everythingChangedSinceBest) return;
  for (int k = first < 0 ? 0 : first; k <= last; ++k) {
    if (isChangedSinceBest[k]) continue;
    isChangedSinceBest[k] = 1;
    changedSinceBest[numberOfChangedSinceBest++] = k;
  }
}

void RNAStructure::saveBestStructure() {
  // The full path covers dummies through last + 1. The partial path relies on every change having
  // been marked through markChangedSinceBest.
  if (everythingChangedSinceBest || useReferenceEnergy) {
    // The dummies too: snapshots record their P and C4'.
    for (int i = 0; i < numberOfChains; ++i)
      for (int k = chains[i].first; k <= chains[i].last + 1; ++k) nucleotides[k].saveCoordinates();
  } else {
    // Every other record still has its best coordinates.
    for (int m = 0; m < numberOfChangedSinceBest; ++m) nucleotides[changedSinceBest[m]].saveCoordinates();
  }
  // If called before allocateTables, the full copy above has run, and everythingChangedSinceBest
  // stays true for the next call.
  if (isChangedSinceBest == nullptr) return;  // tables not allocated yet
  for (int m = 0; m < numberOfChangedSinceBest; ++m) isChangedSinceBest[changedSinceBest[m]] = 0;
  numberOfChangedSinceBest = 0;
  everythingChangedSinceBest = false;
}

void RNAStructure::revertMove(Range r) {
  // Restored coordinates are the accepted ones, which may differ from the best, so the records are
  // marked as touched.
  markChangedSinceBest(r.first, r.last);
  for (int i = r.first; i <= r.last; ++i) nucleotides[i].turnBack();
}

// Marking follows confirm. The grid is then updated from coordsOld, which by now holds the newly
// accepted positions. Dummies are skipped by contains, and a grid that is not valid is left for
// refreshAcceptedGrid to rebuild.
void RNAStructure::confirmMove(Range r) {
  for (int i = r.first; i <= r.last; ++i) nucleotides[i].confirm();
  markChangedSinceBest(r.first, r.last);
  if (acceptedNitrogenGridValid) {
    for (int i = r.first; i <= r.last; ++i)
      if (acceptedNitrogenGrid.contains(i))
        acceptedNitrogenGrid.update(i, nucleotides[i].atomNitrogen.coordsOld);
  }
}

// --- pair search --------------------------------------------------------------------

void RNAStructure::refreshAcceptedGrid() {
  // With no chains there is nothing to index, and the grid keeps its previous validity.
  if (numberOfChains == 0) return;
  acceptedNitrogenGrid.clear();
  // Only real nucleotides are inserted, at their accepted positions (coordsOld).
  for (int c = numberOfChains - 1; c >= 0; c--)
    for (int k = chains[c].last; k >= chains[c].first; k--)
      acceptedNitrogenGrid.insert(k, nucleotides[k].atomNitrogen.coordsOld);
  acceptedNitrogenGridValid = true;
}

void RNAStructure::findContactsOfMove(Range range) {
  // The visits do nothing; the point is the side effect of filling contactsBefore, then
  // contactsAfter, and setting contactsBeforeSearched.
  visitPairsOfMove<true>(range, [](int, int, double) {});
  visitPairsOfMove<false>(range, [](int, int, double) {});
}

// --- output ---------------------------------------------------------------------

void RNAStructure::appendChainTopology(int chainIndex, Topology* t) const {
  if (chainIndex < 0 || chainIndex >= numberOfModelChains())
    fatal(
        "improper call of function: RNAStructure::appendChainTopology(int chainIndex, Topology* t), "
        "chainIndex: %d out of range 0..%d\n",
        chainIndex, numberOfModelChains() - 1);
  // The chain's atoms start at firstAtom, so only they are renamed below. chainEnds then records
  // one past the chain's last atom.
  const size_t firstAtom = t->atoms.size();
  for (int s = firstSegment[(size_t)chainIndex]; s < firstSegment[(size_t)chainIndex + 1]; ++s)
    for (int k = chains[s].first; k <= chains[s].last; ++k) nucleotides[k].appendTopology(t);
  for (size_t a = firstAtom; a < t->atoms.size(); ++a) t->atoms[a].chainId = chainNames[(size_t)chainIndex];
  t->chainEnds.push_back((int)t->atoms.size());
}
