/*
 * Builds one simulated system from a structure model and runs the energy side of its Monte Carlo
 * steps. createFromModel classifies each chain as protein or RNA, builds the parts, fills a flat
 * atom-pointer table and a topology, both chain by chain in input order, and creates the energy
 * terms. Restraint terms may then be added, and initializeEnergies() must follow before any move.
 * A move is evaluated by changeOfMove into the terms' trial values, which partEnergy sums, and
 * acceptMove or rejectMove then commits or reverts both the moved part and the terms it concerns.
 * The output functions read coordinates through atomPtrs and the chain-end list.
 */
#include "system/EntireStructure.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "core/Error.hpp"
#include "energy/ProteinTerms.hpp"
#include "energy/RestraintTerms.hpp"
#include "energy/RnaLocalGeometry.hpp"
#include "energy/RnaPairTerms.hpp"
#include "energy/RnaProteinTerm.hpp"

EntireStructure::EntireStructure() = default;

// The structure owns both parts and both arrays; the pointers are reset after deletion.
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
  // The full computation runs first, so the partEnergy below reads the start's values. Each Range
  // spans every index including dummies (0 to count - 1), so the whole part is confirmed, and
  // accepting every term makes accepted values equal to trial ones.
  const double total = calcTotalEnergy();
  // Make every saved state (accepted and best) equal to the starting state.
  if (rnaStruct) {
    rnaStruct->saveBestStructure();
    rnaBestEnergy = partEnergy(Part::Rna);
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
  for (const auto& t : terms) t->accept();
  return total;
}

int EntireStructure::derive_chainType(const ModelChain& chain) {
  const char* chainId = chain.id.empty() ? " " : chain.id.c_str();  // shown in quotes
  const int n = (int)chain.residues.size();

  // Counts are kept per residue for the per-residue checks after the sums decide the type.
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

  // A chain with none of the marker atoms stops here, as does one with both nucleic markers and
  // CA. Any P or C4' makes it RNA, otherwise it is protein.
  if (sumP == 0 && sumC4 == 0 && sumCA == 0)
    fatal(
        "chain '%s' cannot be classified neighter as PROTEIN nor as RNA, it doesn't containt any atoms "
        "named: CA, P, C4'|C4*\n",
        chainId);
  if ((sumP != 0 || sumC4 != 0) && sumCA != 0)
    fatal(
        "chain '%s' cannot be classified neighter as PROTEIN nor as RNA, it containts both atoms named: CA, "
        "P, C4'|C4*\n",
        chainId);

  // Every missing atom is reported before stopping, so one run lists all of them; extra atoms are
  // only reported. For example, an RNA chain whose residue at position 4 lacks C4' gets one
  // message and then stops.
  bool faulty = false;
  if (sumP != 0 || sumC4 != 0) {
    for (int r = 0; r < n; r++) {
      if (countP[r] == 0) {
        report("chain '%s' looks like RNA but its residue %s %s (position %d in the chain) has no P atom\n",
               chainId, residueNumberText(chain.residues[(size_t)r]).c_str(),
               chain.residues[(size_t)r].name.c_str(), r + 1);
        faulty = true;
      } else if (countP[r] > 1) {
        report("chain '%s' looks like RNA but there are extra P atom at position: %d\n", chainId, r + 1);
      }
    }
    for (int r = 0; r < n; r++) {
      if (countC4[r] == 0) {
        report(
            "chain '%s' looks like RNA but its residue %s %s (position %d in the chain) has no C4' (or C4*) "
            "atom\n",
            chainId, residueNumberText(chain.residues[(size_t)r]).c_str(),
            chain.residues[(size_t)r].name.c_str(), r + 1);
        faulty = true;
      } else if (countC4[r] > 1) {
        report("chain '%s' looks like RNA but there are extra C4' or C4* atom at position: %d\n", chainId,
               r + 1);
      }
    }
    if (faulty) fatal("program termination\n");
    return CHAIN_TYPE_RNA;
  }

  for (int r = 0; r < n; r++) {
    if (countCA[r] == 0) {
      report(
          "chain '%s' looks like PROTEIN but its residue %s %s (position %d in the chain) has no CA atom\n",
          chainId, residueNumberText(chain.residues[(size_t)r]).c_str(),
          chain.residues[(size_t)r].name.c_str(), r + 1);
      faulty = true;
    } else if (countCA[r] > 1) {
      report("chain '%s' looks like PROTEIN but there are extra CA atom at position: %d\n", chainId, r + 1);
    }
  }
  if (faulty) fatal("program termination\n");
  return CHAIN_TYPE_PROTEIN;
}

