#include "system/EntireStructure.hpp"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Error.hpp"

namespace {

// Clash penalty (kT) of a pseudo-atom within sqrt(13) Å of a phosphate, and
// the squared distances (Å^2) that bound the clash zone and the grid zone.
constexpr double P_PSATOM_CLASH_PENALTY = 6.0;
constexpr double P_PSATOM_CLASH_DIST_SQR = 13.0;
constexpr double P_PSATOM_CUTOFF_DIST_SQR = 100.0;

}  // namespace

EntireStructure::EntireStructure() = default;

EntireStructure::~EntireStructure() {
  delete[] atomPtrs;
  atomPtrs = nullptr;
  numberOfAtoms = 0;
  delete[] v_chainType_chainIndex;
  v_chainType_chainIndex = nullptr;
  delete rnaStruct;
  rnaStruct = nullptr;
  delete proteinStruct;
  proteinStruct = nullptr;
}

// ---------------------------------------------------------------------------
// set-up
// ---------------------------------------------------------------------------

double EntireStructure::initializeEnergies() {
  const double total = calcTotalEnergy();
  // Make every saved state (accepted and best) equal to the starting state.
  if (rnaStruct) {
    rnaStruct->saveBestStructure();
    Range all;
    all.first = all.firstMoved = 0;
    all.last = all.lastMoved = rnaStruct->numberOfNucleotides_with_dummies - 1;
    rnaStruct->confirmMove(all);
  }
  if (proteinStruct) {
    proteinStruct->saveBestStructure();
    Range all;
    all.first = all.firstMoved = 0;
    all.last = all.lastMoved = proteinStruct->numberOfResidues_with_dummies - 1;
    proteinStruct->confirmMove(all);
  }
  if (rnaStruct && proteinStruct) proteinRNA_energyAccepted = proteinRNA_energy;
  return total;
}

int EntireStructure::derive_chainType(const ModelChain& chain) {
  const char chainId = chainLetter(chain);
  const int n = (int)chain.residues.size();

  std::vector<int> countP(n), countC4(n), countCA(n);
  long sumP = 0, sumC4 = 0, sumCA = 0;
  for (int r = 0; r < n; r++) {
    countP[r] = chain.residues[(size_t)r].countAtoms("P");
    countC4[r] = chain.residues[(size_t)r].countAtoms("C4'|C4*");
    countCA[r] = chain.residues[(size_t)r].countAtoms("CA");
    sumP += countP[r];
    sumC4 += countC4[r];
    sumCA += countCA[r];
  }

  if (sumP == 0 && sumC4 == 0 && sumCA == 0)
    fatal(
        "chain '%c' cannot be classified neighter as PROTEIN nor as RNA, it doesn't containt any atoms "
        "named: CA, P, C4'|C4*\n",
        chainId);
  if ((sumP != 0 || sumC4 != 0) && sumCA != 0)
    fatal(
        "chain '%c' cannot be classified neighter as PROTEIN nor as RNA, it containts both atoms named: CA, "
        "P, C4'|C4*\n",
        chainId);

  bool faulty = false;
  if (sumP != 0 || sumC4 != 0) {
    for (int r = 0; r < n; r++) {
      if (countP[r] == 0) {
        report("chain '%c' looks like RNA but missing P atom at position: %d\n", chainId, r + 1);
        faulty = true;
      } else if (countP[r] > 1) {
        report("chain '%c' looks like RNA but there are extra P atom at position: %d\n", chainId, r + 1);
      }
    }
    for (int r = 0; r < n; r++) {
      if (countC4[r] == 0) {
        report("chain '%c' looks like RNA but missing C4' or C4* atom at position: %d\n", chainId, r + 1);
        faulty = true;
      } else if (countC4[r] > 1) {
        report("chain '%c' looks like RNA but there are extra C4' or C4* atom at position: %d\n", chainId,
               r + 1);
      }
    }
    if (faulty) fatal("program termination\n");
    return CHAIN_TYPE_RNA;
  }

  for (int r = 0; r < n; r++) {
    if (countCA[r] == 0) {
      report("chain '%c' looks like PROTEIN but missing CA atom at position: %d\n", chainId, r + 1);
      faulty = true;
    } else if (countCA[r] > 1) {
      report("chain '%c' looks like PROTEIN but there are extra CA atom at position: %d\n", chainId, r + 1);
    }
  }
  if (faulty) fatal("program termination\n");
  return CHAIN_TYPE_PROTEIN;
}

void EntireStructure::createFromPDB(const char* filename, int atomsConstraintsFlag, ForceField* forceField) {
  report("\nreading input pdb file: %s\n", filename);
  createFromModel(readPdbModel(filename), atomsConstraintsFlag, forceField);
}

