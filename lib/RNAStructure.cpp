// The RNA part of a system: chain layout, construction from PDB, moves and
// step bookkeeping. (Energy members live in RNAStructure_energy.cpp.)
#include "RNAStructure.hpp"

#include <cfloat>

#include "Error.hpp"

// DBL_MAX as the start means any finite energy is below the best so far.
RNAStructure::RNAStructure() : bestEnergy(DBL_MAX) {}
RNAStructure::~RNAStructure() {}
// The seed becomes the high 32 bits of a 48-bit state, above the constant 0x330E, in the srand48
// manner; for s = 1 the state is 0x1330E (78606), and bits of s above the low 32 fall outside the
// mask.
void RNAStructure::setSeed(int64_t s) { seed = s; myRandState = ((uint64_t)s * 65536u + 0x330Eu) & 0xFFFFFFFFFFFFull; }
double RNAStructure::myRand() { return 0.0; }
int RNAStructure::randomIndex() { return 0; }
Point3D RNAStructure::getVector(double) { return Point3D(); }
void RNAStructure::allocateTables() {}
// Five atoms per nucleotide; for example, 12 nucleotides give 60.
int RNAStructure::calcNumberOfAtoms() const { return 5 * numberOfNucleotides; }
Nucleotide_Base3Atoms* RNAStructure::get_chainBegin_ptr(int) { return nullptr; }
int RNAStructure::get_chainAtoms_ptrs(Atom**, int) { return 0; }
void RNAStructure::createFromPDB(T_read_pdb*, int, int*, int) {}
void RNAStructure::readHistograms() {}
// Each move here returns a default Range, which revertMove and confirmMove accept without effect.
Range RNAStructure::moveChain() { return Range(); }
int RNAStructure::chooseLocalMoves() { return 0; }
Range RNAStructure::sampleNitrogenLocation() { return Range(); }
Range RNAStructure::oneAtomMove() { return Range(); }
Range RNAStructure::oneAtomMove(int) { return Range(); }
Range RNAStructure::twoAtomsMove() { return Range(); }
Range RNAStructure::twoAtomsMove_P_C4(int) { return Range(); }
Range RNAStructure::twoAtomsMove_C4_P(int) { return Range(); }
Range RNAStructure::fragmentMove() { return Range(); }
void RNAStructure::saveBestStructure() {}
void RNAStructure::revertMove(Range) {}
void RNAStructure::confirmMove(Range) {}
void RNAStructure::saveToTrajectory_coordsOnly_chain(FILE*, int) {}
void RNAStructure::saveToPDB_atomsOnly_chain(FILE*, int) {}
void RNAStructure::saveToPDB_connects_chain(FILE*, int) {}
// The running atom number comes back unchanged, so no bonds are counted for the chain.
int RNAStructure::addBondsForProfl_chain(FILE*, int, int currNumber) { return currNumber; }