void EntireStructure::createFromFile(const char* filename, int atomsConstraintsFlag, ForceField* forceField,
                                     const StructureInput& input) {
  report("\nreading input pdb file: %s\n", filename);
  createFromModel(loadStructure(filename, input), atomsConstraintsFlag, forceField);
}

void EntireStructure::createFromModel(const StructureModel& model, int atomsConstraintsFlag,
                                      ForceField* forceField) {
  numberOfChains = (int)model.chains.size();
  report("\nnumber of recognized chains: %d\n\n", numberOfChains);

  if (v_chainType_chainIndex)
    fatal(
        "improper use of function void EntireStructure::createFromPDB(const char *filename, int "
        "atomsConstraintsFlag), v_chainType_chainIndex is already allocated\n");
  // At least one entry, so an empty model still allocates. The check above refuses a second build
  // on the same object.
  v_chainType_chainIndex = new ChainTypeIndex[numberOfChains > 0 ? numberOfChains : 1];

  int nProteinChains = 0, nRnaChains = 0;
  for (int i = 0; i < numberOfChains; i++) {
    const ModelChain& chain = model.chains[(size_t)i];
    const char* chainId = chain.id.empty() ? " " : chain.id.c_str();  // shown in quotes
    report("chain '%s' contains: %d residues\n", chainId, (int)chain.residues.size());
    const int type = derive_chainType(chain);
    if (type == CHAIN_TYPE_PROTEIN) {
      report("chain '%s' is classified as PROTEIN\n\n", chainId);
      v_chainType_chainIndex[i].type = CHAIN_TYPE_PROTEIN;
      // index counts within the type, e.g. chains protein, RNA, protein give (PROTEIN,0), (RNA,0),
      // (PROTEIN,1).
      v_chainType_chainIndex[i].index = nProteinChains++;
    } else if (type == CHAIN_TYPE_RNA) {
      report("chain '%s' is classfied as RNA\n\n", chainId);
      v_chainType_chainIndex[i].type = CHAIN_TYPE_RNA;
      v_chainType_chainIndex[i].index = nRnaChains++;
    } else {
      report("chain '%s' incorrect type, can't be handle\n", chainId);
      fatal("program termination\n");
    }
  }

  if (nProteinChains > 0) report("\nnumber of PROTEIN chain(s) to be parsed: %d\n", nProteinChains);
  if (nRnaChains > 0) report("\nnumber of   RNA   chain(s) to be parsed: %d\n", nRnaChains);

  // The protein part is always built before the RNA part.
  if (nProteinChains > 0) {
    // Indices into model.chains, in input order.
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

  // e.g. 30 protein residues and 70 nucleotides, dummies included, give 0.300 and 0.700.
  x_protein_frc =
      proteinStruct ? (double)proteinStruct->numberOfResidues_with_dummies / totalResidues_with_dummies : 0.0;
  x_rna_frc =
      rnaStruct ? (double)rnaStruct->numberOfNucleotides_with_dummies / totalResidues_with_dummies : 0.0;
  report("\nx_protein_frc: %.3lf\nx_rna_frc: %.3lf\n", x_protein_frc, x_rna_frc);

  // Counting must come before allocateTables(), which sizes atomPtrs by numberOfAtoms. The
  // RNA-protein tables are passed only when both parts exist.
  calcNumberOfAtoms();
  allocateTables();
  forceField_ = forceField;
  if (forceField) buildEnergyTerms(rnaStruct && proteinStruct ? &forceField->rnaProtein() : nullptr);

  int n_atoms_counter = 0;
  for (int i = 0; i < numberOfChains; i++) {
    const ChainTypeIndex& entry = v_chainType_chainIndex[i];
    // dest is null when allocateTables() left atomPtrs unset because the count was zero. The
    // pointers follow input chain order, so the two parts interleave as the chains do in the file.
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
  // Catches any disagreement between calcNumberOfAtoms() and what the parts actually hand out.
  if (n_atoms_counter != numberOfAtoms)
    fatal(
        "data inconsistency in: void EntireStructure::createFromPDB(const char *filename, int "
        "atomsConstraintsFlag): numberOfAtoms: %d is not equal to n_atoms_counter: %d\n",
        numberOfAtoms, n_atoms_counter);

  topology = Topology();
  // The topology is appended in the same chain order as atomPtrs, so index k names the same atom
  // in both; the chain-end and restraint lookups rely on this.
  for (int i = 0; i < numberOfChains; i++) {
    const ChainTypeIndex& entry = v_chainType_chainIndex[i];
    if (entry.type == CHAIN_TYPE_PROTEIN)
      proteinStruct->appendChainTopology(entry.index, &topology);
    else
      rnaStruct->appendChainTopology(entry.index, &topology);
  }

  // The chain-end atoms of every segment, each with the topology entry of
  // an atom of the residue it adjoins (which names that residue).
  chainEnds_.clear();
  std::map<const Atom*, int> topologyIndex;
  // Maps atom address to its index; at() throws if an atom is absent.
  for (int k = 0; k < numberOfAtoms; ++k) topologyIndex[atomPtrs[k]] = k;
  if (proteinStruct)
    for (int s = 0; s < proteinStruct->numberOfChains; ++s) {
      const Range& seg = proteinStruct->chains[s];
      AAResidue* r = proteinStruct->residues;
      // A protein segment contributes the C-alphas of the dummies just before its first and just
      // after its last residue, each named by the first pseudo-atom of the real residue beside it.
      chainEnds_.push_back({topologyIndex.at(&r[seg.first].psAtoms[0]), "CA", &r[seg.first - 1].atomCA});
      chainEnds_.push_back({topologyIndex.at(&r[seg.last].psAtoms[0]), "CA", &r[seg.last + 1].atomCA});
    }
  if (rnaStruct)
    for (int s = 0; s < rnaStruct->numberOfChains; ++s) {
      // An RNA segment contributes only the P and C4' of the dummy after its last nucleotide, both
      // named by that nucleotide's P.
      const int last = rnaStruct->chains[s].last;
      Nucleotide_Base3Atoms* n = rnaStruct->nucleotides;
      const int residue = topologyIndex.at(&n[last].atomP);
      chainEnds_.push_back({residue, "P", &n[last + 1].atomP});
      chainEnds_.push_back({residue, "C4'", &n[last + 1].atomC4});
    }
}

int EntireStructure::calcNumberOfAtoms() {
  // A second call warns but still recounts from zero.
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
  // With zero atoms atomPtrs is left as it was; otherwise the trailing () sets every pointer to
  // null.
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

void EntireStructure::buildEnergyTerms(const RnaProteinTables* rnaProteinTables) {
  // Every term enters both lists in the same order, except RNA local geometry, which is moved to
  // the end of reportOrder only; in terms it stays first among the RNA terms.
  terms.clear();
  reportOrder.clear();
  if (proteinStruct && proteinStruct->tables) {
    addTerm(std::make_unique<ProteinTorsionTerm>(*proteinStruct, *proteinStruct->tables));
    addTerm(std::make_unique<ProteinPairTerm>(*proteinStruct, *proteinStruct->tables));
  }
  if (rnaStruct && rnaStruct->tables) {
    EnergyTerm* local = addTerm(std::make_unique<RnaLocalGeometryTerm>(*rnaStruct, *rnaStruct->tables));
    addTerm(std::make_unique<BaseBaseTerm>(*rnaStruct));
    addTerm(std::make_unique<ExcludedVolumeTerm>(*rnaStruct));
    // The report shows the local terms after the pair terms.
    reportOrder.erase(std::find(reportOrder.begin(), reportOrder.end(), local));
    reportOrder.push_back(local);
  }
  if (rnaStruct && proteinStruct && rnaProteinTables)
    addTerm(std::make_unique<RnaProteinTerm>(*rnaStruct, *proteinStruct, *rnaProteinTables));
}

// --- restraints ----------------------------------------------------------------------

namespace {

// The real nucleotides of the RNA part in chain order: their indices.
std::vector<int> nucleotidesInOrder(const RNAStructure& rna) {
  std::vector<int> order;
  // chains[s] spans first..last inclusive, so the dummies between chains are skipped.
  for (int s = 0; s < rna.numberOfChains; ++s)
    for (int k = rna.chains[s].first; k <= rna.chains[s].last; ++k) order.push_back(k);
  return order;
}

}  // namespace

void EntireStructure::addSecondaryStructureRestraints(const std::vector<BasePair>& pairs, int length,
                                                      double weight, const std::string& source) {
  if (!rnaStruct || !rnaStruct->tables)
    fatal("%s: a secondary structure needs RNA chains in the structure\n", source.c_str());
  // Pair positions are 0-based indices into order. For example, if chains cover nucleotides 1..3
  // and 6..8, order is [1,2,3,6,7,8] and the pair (2,3) maps to (3,6).
  const std::vector<int> order = nucleotidesInOrder(*rnaStruct);
  if ((int)order.size() != length)
    fatal("%s: the secondary structure covers %d nucleotide(s), the structure has %d\n", source.c_str(),
          length, (int)order.size());
  std::vector<std::pair<int, int>> ends;
  for (const BasePair& p : pairs) ends.emplace_back(order[(size_t)p.first], order[(size_t)p.second]);
  addTerm(std::make_unique<SecondaryStructureTerm>(*rnaStruct, ends, *rnaStruct->tables->ellipsoids, weight));
}

void EntireStructure::addDistanceRestraints(const std::vector<DistanceRestraint>& restraints,
                                            const std::string& source) {
  if (!rnaStruct || !rnaStruct->tables)
    fatal("%s: distance restraints need RNA chains in the structure\n", source.c_str());
  // Chain, number and insertion code of every real nucleotide, from the
  // topology entry of its P.
  std::map<const Atom*, int> topologyIndex;
  // The same address-to-topology map as in createFromModel, rebuilt here.
  for (int k = 0; k < numberOfAtoms; ++k) topologyIndex[atomPtrs[k]] = k;
  std::map<std::tuple<std::string, int, char>, int> nucleotideOf;
  for (int k : nucleotidesInOrder(*rnaStruct)) {
    const TopologyAtom& t = topology.atoms[(size_t)topologyIndex.at(&rnaStruct->nucleotides[k].atomP)];
    nucleotideOf[std::make_tuple(t.chainId, t.residueNumber, t.insertionCode)] = k;
  }
  std::vector<DistanceRestraintTerm::Restraint> resolved;
  for (const DistanceRestraint& r : restraints) {
    DistanceRestraintTerm::Restraint out{};
    const Atom** atoms[2] = {&out.a, &out.b};
    int* indices[2] = {&out.nucleotideA, &out.nucleotideB};
    const RestraintAtom* ends[2] = {&r.a, &r.b};
    for (int e = 0; e < 2; ++e) {
      const RestraintAtom& a = *ends[e];
      // Residue text for messages only, e.g. "A:12", or "A:12B" when the insertion code is not
      // blank.
      const std::string residue = a.chain + ":" + std::to_string(a.residue) +
                                  (a.insertionCode == ' ' ? std::string() : std::string(1, a.insertionCode));
      const auto found = nucleotideOf.find(std::make_tuple(a.chain, a.residue, a.insertionCode));
      if (found == nucleotideOf.end())
        fatal("%s, line %d: no RNA residue %s in the structure\n", source.c_str(), r.line, residue.c_str());
      Nucleotide_Base3Atoms& n = rnaStruct->nucleotides[found->second];
      // Only these six names are accepted; any other name stops the run.
      const Atom* atom = a.atom == "P"       ? &n.atomP
                         : a.atom == "C4'"   ? &n.atomC4
                         : a.atom == "N"     ? &n.atomNitrogen
                         : a.atom == "C2"    ? &n.atomC2
                         : a.atom == "C4/C6" ? &n.atomC4C6
                         : a.atom == "MB"    ? &n.atomMB
                                             : nullptr;
      if (!atom)
        fatal("%s, line %d: %s has no atom %s in the coarse-grained model (P, C4', N, C2, C4/C6 or MB)\n",
              source.c_str(), r.line, residue.c_str(), a.atom.c_str());
      *atoms[e] = atom;
      *indices[e] = found->second;
    }
    out.lower = r.lower;
    out.upper = r.upper;
    out.weight = r.weight;
    resolved.push_back(out);
  }
  addTerm(std::make_unique<DistanceRestraintTerm>(*rnaStruct, std::move(resolved)));
}

void EntireStructure::addLimitingSphere(double radius, double weight) {
  // Without RNA tables this adds no term and gives no message, unlike the restraint adders above.
  if (rnaStruct && rnaStruct->tables)
    addTerm(std::make_unique<LimitingSphereTerm>(*rnaStruct, radius, weight));
}

void EntireStructure::addBeadClash(double distance, double weight) {
  if (rnaStruct && rnaStruct->tables) addTerm(std::make_unique<BeadClashTerm>(*rnaStruct, distance, weight));
}

void EntireStructure::addProfileCorrection(double weight) {
  if (rnaStruct && rnaStruct->tables && forceField_)
    addTerm(std::make_unique<ProfileCorrectionTerm>(*rnaStruct, forceField_->pairProfiles(), weight));
}

void EntireStructure::setLocalGeometryWeights(const RnaLocalGeometryTerm::Weights& weights) {
  // Does nothing if no term has that name or it is not a local-geometry term.
  if (auto* local = dynamic_cast<RnaLocalGeometryTerm*>(term("RNA local geometry")))
    local->setWeights(weights);
}

EnergyTerm* EntireStructure::addTerm(std::unique_ptr<EnergyTerm> term) {
  terms.push_back(std::move(term));
  reportOrder.push_back(terms.back().get());
  return terms.back().get();
}

EnergyTerm* EntireStructure::term(const std::string& name) const {
  // Returns the first term whose name matches.
  for (const auto& t : terms)
    if (name == t->name()) return t.get();
  return nullptr;
}

double EntireStructure::partEnergy(Part part) const {
  // The sum in list order, from the first term of the part.
  double sum = 0.0;
  bool first = true;
  for (const auto& t : terms) {
    if (t->part() != part) continue;
    // With no term of the part the result stays 0.0.
    sum = first ? t->value() : sum + t->value();
    first = false;
  }
  return sum;
}

double EntireStructure::calcTotalEnergy() {
  // Runs before any term computes, then every term recomputes its trial value from scratch.
  if (rnaStruct) rnaStruct->refreshAcceptedGrid();
  for (const auto& t : terms) t->computeTotal();
  double sum = 0.0;
  if (proteinStruct) sum += partEnergy(Part::Protein);
  if (rnaStruct) sum += partEnergy(Part::Rna);
  if (rnaStruct && proteinStruct) sum += partEnergy(Part::RnaProtein);
  return sum;
}

double EntireStructure::recalcTotalEnergy() {
  // Each term drops its cached values first, so computeTotal() works from coordinates alone.
  for (const auto& t : terms) t->forgetKeptValues();
  return calcTotalEnergy();
}

double EntireStructure::changeOfMove(const Move& move, TermKinds kinds) {
  // Every stage-0 term runs before any stage-1 term, and within a stage the terms run in list
  // order. All takes every concerned term, Local only isLocal() ones and NonLocal only the rest;
  // terms skipped keep their current values in the returned total.
  for (int stage = 0; stage <= 1; stage++)
    for (const auto& t : terms) {
      if (t->evaluationStage() != stage || !t->concerns(move.part)) continue;
      if (kinds != TermKinds::All && t->isLocal() != (kinds == TermKinds::Local)) continue;
      t->computeChange(move);
    }
  return currentEnergy();
}

double EntireStructure::energyOfMove(const Move& move) { return changeOfMove(move, TermKinds::All); }
double EntireStructure::localEnergyOfMove(const Move& move) { return changeOfMove(move, TermKinds::Local); }
double EntireStructure::remainingEnergyOfMove(const Move& move) {
  return changeOfMove(move, TermKinds::NonLocal);
}

double EntireStructure::currentEnergy() const {
  double total = 0.0;
  if (rnaStruct && proteinStruct) total += partEnergy(Part::RnaProtein);
  if (rnaStruct) total += partEnergy(Part::Rna);
  if (proteinStruct) total += partEnergy(Part::Protein);
  return total;
}

void EntireStructure::acceptMove(const Move& move) {
  // Any part other than Part::Rna is handed to the protein part.
  if (move.part == Part::Rna)
    rnaStruct->confirmMove(move.range);
  else
    proteinStruct->confirmMove(move.range);
  for (const auto& t : terms)
    if (t->concerns(move.part)) t->accept();
  // The RNA part keeps the best coordinates of its own lowest energy too.
  if (move.part == Part::Rna) {
    const double e = partEnergy(Part::Rna);
    if (e < rnaBestEnergy) {
      rnaStruct->saveBestStructure();
      rnaBestEnergy = e;
    }
  }
}

void EntireStructure::rejectMove(const Move& move) {
  if (move.part == Part::Rna)
    rnaStruct->revertMove(move.range);
  else
    proteinStruct->revertMove(move.range);
  for (const auto& t : terms)
    if (t->concerns(move.part)) t->reject();
}

void EntireStructure::saveBestStructure() {
  if (rnaStruct) {
    rnaStruct->saveBestStructure();
    rnaBestEnergy = partEnergy(Part::Rna);
  }
  if (proteinStruct) proteinStruct->saveBestStructure();
}

void EntireStructure::showEnergyDetails() const {
  if (proteinStruct) {
    report("\n\tPROTEIN energy: %lf\n", partEnergy(Part::Protein));
    report("\twhere:\n");
    for (const EnergyTerm* t : reportOrder)
      if (t->part() == Part::Protein) t->report();
  }
  if (rnaStruct) {
    report("\n\tRNA energy %lf\n\twhere:\n", partEnergy(Part::Rna));
    for (const EnergyTerm* t : reportOrder)
      if (t->part() == Part::Rna) t->report();
    // This line appears only with two or more RNA chains and no term named "limiting sphere".
    if (rnaStruct->numberOfChains >= 2 && !term("limiting sphere"))
      report("\n\t\tlimit. sphere exceed penalty: %8.3lf\n", limitingSphereEnergy);
  }
  for (const EnergyTerm* t : reportOrder)
    if (t->part() == Part::RnaProtein) t->report();
}

// ---------------------------------------------------------------------------
// outputs
// ---------------------------------------------------------------------------

void EntireStructure::chainEndsOf(Point3D Atom::*which, std::vector<ChainEndAtom>* out) const {
  // Chain, number and insertion code come from the adjoining residue's topology entry, and the
  // position from the dummy's atom through the member pointer.
  out->resize(chainEnds_.size());
  for (size_t k = 0; k < chainEnds_.size(); ++k) {
    const TopologyAtom& t = topology.atoms[(size_t)chainEnds_[k].residueAtom];
    ChainEndAtom& atom = (*out)[k];
    atom.chainId = t.chainId;
    atom.residueNumber = t.residueNumber;
    atom.insertionCode = t.insertionCode;
    atom.name = chainEnds_[k].name;
    atom.position = chainEnds_[k].atom->*which;
  }
}

void EntireStructure::coordinatesOf(Point3D Atom::*which, std::vector<Point3D>* out) const {
  // Reads through atomPtrs, so it needs the table filled by createFromModel.
  out->resize((size_t)numberOfAtoms);
  for (int k = 0; k < numberOfAtoms; k++) (*out)[(size_t)k] = atomPtrs[k]->*which;
}

void EntireStructure::bestChainEnds(std::vector<ChainEndAtom>* out) const { chainEndsOf(&Atom::coordsBest, out); }
void EntireStructure::bestCoordinates(std::vector<Point3D>* out) const { coordinatesOf(&Atom::coordsBest, out); }
void EntireStructure::currentChainEnds(std::vector<ChainEndAtom>* out) const { chainEndsOf(&Atom::coords, out); }
void EntireStructure::currentCoordinates(std::vector<Point3D>* out) const {
  coordinatesOf(&Atom::coords, out);
}

std::vector<int> EntireStructure::rnaPointIndices() const {
  // The topology closes one range of atoms per chain, in the order of the
  // chains.
  std::vector<int> indices;
  int first = 0;
  for (int c = 0; c < numberOfChains && c < (int)topology.chainEnds.size(); ++c) {
    // Each chainEnds entry is the exclusive end of a chain's atom range; e.g. ends [40, 100] with
    // the second chain RNA give indices 40..99.
    const int end = topology.chainEnds[(size_t)c];
    if (v_chainType_chainIndex[c].type == CHAIN_TYPE_RNA)
      for (int k = first; k < end; ++k) indices.push_back(k);
    first = end;
  }
  return indices;
}