void EntireStructure::createFromModel(const StructureModel& model, int atomsConstraintsFlag,
                                      ForceField* forceField) {
  numberOfChains = (int)model.chains.size();
  if (numberOfChains > MAX_N_CHAINS) {
    report("current version allows for simulations systems composed of max %d chains\n", MAX_N_CHAINS);
    fatal("number of chains found in pdb file: %s is %d\n", model.source.c_str(), numberOfChains);
  }
  report("\nnumber of recognized chains: %d\n\n", numberOfChains);

  if (v_chainType_chainIndex)
    fatal(
        "improper use of function void EntireStructure::createFromPDB(const char *filename, int "
        "atomsConstraintsFlag), v_chainType_chainIndex is already allocated\n");
  v_chainType_chainIndex = new ChainTypeIndex[numberOfChains > 0 ? numberOfChains : 1];

  int nProteinChains = 0, nRnaChains = 0;
  for (int i = 0; i < numberOfChains; i++) {
    const ModelChain& chain = model.chains[(size_t)i];
    const char chainId = chainLetter(chain);
    report("chain '%c' contains: %d residues\n", chainId, (int)chain.residues.size());
    const int type = derive_chainType(chain);
    if (type == CHAIN_TYPE_PROTEIN) {
      report("chain '%c' is classified as PROTEIN\n\n", chainId);
      v_chainType_chainIndex[i].type = CHAIN_TYPE_PROTEIN;
      v_chainType_chainIndex[i].index = nProteinChains++;
    } else if (type == CHAIN_TYPE_RNA) {
      report("chain '%c' is classfied as RNA\n\n", chainId);
      v_chainType_chainIndex[i].type = CHAIN_TYPE_RNA;
      v_chainType_chainIndex[i].index = nRnaChains++;
    } else {
      report("chain '%c' incorrect type, can't be handle\n", chainId);
      fatal("program termination\n");
    }
  }

  if (nProteinChains > 0) report("\nnumber of PROTEIN chain(s) to be parsed: %d\n", nProteinChains);
  if (nRnaChains > 0) report("\nnumber of   RNA   chain(s) to be parsed: %d\n", nRnaChains);

  // The protein part is always built before the RNA part.
  if (nProteinChains > 0) {
    std::vector<int> indices;
    for (int i = 0; i < numberOfChains; i++)
      if (v_chainType_chainIndex[i].type == CHAIN_TYPE_PROTEIN) indices.push_back(i);
    proteinStruct = new ProteinStructure();
    proteinStruct->createFromModel(model, atomsConstraintsFlag, indices.data(), (int)indices.size(),
                                   forceField);
  }
  if (nRnaChains > 0) {
    std::vector<int> indices;
    for (int i = 0; i < numberOfChains; i++)
      if (v_chainType_chainIndex[i].type == CHAIN_TYPE_RNA) indices.push_back(i);
    rnaStruct = new RNAStructure();
    rnaStruct->createFromModel(model, atomsConstraintsFlag, indices.data(), (int)indices.size(), forceField);
  }

  totalResidues_with_dummies = 0;
  if (proteinStruct) totalResidues_with_dummies += proteinStruct->numberOfResidues_with_dummies;
  if (rnaStruct) totalResidues_with_dummies += rnaStruct->numberOfNucleotides_with_dummies;
  if (!proteinStruct && !rnaStruct)
    fatal(
        "data inconsistency in void EntireStructure::createFromPDB(const char*, int), neither rnaStruct nor "
        "proteinStruct is initiated\n");

  x_protein_frc =
      proteinStruct ? (double)proteinStruct->numberOfResidues_with_dummies / totalResidues_with_dummies : 0.0;
  x_rna_frc =
      rnaStruct ? (double)rnaStruct->numberOfNucleotides_with_dummies / totalResidues_with_dummies : 0.0;
  report("\nx_protein_frc: %.3lf\nx_rna_frc: %.3lf\n", x_protein_frc, x_rna_frc);

  calcNumberOfAtoms();
  allocateTables();
  if (forceField && rnaStruct && proteinStruct) proteinRNA_grids = forceField->rnaProtein().grids;

  int n_atoms_counter = 0;
  for (int i = 0; i < numberOfChains; i++) {
    const ChainTypeIndex& entry = v_chainType_chainIndex[i];
    Atom** dest = atomPtrs ? atomPtrs + n_atoms_counter : nullptr;
    if (entry.type == CHAIN_TYPE_PROTEIN) {
      n_atoms_counter += proteinStruct->get_chainAtoms_ptrs(dest, entry.index);
    } else if (entry.type == CHAIN_TYPE_RNA) {
      n_atoms_counter += rnaStruct->get_chainAtoms_ptrs(dest, entry.index);
    } else {
      fatal(
          "void EntireStructure::createFromPDB(const char *filename, int atomsConstraintsFlag): illegal type "
          "of chain in table v_chainType_chainIndex[%d]\n",
          i);
    }
  }
  report("n_atoms_counter: %d\n", n_atoms_counter);
  if (n_atoms_counter != numberOfAtoms)
    fatal(
        "data inconsistency in: void EntireStructure::createFromPDB(const char *filename, int "
        "atomsConstraintsFlag): numberOfAtoms: %d is not equal to n_atoms_counter: %d\n",
        numberOfAtoms, n_atoms_counter);

  topology = Topology();
  for (int i = 0; i < numberOfChains; i++) {
    const ChainTypeIndex& entry = v_chainType_chainIndex[i];
    if (entry.type == CHAIN_TYPE_PROTEIN)
      proteinStruct->appendChainTopology(entry.index, &topology);
    else
      rnaStruct->appendChainTopology(entry.index, &topology);
  }
}

