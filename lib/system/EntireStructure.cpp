#include "system/EntireStructure.hpp"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Error.hpp"

namespace {

// Directory of the RNA-protein grids, relative to the working directory.
const char* const protein_RNA__data_path = "./data/protein-rna/";

// Clash penalty (kT) of a pseudo-atom within sqrt(13) Å of a phosphate, and
// the squared distances (Å^2) that bound the clash zone and the grid zone.
constexpr double P_PSATOM_CLASH_PENALTY = 6.0;
constexpr double P_PSATOM_CLASH_DIST_SQR = 13.0;
constexpr double P_PSATOM_CUTOFF_DIST_SQR = 100.0;

// Longest output base a snapshot name may be built from.
constexpr size_t MAX_OUTPUT_BASE_LENGTH = 1000;

}  // namespace

EntireStructure::EntireStructure() = default;

EntireStructure::~EntireStructure() {
  delete[] atomPtrs;
  atomPtrs = nullptr;
  numberOfAtoms = 0;
  delete[] v_chainType_chainIndex;
  v_chainType_chainIndex = nullptr;
  delete[] outputBaseName;
  outputBaseName = nullptr;
  delete[] proteinRNA_grids;  // elements are destroyed in reverse order
  proteinRNA_grids = nullptr;
  delete rnaStruct;
  rnaStruct = nullptr;
  delete proteinStruct;
  proteinStruct = nullptr;
}

// ---------------------------------------------------------------------------
// set-up
// ---------------------------------------------------------------------------

void EntireStructure::initialize(InputParam p) {
  movesConfirmedAtFirst = 0;
  movesConfirmedLater = 0;
  writeNumber = 1;

  if (p.startFromPDB != 1) fatal("start from sequence is inactive\n");

  createFromPDB(p.inputFileName, p.atomsConstraintsFlag, p.randomSeed);
  calcTotalEnergy();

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
  bestEnergy = totalEnergy;

  const char* name = p.outputName ? p.outputName : p.inputFileName;
  initializeOutput(name, p.numberOfReplicas > 0 ? p.curr_ReplicaIndex : -1);
}

