#ifndef QUILLON_FUZZ_TARGETS_HPP
#define QUILLON_FUZZ_TARGETS_HPP

// The input readers of the system as fuzz targets: each takes the path of a
// file, runs one reader over it and then uses what it loaded the way the
// system does (lookups, draws, walks over the tables), so that a table that
// was accepted but is inconsistent shows up as a sanitizer report.
//
// Header-only: the fuzzers (fuzz/fuzz_reader.cpp) and the corpus replay of the
// test suite (tests/test_FuzzCorpus.cpp) run the very same code.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "build/AllAtom.hpp"
#include "core/functions.hpp"
#include "forcefield/EllipsoidGauss3D.hpp"
#include "forcefield/Histogram.hpp"
#include "forcefield/RNAConformers.hpp"
#include "io/Preparation.hpp"
#include "io/SequenceFiles.hpp"
#include "io/StructureReader.hpp"
#include "io/read_pdb.hpp"
#include "simulation/InputParam.hpp"
#include "simulation/Simulation.hpp"
#include "trafl2pdbs.hpp"

namespace quillon_fuzz {

// Keeps a computed value alive so that the reads are not optimised away.
inline volatile double g_sink = 0.0;
inline void consume(double v) { g_sink = v; }

// Coordinates at which every loaded table is looked up: inside, on the
// bounds, far outside, huge and not a number.
inline const std::vector<float>& probeValues() {
  static const std::vector<float> v = {0.0f,
                                       0.5f,
                                       1.0f,
                                       -1.0f,
                                       3.3f,
                                       7.1f,
                                       -7.1f,
                                       100.0f,
                                       1.0e30f,
                                       -1.0e30f,
                                       std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::quiet_NaN()};
  return v;
}

inline void readPdb(const std::string& path) {
  T_read_pdb pdb;
  pdb.read_file(path.c_str());
  PdbAtom atom;
  double sum = 0.0;
  for (int c = 0; c < pdb.n_chains; ++c) {
    const int residues = pdb.get_n_residues_in_chain(c);
    sum += pdb.get_chain_id(c);
    pdb.select_chain_for_reading(c);
    for (int r = 0; r < residues; ++r) {
      for (const char* names : {"P", "C4'|C4*", " CA ", "N9|N1"})
        if (pdb.get_atom_from_selected_chain(&atom, r, names) > 0) sum += atom.coords.x + atom.occupancy;
    }
  }
  consume(sum);
}

// A PDB or mmCIF file, gzipped or not, read and prepared as the simulator
// does (incomplete residues dropped, so that the whole preparation runs),
// then every atom kept used.
inline void readStructure(const std::string& path) {
  ReadSummary summary;
  StructureModel model = readStructureFile(path, ReadOptions(), &summary);
  PrepareOptions options;
  options.dropIncomplete = true;
  const PreparationReport report = prepareModel(model, options);
  double sum = report.nucleotidesKept + report.aminoAcidsKept + summary.modelsInFile;
  for (const ModelChain& chain : model.chains)
    for (const ModelResidue& residue : chain.residues) {
      sum += residue.countAtoms("P|C4'|C4*|N1|N9|C2|C4|C6|CA") + residue.standard().size();
      for (const ModelAtom& atom : residue.atoms) sum += atom.position.x + atom.occupancy + atom.bfactor;
    }
  consume(sum);
}

inline void readConfig(const std::string& path) {
  SimulatedAnnealing driver;
  InputParam param;
  param.configFileName = path.c_str();
  driver.readConfigFile(&param);
  consume(driver.initTemp + driver.finalTemp + (double)driver.numberOfIterations +
          driver.traWriteInEveryNIterations + param.bondsWeight.value_or(0.0) +
          param.fractionOfFragmentMoves.value_or(0.0));
}

inline void readHistogram1D(const std::string& path) {
  Histogram1D h;
  h.initialize(path.c_str());
  double sum = 0.0;
  for (float x : probeValues()) sum += h.get_value_linear_extrapol(x);
  for (int k = -1; k <= 4; ++k) sum += h.get_value_linear_extrapol(h.minX + (float)k * h.binWidth);
  consume(sum);
}

inline void readHistogram2D(const std::string& path) {
  Histogram2D h;
  h.initialize(path.c_str());
  double sum = 0.0;
  for (float x : probeValues())
    for (float y : probeValues()) sum += h.get_value(x, y);
  h.scale(0.4f);
  sum += h.get_value(h.minX, h.minY) + h.get_value(h.maxX, h.maxY);
  consume(sum);
}

inline void readHistogram3D(const std::string& path) {
  Histogram3D h;
  h.initialize(path.c_str());
  double sum = 0.0;
  for (float x : probeValues())
    for (float y : probeValues()) sum += h.get_value(x, y, x) + h.get_value(h.minX + x, h.minY + y, h.minZ);
  h.scale(2.5f);
  sum += h.get_value(Point3D(h.minX, h.minY, h.minZ));
  consume(sum);
}

// Two small valid grids beside the list file, so that list lines naming
// "g1.hist" or "g2.hist" load real grids (the reader resolves names against
// the working directory).
inline void writeGridFiles(const std::string& dir) {
  const char* grids[2][2] = {{"g1.hist", "-10 10 -10 10 -10 10 4 5 0\n1 1 1 -0.5\n2 2 2 -1\n"},
                             {"g2.hist", "-5 5 -5 5 -5 5 2 5 1.5\n0 0 0 -0.2\n1 1 1 0.3\n"}};
  for (const auto& g : grids) {
    FILE* f = fopen((dir + "/" + g[0]).c_str(), "w");
    if (!f) abort();
    fputs(g[1], f);
    fclose(f);
  }
}

inline void readGridList(const std::string& path) {
  Histograms3D_ReadAndStore store(path.c_str(), DataDir("."));
  double sum = 0.0;
  for (int i = 0; i < store.count; ++i)
    for (float x : probeValues()) sum += store.items[i]->get_value(x, x, -x);
  if (store.count > 0) {
    const Histogram3D* h = store.getHistogramPtrByName("g1.hist");
    if (h) sum += h->get_value(0.0f, 0.0f, 0.0f);
  }
  consume(sum);
}

inline void readEllipsoids(const std::string& path) {
  Ellipsoids_ReadAndStore store(path.c_str());
  double sum = 0.0;
  for (int i = 0; i < store.count; ++i) {
    int links = 0;
    for (const EllipsoidGauss3D* e = store.items[i]; e && links <= 32; e = e->next, ++links)
      sum += e->weight + e->center.x + e->identBit;
    if (links > 32) abort();  // a chain longer than the identity bits: the links form a loop
    if (store.getEllipsoidPtrByName(store.items[i]->name) == nullptr) abort();
  }
  consume(sum + (store.getEllipsoidPtrByName("W_CG_W") != nullptr));
}

inline void readConformers(const std::string& path) {
  RNAConformers_ReadAndStore library(path.c_str(), 5, 5);
  Rng48 rng(7);
  double sum = 0.0;
  auto use = [&sum](const RNAConformer* c) {
    if (!c) return;
    sum += c->bbAngleEta + c->bbAngleTheta;
    for (const Point3D& p : *c->getPointsPtr()) sum += p.x + p.y + p.z;
  };
  for (int k = 0; k < 4; ++k) use(library.getRandomConformer(rng));
  for (float eta : probeValues())
    for (float theta : probeValues()) use(library.getRandomConformer(eta, theta, rng));
  consume(sum);
}

// The backbone fragment library of the all-atom reconstruction, then a
// rebuild of four nucleotides that matches every fragment (the fragments'
// points reach the superposition and the relaxation).
inline void readFragments(const std::string& path) {
  const BackboneFragmentLibrary library = readBackboneFragments(path);
  std::vector<CoarseResidue> residues;
  const char* sequence = "GACU";
  for (int i = 0; i < 4; ++i) {
    CoarseResidue r;
    r.chainId = "A";
    r.number = i + 1;
    r.name = r.parent = std::string(1, sequence[i]);
    const bool purine = i % 2 == 0;
    const double z = 5.9 * i;
    const std::vector<std::pair<const char*, Point3D>> beads = {
        {"P", Point3D(8.7, 0.0, z)},
        {"C4'", Point3D(7.8, 3.6, z + 1.0)},
        {purine ? "N9" : "N1", Point3D(5.6, 4.7, z + 1.4)},
        {"C2", Point3D(2.4, 3.4, z + 1.5)},
        {purine ? "C6" : "C4", Point3D(2.8, 5.6, z + 1.5)}};
    for (const auto& b : beads) {
      r.beadNames.push_back(b.first);
      r.beads.push_back(b.second);
    }
    residues.push_back(r);
  }
  AllAtomOptions options;
  options.fragments = &library;
  options.relaxationSweeps = 20;
  double sum = 0.0;
  for (const ModelChain& c : rebuildAllAtom(residues, options).chains)
    for (const ModelResidue& r : c.residues)
      for (const ModelAtom& a : r.atoms) sum += a.position.x + a.position.y + a.position.z;
  consume(sum);
}

// The residue-residue matrices of the protein part: 64 x 64.
inline void readMatrix(const std::string& path) {
  const int n = 64;
  std::vector<double> storage((size_t)n * n, 0.0);
  std::vector<double*> rows(n);
  for (int r = 0; r < n; ++r) rows[r] = &storage[(size_t)r * n];
  read_matrix(rows.data(), path.c_str(), n, n);
  double sum = 0.0;
  for (double v : storage) sum += v;
  consume(sum);
}

inline void readTrajectory(const std::string& path) {
  std::vector<Tframe> frames;
  const int n = read_trafl_wo_bonds(&frames, path.c_str());
  double sum = 0.0;
  for (int l = 0; l < n; ++l) {
    const Tframe& f = frames[(size_t)l];
    sum += f.energy + f.frameTemperature;
    for (int j = 0; j < f.numberOfPoints; ++j)
      sum += f.points[(size_t)j][0] + f.points[(size_t)j][1] + f.points[(size_t)j][2];
  }
  consume(sum);
}

// The pairs of a structure as the simulator relies on them: inside the joined
// chains, first < second, sorted by first, no residue in two pairs, a known
// bracket, bases that can pair.
inline void checkPairs(const SecondaryStructure& s) {
  std::string joined;
  for (const ChainSequence& chain : s.chains) joined += chain.sequence;
  std::vector<bool> paired(joined.size(), false);
  int previous = -1;
  for (const BasePair& p : s.pairs) {
    if (p.first <= previous || p.first < 0 || p.second <= p.first || p.second >= (int)joined.size()) abort();
    if (paired[(size_t)p.first] || paired[(size_t)p.second]) abort();
    if (p.bracket == '\0' || !strchr("([{<", p.bracket)) abort();
    const std::string bases = {joined[(size_t)p.first], joined[(size_t)p.second]};
    if (bases != "AU" && bases != "UA" && bases != "GC" && bases != "CG" && bases != "GU" && bases != "UG")
      abort();
    paired[(size_t)p.first] = paired[(size_t)p.second] = true;
    previous = p.first;
  }
  consume((double)s.pairs.size());
}

// A sequence file: chains with distinct identifiers and sequences of A, C, G
// and U, and consistent pairs.
inline void readSequence(const std::string& path) {
  const SecondaryStructure s = readSequenceFile(path);
  if (s.chains.empty()) abort();
  std::set<std::string> ids;
  for (const ChainSequence& chain : s.chains) {
    if (chain.id.empty() || chain.sequence.empty()) abort();
    if (chain.sequence.find_first_not_of("ACGU") != std::string::npos) abort();
    if (!ids.insert(chain.id).second) abort();
  }
  checkPairs(s);
}

// A dot-bracket file for two chains, A GGGAAACCC and B GCUAGC (the chains the
// seeds are written for).
inline void readDotBracket(const std::string& path) {
  SecondaryStructure s;
  s.chains = {{"A", "GGGAAACCC"}, {"B", "GCUAGC"}};
  readDotBracketFile(path, s);
  checkPairs(s);
}

// A restraint file: bounds and weights as the restraint term needs them.
inline void readRestraints(const std::string& path) {
  double sum = 0.0;
  for (const DistanceRestraint& r : readDistanceRestraintFile(path)) {
    if (!(r.lower >= 0.0 && r.upper >= r.lower && r.weight > 0.0) || !std::isfinite(r.upper + r.weight))
      abort();
    if (r.a.chain.empty() || r.b.chain.empty() || r.a.atom.empty() || r.b.atom.empty() || r.line <= 0)
      abort();
    sum += r.lower + r.upper + r.weight + r.a.residue + r.b.residue;
  }
  consume(sum);
}

struct Reader {
  const char* name;  // also the name of the corpus directory
  void (*read)(const std::string& path);
};

inline const std::vector<Reader>& readers() {
  static const std::vector<Reader> all = {
      {"pdb", readPdb},
      {"structure", readStructure},
      {"config", readConfig},
      {"hist1d", readHistogram1D},
      {"hist2d", readHistogram2D},
      {"hist3d", readHistogram3D},
      {"gridlist", readGridList},
      {"ellipsoids", readEllipsoids},
      {"conformers", readConformers},
      {"fragments", readFragments},
      {"matrix", readMatrix},
      {"trafl", readTrajectory},
      {"sequence", readSequence},
      {"dotbracket", readDotBracket},
      {"restraints", readRestraints},
  };
  return all;
}

inline const Reader* findReader(const std::string& name) {
  for (const Reader& r : readers())
    if (name == r.name) return &r;
  return nullptr;
}

// A private directory for the input file and the grids a list may name. The
// grid-list reader resolves names against the working directory, so for that
// reader the working directory becomes this directory (give the fuzzer
// absolute paths for its corpus and artifacts).
class Workspace {
 public:
  explicit Workspace(const Reader* reader) {
    char tmpl[] = "/tmp/quillon-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    dir_ = tmpl;
    input_ = dir_ + "/input";
    writeGridFiles(dir_);
    if (reader->read == readGridList && chdir(dir_.c_str()) != 0) abort();
  }
  ~Workspace() {
    unlink(input_.c_str());
    unlink((dir_ + "/g1.hist").c_str());
    unlink((dir_ + "/g2.hist").c_str());
    rmdir(dir_.c_str());
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Writes the input file and returns its path.
  const std::string& write(const unsigned char* data, size_t size) {
    FILE* f = fopen(input_.c_str(), "wb");
    if (!f) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    if (fclose(f) != 0) abort();
    return input_;
  }

 private:
  std::string dir_;
  std::string input_;
};

}  // namespace quillon_fuzz

#endif
