#ifndef QUILLON_SEQUENCEFILES_HPP
#define QUILLON_SEQUENCEFILES_HPP

// The files a user gives to fold an RNA: the sequence file (-s, FASTA, with
// an optional dot-bracket line per record), the secondary-structure file
// (-S, dot-brackets for chains read elsewhere) and the distance restraints
// (-r). docs/folding-input.md describes the formats. Every reader reads the
// whole file and refuses what it cannot take with an Error that names the
// file, the line and, inside sequences and dot-brackets, the column, the
// chain and the residue number (1-based).

#include <string>
#include <vector>

#include "io/SecondaryStructure.hpp"

// Reads a FASTA file, one record per chain, in file order. A record's chain
// identifier is the first word of its name when that word is one letter or
// digit; the other records take, in order, the first of A-Z, a-z, 0-9 (then
// two characters) that no record names. Sequences of A, C, G, U (T read as U,
// lower case accepted; blanks, empty lines, '#' comment lines and CRLF line
// ends ignored) may span several lines. Each record may end with one
// dot-bracket line; then every record must, and the pairs come from the
// brackets matched over all chains joined in file order.
SecondaryStructure readSequenceFile(const std::string& path);

// Reads the base pairs of structure's chains and replaces structure.pairs
// with them (structure is left as it was when the file is refused). Either
// one dot-bracket over all chains joined with '&', optionally after a line
// that is the same sequence (checked against the chains), or one FASTA-like
// record per chain in chain order, each with an optional sequence (checked)
// and one dot-bracket line; a file written for readSequenceFile with
// dot-brackets is such a file.
void readDotBracketFile(const std::string& path, SecondaryStructure& structure);

// Reads one restraint per line: "chain:residue atom chain:residue atom lower
// upper [weight]" (residue numbers may be negative and carry an insertion
// code letter; atoms P, C4', N, C2, C4/C6, MB), '#' comments and blank lines
// ignored. A file without restraints gives an empty list.
std::vector<DistanceRestraint> readDistanceRestraintFile(const std::string& path);

#endif