int EntireStructure::derive_chainType(T_read_pdb* input_pdb, int curr_chainIndex) {
  if (curr_chainIndex >= input_pdb->n_chains) {
    report(
        "improper use of function int EntireStructure::derive_chainType(T_read_pdb *input_pdb, int "
        "curr_chainIndex)\n");
    fatal("curr_chainIndex: %d exeeds number_of_chains-1: %d\n", curr_chainIndex, input_pdb->n_chains - 1);
  }
  const char chainId = input_pdb->get_chain_id(curr_chainIndex);
  const int n = input_pdb->get_n_residues_in_chain(curr_chainIndex);
  input_pdb->select_chain_for_reading(curr_chainIndex);

  std::vector<int> countP(n), countC4(n), countCA(n);
  long sumP = 0, sumC4 = 0, sumCA = 0;
  Atom scratch;
  for (int r = 0; r < n; r++) {
    countP[r] = input_pdb->get_atom_from_selected_chain(&scratch, r, "P");
    countC4[r] = input_pdb->get_atom_from_selected_chain(&scratch, r, "C4'|C4*");
    countCA[r] = input_pdb->get_atom_from_selected_chain(&scratch, r, "CA");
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

void EntireStructure::createFromPDB(const char* filename, int atomsConstraintsFlag, int64_t runSeed) {
  report("\nreading input pdb file: %s\n", filename);
  T_read_pdb* input_pdb = new T_read_pdb();
  input_pdb->read_file(filename);

  numberOfChains = input_pdb->n_chains;
  if (numberOfChains > MAX_N_CHAINS) {
    report("current version allows for simulations systems composed of max %d chains\n", MAX_N_CHAINS);
    fatal("number of chains found in pdb file: %s is %d\n", filename, numberOfChains);
  }
  report("\nnumber of recognized chains: %d\n\n", numberOfChains);

  if (v_chainType_chainIndex)
    fatal(
        "improper use of function void EntireStructure::createFromPDB(const char *filename, int "
        "atomsConstraintsFlag), v_chainType_chainIndex is already allocated\n");
  v_chainType_chainIndex = new ChainTypeIndex[numberOfChains > 0 ? numberOfChains : 1];

  int nProteinChains = 0, nRnaChains = 0;
  for (int i = 0; i < numberOfChains; i++) {
    const char chainId = input_pdb->get_chain_id(i);
    report("chain '%c' contains: %d residues\n", chainId, input_pdb->get_n_residues_in_chain(i));
    const int type = derive_chainType(input_pdb, i);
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

  // The protein part is always built before the RNA part; each part's private
  // generator is seeded before the part is built.
  if (nProteinChains > 0) {
    std::vector<int> indices;
    for (int i = 0; i < numberOfChains; i++)
      if (v_chainType_chainIndex[i].type == CHAIN_TYPE_PROTEIN) indices.push_back(i);
    proteinStruct = new ProteinStructure();
    proteinStruct->setSeed(runSeed);
    proteinStruct->createFromPDB(input_pdb, atomsConstraintsFlag, indices.data(), (int)indices.size());
  }
  if (nRnaChains > 0) {
    std::vector<int> indices;
    for (int i = 0; i < numberOfChains; i++)
      if (v_chainType_chainIndex[i].type == CHAIN_TYPE_RNA) indices.push_back(i);
    rnaStruct = new RNAStructure();
    rnaStruct->setSeed(runSeed);
    rnaStruct->createFromPDB(input_pdb, atomsConstraintsFlag, indices.data(), (int)indices.size());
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
  readHistograms();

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

  delete input_pdb;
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
  if (rnaStruct && proteinStruct && !proteinRNA_grids)
    proteinRNA_grids = new Histogram3D[ProteinStructure::N_PS_TYPES];
  if (numberOfAtoms == 0) {
    report(
        "warning: void EntireStructure::allocateTables(): numberOfAtoms is 0, probably some function to "
        "calculate numberOfatoms should be lauched before\n");
    return;
  }
  delete[] atomPtrs;
  atomPtrs = new Atom*[numberOfAtoms]();
}

void EntireStructure::readHistograms() {
  if (!rnaStruct || !proteinStruct || !proteinRNA_grids) return;
  report("loading 3D grids for RNA-protein interactions\n");
  char path[1024];
  for (int k = 0; k < ProteinStructure::N_PS_TYPES; k++) {
    snprintf(path, sizeof(path), "%sP__psAtom%02d.grid3D", protein_RNA__data_path, k);
    proteinRNA_grids[k].initialize(path);
  }
  report("DONE\n");
}

// ---------------------------------------------------------------------------
// Monte Carlo step
// ---------------------------------------------------------------------------

void EntireStructure::calcTotalEnergy() {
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
  totalEnergy = sum;
}

bool EntireStructure::makeDecision() {
  if (energyBeforeMove > totalEnergy) {
    movesConfirmedAtFirst++;
    return true;
  }
  const double r = drand48();
  const double p = std::exp((energyBeforeMove - totalEnergy) / temperature);
  if (p >= r) {  // false for a p that is not a number
    movesConfirmedLater++;
    return true;
  }
  return false;
}

void EntireStructure::simulationStep() {
  if (rnaStruct) rnaStruct->temperature = temperature;
  if (proteinStruct) proteinStruct->temperature = temperature;

  calcTotalEnergy();

  // Each part's whole span, used as the range of the part that does not move.
  Range rnaWhole, proteinWhole;
  if (rnaStruct) {
    rnaWhole.firstMoved = rnaStruct->chains[0].first;
    rnaWhole.lastMoved = rnaStruct->chains[rnaStruct->numberOfChains - 1].last;
  }
  if (proteinStruct) {
    proteinWhole.firstMoved = proteinStruct->chains[0].first;
    proteinWhole.lastMoved = proteinStruct->chains[proteinStruct->numberOfChains - 1].last;
  }
  const bool both = rnaStruct && proteinStruct;

  for (int attempt = 0; attempt < totalResidues_with_dummies; attempt++) {
    Range rnaRange = rnaWhole, proteinRange = proteinWhole;
    energyBeforeMove = totalEnergy;
    totalEnergy = 0.0;

    const bool rnaMoves = drand48() < x_rna_frc;
    Range& moved = rnaMoves ? rnaRange : proteinRange;
    moved = rnaMoves ? rnaStruct->moveChain() : proteinStruct->moveChain();
    if (moved.first < 0) {  // a refused move keeps the prepared span
      const Range& whole = rnaMoves ? rnaWhole : proteinWhole;
      moved.firstMoved = whole.firstMoved;
      moved.lastMoved = whole.lastMoved;
    }
    (rnaMoves ? proteinRange : rnaRange).first = -1;

    const bool made = moved.first >= 0;
    if (made) {
      if (rnaMoves)
        rnaStruct->calcPartialUpdateEnergy(rnaRange);
      else
        proteinStruct->calcPartialUpdateEnergy(proteinRange);
      if (both) proteinRNA_calcPartialUpdateTotalEnergy(proteinRange, rnaRange);
    }

    totalEnergy = 0.0;
    if (both) totalEnergy += proteinRNA_energy;
    if (rnaStruct) totalEnergy += rnaStruct->chainEnergy;
    if (proteinStruct) totalEnergy += proteinStruct->chainEnergy;

    if (!made) continue;

    if (makeDecision()) {
      if (rnaMoves)
        rnaStruct->confirmMove(rnaRange);
      else
        proteinStruct->confirmMove(proteinRange);
      if (both) proteinRNA_energyAccepted = proteinRNA_energy;
      energyBeforeMove = totalEnergy;
      if (totalEnergy < bestEnergy) {
        bestEnergy = totalEnergy;
        if (rnaStruct) rnaStruct->saveBestStructure();
        if (proteinStruct) proteinStruct->saveBestStructure();
      }
    } else {
      if (rnaMoves)
        rnaStruct->revertMove(rnaRange);
      else
        proteinStruct->revertMove(proteinRange);
      if (both) proteinRNA_energy = proteinRNA_energyAccepted;
      totalEnergy = energyBeforeMove;
    }
  }
}

void EntireStructure::saveBestStructure() {
  bestEnergy = totalEnergy;
  if (rnaStruct) rnaStruct->saveBestStructure();
  if (proteinStruct) proteinStruct->saveBestStructure();
}

void EntireStructure::terminateTasks() {
  report("current total energy: %lf\n", totalEnergy);
  calcTotalEnergy();
  report("recalc. total energy: %lf\n", totalEnergy);
}

void EntireStructure::showEnergyDetails() {
  report("=====================================\n");
  report("Write number: %d\n\n", writeNumber);
  report("Temperature: %lf\n\n", temperature);
  report("Total energy: %lf\n", totalEnergy);
  report("where:\n");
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

void EntireStructure::initializeOutput(const char* output, int curr_ReplicaIndex) {
  if (!output || output[0] == '\0')
    fatal(
        "EntireStructure::initializeOutput(char* output, int curr_ReplicaIndex): output basename has length "
        "zero, its an empty string\n");
  const char* slash = strrchr(output, '/');
  const char* base = slash ? slash + 1 : output;
  if (base[0] == '\0')
    fatal(
        "output after processing in EntireStructure::initializeOutput(char* output, int curr_ReplicaIndex) "
        "has length zero, its an empty string\n");

  const size_t size = strlen(base) + 16;
  delete[] outputBaseName;
  outputBaseName = new char[size];
  if (curr_ReplicaIndex < 0)
    snprintf(outputBaseName, size, "./%s", base);
  else
    snprintf(outputBaseName, size, "./%s_%02d", base, curr_ReplicaIndex + 1);

  trajectory.open(std::string(outputBaseName) + ".trafl");
  createProflBondsFile();
}

void EntireStructure::createProflBondsFile() {
  writeBondsFile(std::string(outputBaseName) + ".bonds", topology);
}

void EntireStructure::bestCoordinates(std::vector<Point3D>* out) const {
  out->resize((size_t)numberOfAtoms);
  for (int k = 0; k < numberOfAtoms; k++) (*out)[(size_t)k] = atomPtrs[k]->coordsBest;
}

void EntireStructure::saveToTrajectory() {
  if (bestEnergy > totalEnergy) bestEnergy = totalEnergy;
  std::vector<Point3D> points;
  bestCoordinates(&points);
  trajectory.writeFrame(writeNumber, replicaNumber, bestEnergy, temperature, points);
  bestEnergy = DBL_MAX;
  writeNumber++;
}

void EntireStructure::saveToPDB() {
  if (!outputBaseName || strlen(outputBaseName) > MAX_OUTPUT_BASE_LENGTH)
    fatal("Error in EntireStructure::saveToPDB()\n");
  char name[MAX_OUTPUT_BASE_LENGTH + 32];
  snprintf(name, sizeof(name), "%s-%06d.pdb", outputBaseName, writeNumber);
  // The energy of the structure the file shows: the lowest total energy since
  // the last frame, or the current one when no move was accepted since.
  const double energy = bestEnergy < totalEnergy ? bestEnergy : totalEnergy;
  std::vector<Point3D> points;
  bestCoordinates(&points);
  writePdbSnapshot(name, energy, topology, points);
}
