#ifndef QUILLON_BASEPAIRS_HPP
#define QUILLON_BASEPAIRS_HPP

// The canonical base pairs of an all-atom RNA structure, and the secondary
// structure they make.

#include <string>
#include <vector>

#include "io/SecondaryStructure.hpp"
#include "io/StructureModel.hpp"

// The RNA chains of a prepared model, in order, with the sequences of their
// standard parents (a chain with any other residue is left out).
std::vector<ChainSequence> rnaChainSequences(const StructureModel& model);

// The canonical pairs (Watson-Crick A-U and G-C, wobble G-U) of the RNA
// chains of a prepared all-atom model, positions counted over those chains
// joined in order. A pair is canonical when its hydrogen bonds are made,
// donor to acceptor within MAX_HBOND Å: G-C two of N1-N3, N2-O2 and O6-N4;
// A-U both N1-N3 and N6-O4; G-U both N1-O2 and O6-N3 (G's atoms first). A
// base with several candidates keeps the one of the shortest bonds (their
// mean), taken greedily; within a chain, bases closer than four in
// sequence do not pair (a hairpin loop holds three). Atoms are found by their role, so modified
// nucleotides count as their parents. Bracket kinds, pairs taken in order
// of their first base: '(' when the pair crosses no '(' pair before it,
// else '[', '{' or '<' likewise; a pair that crosses all four is left out.
constexpr double MAX_HBOND = 3.5;  // Å
// And, when both C1' atoms are there, C1'-C1' within these bounds.
constexpr double MIN_C1_C1 = 9.5;   // Å
constexpr double MAX_C1_C1 = 11.5;  // Å
std::vector<BasePair> canonicalPairs(const StructureModel& model);

// The dot-bracket of pairs over chains, the chains' parts joined with '&'.
std::string dotBracketOf(const std::vector<BasePair>& pairs, const std::vector<ChainSequence>& chains);

#endif
