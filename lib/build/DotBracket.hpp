#ifndef QUILLON_DOTBRACKET_HPP
#define QUILLON_DOTBRACKET_HPP

#include <string>

#include "io/SecondaryStructure.hpp"

// Reads a sequence and its dot-bracket as written on a command line: chains
// separated by '&' at the same places in both, named A, B, C, ... in order
// (then a-z, 0-9); letters are taken in upper case and checked by the
// builder. '(' ')' pairs are the nested structure; '[' ']', '{' '}' and
// '<' '>' pairs are pseudoknots, each kind matched on its own. Refuses, with
// the position (1-based, '&' counted) in the message: texts of different
// lengths, misplaced '&', unbalanced brackets, other characters.
SecondaryStructure parseDotBracket(const std::string& sequence, const std::string& dotBracket);

#endif