int EntireStructure::calcNumberOfAtoms() {
  if (numberOfAtoms != 0)
    report(
        "warning: function: int EntireStructure::calcNumberOfAtoms() is called when variable numberOfAtoms "
        "is already set to: %d\n",
        numberOfAtoms);
  numberOfAtoms = 0;
  if (proteinStruct) numberOfAtoms += proteinStruct->calcNumberOfAtoms();
  if (rnaStruct) numberOfAtoms += rnaStruct->calcNumberOfAtoms();
  report("int EntireStructure::calcNumberOfAtoms(): numberOfAtoms: %d\n", numberOfAtoms);
  return numberOfAtoms;
}

void EntireStructure::allocateTables() {
  if (numberOfAtoms == 0) {
    report(
        "warning: void EntireStructure::allocateTables(): numberOfAtoms is 0, probably some function to "
        "calculate numberOfatoms should be lauched before\n");
    return;
  }
  delete[] atomPtrs;
  atomPtrs = new Atom*[numberOfAtoms]();
}

// ---------------------------------------------------------------------------
// Monte Carlo step
// ---------------------------------------------------------------------------

double EntireStructure::calcTotalEnergy() {
  double sum = 0.0;
  if (proteinStruct) {
    proteinStruct->calcTotalEnergy();
    sum += proteinStruct->chainEnergy;
  }
  if (rnaStruct) {
    rnaStruct->calcTotalEnergy();
    sum += rnaStruct->chainEnergy;
    if (proteinStruct) {
      proteinRNA_calcTotalEnergy();
      sum += proteinRNA_energy;
    }
  }
  return sum;
}

Range EntireStructure::rnaWhole() const {
  Range r;
  r.firstMoved = rnaStruct->chains[0].first;
  r.lastMoved = rnaStruct->chains[rnaStruct->numberOfChains - 1].last;
  return r;
}

Range EntireStructure::proteinWhole() const {
  Range r;
  r.firstMoved = proteinStruct->chains[0].first;
  r.lastMoved = proteinStruct->chains[proteinStruct->numberOfChains - 1].last;
  return r;
}

double EntireStructure::energyOfMove(const Move& move) {
  const bool both = rnaStruct && proteinStruct;
  if (move.part == Part::Rna) {
    rnaStruct->calcPartialUpdateEnergy(move.range);
    if (both) proteinRNA_calcPartialUpdateTotalEnergy(proteinWhole(), move.range);
  } else {
    proteinStruct->calcPartialUpdateEnergy(move.range);
    if (both) proteinRNA_calcPartialUpdateTotalEnergy(move.range, rnaWhole());
  }
  return currentEnergy();
}

double EntireStructure::currentEnergy() const {
  double total = 0.0;
  if (rnaStruct && proteinStruct) total += proteinRNA_energy;
  if (rnaStruct) total += rnaStruct->chainEnergy;
  if (proteinStruct) total += proteinStruct->chainEnergy;
  return total;
}

void EntireStructure::acceptMove(const Move& move) {
  if (move.part == Part::Rna)
    rnaStruct->confirmMove(move.range);
  else
    proteinStruct->confirmMove(move.range);
  if (rnaStruct && proteinStruct) proteinRNA_energyAccepted = proteinRNA_energy;
}

void EntireStructure::rejectMove(const Move& move) {
  if (move.part == Part::Rna)
    rnaStruct->revertMove(move.range);
  else
    proteinStruct->revertMove(move.range);
  if (rnaStruct && proteinStruct) proteinRNA_energy = proteinRNA_energyAccepted;
}

