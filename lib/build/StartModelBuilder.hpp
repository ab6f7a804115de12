#ifndef QUILLON_STARTMODELBUILDER_HPP
#define QUILLON_STARTMODELBUILDER_HPP

// Builds a coarse-grained start model of RNA chains from their secondary
// structure, deterministically, from the build templates:
//
// - stems are A-form helices stacked with the template's step; every paired
//   nucleotide sits at its base type's bead positions in the pair frame;
// - a hairpin loop takes the derived fragment of its length in the closing
//   pair's frame (its bonds then brought to the mean lengths), or lies on an
//   arc beyond the closing pair when no fragment has its length;
// - a bulge or internal loop continues the stem: the inner stem starts as
//   many A-form steps further as the longer side needs and the shorter side
//   can span; a side that fills those steps sits at helical positions, the
//   other lies on an arc that bulges away from the helix axis;
// - a multi-branch loop, and the outer loop when it holds several stems,
//   lays its backbone on a circle (every bond, every stem's P and C4'
//   anchors and every chain break a chord of it); the closing stem points
//   away on one side of the circle's plane, the branch stems spread around
//   the axis on the other side, each turned about its anchors as far as its
//   bonds into the loop keep their mean angles;
// - unpaired nucleotides next to a chain end continue their strand's helix.
//
// Bonds along the backbone get the mean lengths of the templates. Bases of
// nucleotides off the stems sit in their nucleotide's local frame at the
// template's mean position. A final pass relieves clashes (two beads of
// different nucleotides closer than 3.0 Å) by turning parts about the line
// through the two beads that bond them to the rest: stems with everything
// beyond them, loop strands and stretches of them, unpaired ends, single
// bases; every bond keeps its length. When it cannot, the model is laid out
// again with the branch stems spread another way. The model is centred: the
// mean of its beads lies at the origin.
//
// Pairs written with a pseudoknot bracket ('[', '{', '<') are ignored: only
// the nested structure is built.

#include "build/BuildTemplates.hpp"
#include "io/SecondaryStructure.hpp"
#include "io/StructureModel.hpp"

// The model: one chain per input chain with its identifier, residues numbered
// from 1, five atoms per nucleotide (P, C4', N9 or N1, C2, C6 or C4), atoms
// numbered from 1. Refuses (Error naming the chain and residue) letters other
// than A, C, G, U, chains shorter than 3 nucleotides, pairs out of range,
// nested pairs that share a nucleotide or cross, pairs other than A-U, G-C and
// G-U, hairpin loops shorter than 3 nucleotides, and a model whose clashes the
// relief cannot remove.
StructureModel buildStartModel(const SecondaryStructure& structure, const BuildTemplates& templates);

#endif
