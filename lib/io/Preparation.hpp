#ifndef QUILLON_PREPARATION_HPP
#define QUILLON_PREPARATION_HPP

#include <map>
#include <string>
#include <vector>

#include "io/StructureModel.hpp"
#include "io/StructureReader.hpp"

// How a model is prepared for the simulator.
struct PrepareOptions {
  // Drop residues that miss atoms the coarse-grained model needs (the chain
  // breaks there) instead of refusing the file.
  bool dropIncomplete = false;
  // Bond gates between consecutive nucleotides (Å): O3'(i)-P(i+1), or
  // C4'(i)-P(i+1) when O3' is absent; beyond them the chain is broken.
  double maxO3PDistance = 2.0;
  double maxC4PDistance = 5.0;
  // The fewest residues of a segment (between breaks) of an RNA or protein
  // chain; shorter segments are dropped.
  int minSegmentLength = 3;
};

// What the preparation did, for one short summary on standard error.
struct PreparationReport {
  ReadSummary read;
  std::map<std::string, int> watersRemoved;      // by residue name
  std::map<std::string, int> ionsRemoved;        // by residue name
  std::map<std::string, int> ligandsRemoved;     // by residue name
  std::vector<std::string> modifiedMapped;       // "A 12 PSU -> U", one per residue
  std::vector<std::string> phosphatesRebuilt;    // "A 1 G", one per residue
  std::vector<std::string> basesRebuilt;         // "A 12 G: N7, C8", one per residue
  std::vector<std::string> nucleotidesRebuilt;   // "A 13 U: C1', C2', O2', N1, ...", one per residue
  std::vector<std::string> sideChainsCompleted;  // "B 7 LYS: CE, NZ", one per residue
  std::vector<std::string> chainBreaks;          // "A 33/34 (O3'-P 9.2 A)", one per break
  std::vector<std::string> residuesDropped;      // "A 57 C: no C2", one per residue
  int nucleotidesKept = 0;
  int aminoAcidsKept = 0;
  int nucleotidesDropped = 0;  // incomplete or in too short a segment
  int aminoAcidsDropped = 0;

  // Prints the summary: a few lines, counts and residue lists.
  void print() const;
};

// Prepares a model for the simulator's set-up: removes waters, ions and
// ligands; maps modified nucleotides and amino acids to their standard
// parent (the file's own list first, then gemmi's residue tables, then the
// project's own table) and gives the atoms of C-glycosides (pseudouridine)
// the roles of the parent's atoms; marks chain breaks from the geometry;
// rebuilds a missing 5'-terminal phosphate from the nucleotide's own atoms;
// rebuilds disordered bases and backbones (io/BaseRebuild.hpp); completes truncated
// amino-acid side chains (io/SideChainRebuild.hpp);
// drops incomplete residues when options allow, and RNA segments shorter
// than options.minSegmentLength. Refuses, as an Error naming the chain,
// residue number and name, and the fix: DNA chains, residues with no known
// parent, incomplete residues (unless dropped).
PreparationReport prepareModel(StructureModel& model, const PrepareOptions& options = PrepareOptions());

#endif