void EntireStructure::saveBestStructure() {
  if (rnaStruct) rnaStruct->saveBestStructure();
  if (proteinStruct) proteinStruct->saveBestStructure();
}

void EntireStructure::showEnergyDetails() {
  if (proteinStruct) proteinStruct->showEnergyDetails();
  if (rnaStruct) rnaStruct->showEnergyDetails();
  if (rnaStruct && proteinStruct) {
    report("\n\tPROTEIN-RNA energy: %lf\n", proteinRNA_energy);
    report("=====================================\n");
  }
}

// ---------------------------------------------------------------------------
// RNA-protein term
// ---------------------------------------------------------------------------

double EntireStructure::proteinRNA_calc_P_psAtom_energyAfter(Range proteinRange, Range rnaRange) {
  double energy = 0.0;
  for (int i = rnaRange.firstMoved; i <= rnaRange.lastMoved; i++) {
    const Nucleotide_Base3Atoms& nuc = rnaStruct->nucleotides[i];
    if (nuc.baseType == -1) continue;
    const Point3D& p = nuc.atomP.coords;
    for (int j = proteinRange.firstMoved; j <= proteinRange.lastMoved; j++) {
      const AAResidue& res = proteinStruct->residues[j];
      if (res.residue_type == -1) continue;
      for (int a = 0; a < res.numberOfPsAtoms; a++) {
        const Atom& ps = res.psAtoms[a];
        const double d2 = p.squaredDistance(ps.coords);
        if (d2 >= P_PSATOM_CUTOFF_DIST_SQR) continue;
        if (d2 <= P_PSATOM_CLASH_DIST_SQR) {
          energy += P_PSATOM_CLASH_PENALTY;
        } else {
          const Point3D local = nuc.transfPointToLocalUsingPhosVectors(ps.coords);
          energy += proteinRNA_grids[ps.psAtomType].get_value((float)local.x, (float)local.y, (float)local.z);
        }
      }
    }
  }
  return energy;
}

double EntireStructure::proteinRNA_calc_P_psAtom_energyBefore(Range proteinRange, Range rnaRange) {
  double energy = 0.0;
  for (int i = rnaRange.firstMoved; i <= rnaRange.lastMoved; i++) {
    const Nucleotide_Base3Atoms& nuc = rnaStruct->nucleotides[i];
    if (nuc.baseType == -1) continue;
    const Point3D& p = nuc.atomP.coordsOld;
    for (int j = proteinRange.firstMoved; j <= proteinRange.lastMoved; j++) {
      const AAResidue& res = proteinStruct->residues[j];
      if (res.residue_type == -1) continue;
      for (int a = 0; a < res.numberOfPsAtoms; a++) {
        const Atom& ps = res.psAtoms[a];
        const double d2 = p.squaredDistance(ps.coordsOld);
        if (d2 >= P_PSATOM_CUTOFF_DIST_SQR) continue;
        if (d2 <= P_PSATOM_CLASH_DIST_SQR) {
          energy += P_PSATOM_CLASH_PENALTY;
        } else {
          const Point3D local = nuc.transfPointToLocalUsingPhosVectorsOld(ps.coordsOld);
          energy += proteinRNA_grids[ps.psAtomType].get_value((float)local.x, (float)local.y, (float)local.z);
        }
      }
    }
  }
  return energy;
}

double EntireStructure::proteinRNA_calcTotalEnergy() {
  Range proteinRange, rnaRange;
  proteinRange.firstMoved = proteinStruct->chains[0].first;
  proteinRange.lastMoved = proteinStruct->chains[proteinStruct->numberOfChains - 1].last;
  rnaRange.firstMoved = rnaStruct->chains[0].first;
  rnaRange.lastMoved = rnaStruct->chains[rnaStruct->numberOfChains - 1].last;
  proteinRNA_energy = proteinRNA_calc_P_psAtom_energyAfter(proteinRange, rnaRange);
  return proteinRNA_energy;
}

double EntireStructure::proteinRNA_calcPartialUpdateTotalEnergy(Range proteinRange, Range rnaRange) {
  const double before = proteinRNA_calc_P_psAtom_energyBefore(proteinRange, rnaRange);
  const double after = proteinRNA_calc_P_psAtom_energyAfter(proteinRange, rnaRange);
  proteinRNA_energy = proteinRNA_energyAccepted - before + after;
  return proteinRNA_energy;
}

// ---------------------------------------------------------------------------
// outputs
// ---------------------------------------------------------------------------

void EntireStructure::bestCoordinates(std::vector<Point3D>* out) const {
  out->resize((size_t)numberOfAtoms);
  for (int k = 0; k < numberOfAtoms; k++) (*out)[(size_t)k] = atomPtrs[k]->coordsBest;
}
