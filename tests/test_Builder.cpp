// The start-model builder: every kind of loop builds with its pairs at the
// template's pair geometry, bonds at their mean lengths and no clashes; its
// refusals; its templates; the command-line front and the simulator reading
// what it writes.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "build/BuildTemplates.hpp"
#include "build/DotBracket.hpp"
#include "build/StartModelBuilder.hpp"
#include "core/Error.hpp"
#include "core/Rng48.hpp"
#include "core/Superposition.hpp"
#include "io/PdbWriter.hpp"
#include "io/StructureReader.hpp"
#include "io/read_pdb.hpp"

namespace {

const std::string kData = std::string(QUILLON_SOURCE_DIR) + "/data";

const BuildTemplates& templates() {
  static const BuildTemplates t = loadBuildTemplates(DataDir(kData));
  return t;
}

int baseType(char c) { return std::string("ACGU").find(c); }

// The model's nucleotides in input order: their beads, bases and chains.
struct Built {
  std::vector<NucleotideBeads> beads;
  std::string bases;
  std::vector<std::string> chainIds;
};

Built flatten(const StructureModel& model) {
  Built b;
  for (const ModelChain& chain : model.chains)
    for (const ModelResidue& r : chain.residues) {
      NucleotideBeads beads;
      for (size_t k = 0; k < r.atoms.size() && k < beads.size(); ++k) beads[k] = r.atoms[k].position;
      b.beads.push_back(beads);
      b.bases += r.name;
      b.chainIds.push_back(chain.id);
    }
  return b;
}

// Checks what every start model must be: the input's chains and residues,
// five named beads per nucleotide, each nested pair at the template's pair
// geometry, backbone bonds near the mean lengths, no two beads of different
// nucleotides closer than 3.0 Å, the mean of the beads at the origin.
void expectSound(const SecondaryStructure& ss, const StructureModel& model, const std::string& name) {
  ASSERT_EQ(ss.chains.size(), model.chains.size()) << name;
  for (size_t c = 0; c < ss.chains.size(); ++c) {
    EXPECT_EQ(ss.chains[c].id, model.chains[c].id) << name;
    ASSERT_EQ(ss.chains[c].sequence.size(), model.chains[c].residues.size()) << name;
    for (size_t r = 0; r < model.chains[c].residues.size(); ++r) {
      const ModelResidue& residue = model.chains[c].residues[r];
      EXPECT_EQ(std::string(1, ss.chains[c].sequence[r]), residue.name) << name;
      EXPECT_EQ((int)r + 1, residue.number) << name;
      const bool purine = residue.name == "A" || residue.name == "G";
      const std::vector<std::string> names = {"P", "C4'", purine ? "N9" : "N1", "C2", purine ? "C6" : "C4"};
      ASSERT_EQ(names.size(), residue.atoms.size()) << name;
      for (size_t a = 0; a < names.size(); ++a) EXPECT_EQ(names[a], residue.atoms[a].name) << name;
    }
  }
  const Built b = flatten(model);
  const AFormTemplate& t = templates().aform;
  for (const BasePair& pair : ss.pairs) {
    if (pair.bracket != '(') continue;
    // Both nucleotides' ten beads superpose onto the template pair.
    std::vector<Point3D> built, ideal;
    for (int side = 0; side < 2; ++side) {
      const int p = side == 0 ? pair.first : pair.second;
      const int type = baseType(b.bases[(size_t)p]);
      for (int k = 0; k < N_BEADS; ++k) {
        built.push_back(b.beads[(size_t)p][(size_t)k]);
        ideal.push_back(t.sideBeads[side][type][k]);
      }
    }
    EXPECT_LT(superposedRmsd(built, ideal), 0.01) << name << ": pair " << pair.first << "-" << pair.second;
    EXPECT_NEAR(15.0, built[BEAD_C4].distance(built[N_BEADS + BEAD_C4]), 0.1) << name;
  }
  const LoopTemplate& loops = templates().loops;
  for (size_t p = 0; p < b.beads.size(); ++p) {
    EXPECT_NEAR(loops.bondPC, b.beads[p][BEAD_P].distance(b.beads[p][BEAD_C4]), 0.1) << name << " " << p;
    if (p + 1 < b.beads.size() && b.chainIds[p] == b.chainIds[p + 1]) {
      EXPECT_NEAR(loops.bondCP, b.beads[p][BEAD_C4].distance(b.beads[p + 1][BEAD_P]), 0.1)
          << name << " " << p;
    }
  }
  double closest = 1e9;
  for (size_t p = 0; p < b.beads.size(); ++p)
    for (size_t q = p + 1; q < b.beads.size(); ++q)
      for (const Point3D& x : b.beads[p])
        for (const Point3D& y : b.beads[q]) closest = std::min(closest, x.distance(y));
  EXPECT_GE(closest, 3.0) << name;
  Point3D sum;
  for (const NucleotideBeads& beads : b.beads)
    for (const Point3D& x : beads) sum = sum + x;
  EXPECT_LT((sum / (double)(N_BEADS * b.beads.size())).length(), 1e-9) << name << ": not centred";
}

// A sequence for a dot-bracket: G-C, C-G, A-U, U-A or G-U for each pair,
// any base unpaired, drawn from rng.
std::string sequenceFor(const std::string& db, Rng48& rng) {
  static const char* const pairs[] = {"GC", "CG", "AU", "UA", "GU"};
  std::string seq(db.size(), 'A');
  std::vector<size_t> open;
  for (size_t k = 0; k < db.size(); ++k) {
    if (db[k] == '&') seq[k] = '&';
    if (db[k] == '.') seq[k] = "ACGU"[rng.index(4)];
    if (db[k] == '(') open.push_back(k);
    if (db[k] == ')') {
      const char* p = pairs[rng.index(5)];
      seq[open.back()] = p[0];
      seq[k] = p[1];
      open.pop_back();
    }
  }
  return seq;
}

// A random nested dot-bracket of n positions: stems of 2-6 pairs closing
// spans of random length with loops of at least 3, recursively.
void randomStems(std::string& db, int lo, int hi, Rng48& rng) {
  for (int i = lo; i < hi;) {
    if (hi - i >= 9 && rng.uniform() < 0.35) {
      const int stem = 2 + (int)rng.index(5), shortest = 2 * stem + 3;
      if (hi - i < shortest) {
        ++i;
        continue;
      }
      const int span = shortest + (int)rng.index((size_t)(hi - i - shortest + 1));
      for (int k = 0; k < stem; ++k) {
        db[(size_t)(i + k)] = '(';
        db[(size_t)(i + span - 1 - k)] = ')';
      }
      randomStems(db, i + stem, i + span - stem, rng);
      i += span;
    } else {
      ++i;
    }
  }
}

std::string buildError(const SecondaryStructure& ss) {
  try {
    buildStartModel(ss, templates());
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

RunResult runBuilder(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {programPath("Quillonp_build"), "--data", kData};
  all.insert(all.end(), args.begin(), args.end());
  return runProgram(all, dir.path());
}

RunResult build(const TempDir& dir, const std::string& seq, const std::string& db) {
  return runBuilder(dir, {seq, db, "model.pdb"});
}

struct Model {
  T_read_pdb pdb;
  // Bead of residue r of chain c by name.
  Point3D bead(int c, int r, const char* name) {
    pdb.select_chain_for_reading(c);
    PdbAtom a;
    EXPECT_EQ(1, pdb.get_atom_from_selected_chain(&a, r, name)) << name;
    return a.coords;
  }
};

}  // namespace

TEST(Builder, EveryLoopKindBuildsWithTemplatePairsMeanBondsAndNoClashes) {
  const struct {
    const char* name;
    const char* db;
  } cases[] = {
      {"hairpin of a fragment's length", "((((((....))))))"},
      {"hairpin longer than any fragment", "((((((..............))))))"},
      {"bulge", "((((.(((...)))))))"},
      {"bulge of five", "(((((((...))).....))))"},
      {"symmetric internal loop", "((((..(((...)))..))))"},
      {"asymmetric internal loop", "((((....(((...))).))))"},
      {"3-way junction", "(((.((....))..((....))..)))"},
      {"4-way junction without linkers", "((((((....))((....))((....))))))"},
      {"unpaired ends", "....((((....))))......"},
      {"outer loop with three stems", "(((....)))..(((....)))..(((....)))"},
      {"duplex with overhangs", "((((((((.&.))))))))"},
      {"two chains, inter-chain stem and hairpins", "(((..((((....))))&..(((...)))..)))"},
      {"three chains, two inter-chain stems", "((((..&..))))((((&))))"},
      {"chain without pairs beside a hairpin", "......&((((....))))"},
      {"isolated single pairs", "(...(.......)...)"},
      {"no pairs at all", ".........."},
      {"pseudoknot pair ignored", "(((..[.)))..(((..].)))"},
  };
  for (const auto& c : cases) {
    Rng48 rng(7);
    const SecondaryStructure ss = parseDotBracket(sequenceFor(c.db, rng), c.db);
    StructureModel model;
    ASSERT_NO_THROW(model = buildStartModel(ss, templates())) << c.name << ": " << buildError(ss);
    expectSound(ss, model, c.name);
    // The pseudoknot pair changes nothing: the model is that of the nested pairs alone.
    SecondaryStructure nested = ss;
    nested.pairs.clear();
    for (const BasePair& pair : ss.pairs)
      if (pair.bracket == '(') nested.pairs.push_back(pair);
    if (nested.pairs.size() != ss.pairs.size()) {
      const Built with = flatten(model), without = flatten(buildStartModel(nested, templates()));
      for (size_t p = 0; p < with.beads.size(); ++p)
        for (int k = 0; k < N_BEADS; ++k)
          EXPECT_EQ(0.0, with.beads[p][(size_t)k].distance(without.beads[p][(size_t)k])) << c.name;
    }
  }
}

TEST(Builder, RandomSecondaryStructuresBuildSoundAndTheSameEveryTime) {
  Rng48 rng(2024);
  for (int round = 0; round < 40; ++round) {
    const int n = 10 + (int)rng.index(150);
    std::string db(n, '.');
    randomStems(db, 0, n, rng);
    // Cut into up to three chains of at least 3 nucleotides.
    const int chains = 1 + (int)rng.index(3);
    for (int c = 1; c < chains; ++c) {
      const size_t at = 3 + rng.index((size_t)n - 5);
      if (db.substr(at - 3, 6).find('&') == std::string::npos && at + 3 <= db.size()) db.insert(at, "&");
    }
    const SecondaryStructure ss = parseDotBracket(sequenceFor(db, rng), db);
    StructureModel first, second;
    ASSERT_NO_THROW(first = buildStartModel(ss, templates())) << db << ": " << buildError(ss);
    expectSound(ss, first, db);
    second = buildStartModel(ss, templates());
    const Built a = flatten(first), b = flatten(second);
    for (size_t p = 0; p < a.beads.size(); ++p)
      for (int k = 0; k < N_BEADS; ++k)
        ASSERT_EQ(0.0, a.beads[p][(size_t)k].distance(b.beads[p][(size_t)k])) << db;
  }
}

TEST(Builder, HairpinLoopOfAFragmentsSequenceReproducesTheFragment) {
  // Every fragment built on a stem with its own loop sequence: closing pair
  // and loop superpose onto the template's pair and the fragment within the
  // small shifts that give the loop's bonds their mean lengths.
  const AFormTemplate& t = templates().aform;
  ASSERT_FALSE(templates().loops.hairpins.empty());
  for (const HairpinFragment& h : templates().loops.hairpins) {
    const std::string seq = "GGGC" + h.sequence + "GCCC";
    const std::string db = "((((" + std::string(h.sequence.size(), '.') + "))))";
    const Built b = flatten(buildStartModel(parseDotBracket(seq, db), templates()));
    std::vector<Point3D> built, ideal;
    const int i = 3, j = 4 + h.length();
    for (int k = 0; k < N_BEADS; ++k) {
      built.push_back(b.beads[i][(size_t)k]);
      ideal.push_back(t.sideBeads[0][baseType('C')][k]);
      built.push_back(b.beads[(size_t)j][(size_t)k]);
      ideal.push_back(t.sideBeads[1][baseType('G')][k]);
    }
    for (int q = 0; q < h.length(); ++q)
      for (int k = 0; k < N_BEADS; ++k) {
        built.push_back(b.beads[(size_t)(i + 1 + q)][(size_t)k]);
        ideal.push_back(h.beads[(size_t)q][(size_t)k]);
      }
    EXPECT_LT(superposedRmsd(built, ideal), 0.6) << h.sequence;
  }
}

TEST(Builder, StemsOfAJunctionStackCoaxially) {
  // A branch stem flush with the closing stem on one strand continues the
  // closing helix, and a stem that follows another's 3' strand at once or
  // after one nucleotide continues that stem's helix: the two pairs at the
  // stack lie as two consecutive pairs of a stem do (the stem's pairs G-C, so
  // that the base types match). A stem on a stem is turned half a turn about
  // its pair's dyad, and the template pair is two-fold symmetric only to a few
  // hundredths of an Å.
  const struct {
    const char* name;
    const char* seq;
    const char* db;
    int stacked[4];  // nucleotides that lie as 0, 15, 1 and 14 of the stem
    double within;   // RMSD (Å)
  } cases[] = {
      {"cloverleaf, flush with the closing stem on the 3' side",
       "GGGGGGGAAGGGGAAAAAAAACCCCAGGGGGAAAAAAACCCCCAAAAAGGGGGAAAAAAACCCCCCCCCCCCAAAA",
       "(((((((..((((........)))).(((((.......))))).....(((((.......))))))))))))....",
       {6, 65, 48, 64},
       0.01},
      {"3-way junction, flush with the closing stem on the 5' side",
       "GGGGGGGAAAACCCCAAAGGGAAAACCCAAACCC",
       "(((((((....))))...(((....)))...)))",
       {2, 31, 3, 14},
       0.01},
      {"3-way junction, a branch on the one before after one nucleotide",
       "GGGAAGGGGAAAACCCCACCCCAAAAGGGGAAACCC",
       "(((..((((....)))).((((....))))...)))",
       {29, 18, 5, 16},
       0.1},
  };
  const std::string stem = "((((((....))))))";
  const Built hairpin = flatten(buildStartModel(parseDotBracket("GGGGGGAAAACCCCCC", stem), templates()));
  for (const auto& c : cases) {
    const Built b = flatten(buildStartModel(parseDotBracket(c.seq, c.db), templates()));
    std::vector<Point3D> built, ideal;
    const int helix[] = {0, 15, 1, 14};
    for (int q = 0; q < 4; ++q)
      for (int k = 0; k < N_BEADS; ++k) {
        built.push_back(b.beads[(size_t)c.stacked[q]][(size_t)k]);
        ideal.push_back(hairpin.beads[(size_t)helix[q]][(size_t)k]);
      }
    EXPECT_LT(superposedRmsd(built, ideal), c.within) << c.name;
  }
}

TEST(Builder, HelixAxisIsTheLineTheStepScrewsAlong) {
  // A point of the axis, stepped on with the next pair's frame, stays on the
  // axis, one rise (2.5-3.2 Å) further along it.
  const AFormTemplate& t = templates().aform;
  const Point3D* m = t.stepRotation;
  const Point3D p = t.axisPoint;
  const Point3D next = Point3D(m[0].dot(p), m[1].dot(p), m[2].dot(p)) + t.stepShift;
  const Point3D along = next - p;
  EXPECT_NEAR(1.0, t.axisDirection.length(), 1e-9);
  EXPECT_LT((along - t.axisDirection * along.dot(t.axisDirection)).length(), 1e-6);
  EXPECT_GT(along.dot(t.axisDirection), 2.5);
  EXPECT_LT(along.dot(t.axisDirection), 3.2);
}

TEST(Builder, RefusesStructuresItCannotBuild) {
  auto chainsOf = [](std::vector<ChainSequence> chains, std::vector<BasePair> pairs) {
    SecondaryStructure ss;
    ss.chains = chains;
    ss.pairs = pairs;
    return ss;
  };
  const struct {
    SecondaryStructure ss;
    const char* message;
  } cases[] = {
      {parseDotBracket("GGGACCC", "(((.)))"),
       "the hairpin loop closed by residue 3 of chain A and residue 5 of chain A has 1 nucleotide; a hairpin "
       "loop needs at least 3"},
      {parseDotBracket("GGGAAAACC", "(((...)))"),
       "residue 3 of chain A and residue 7 of chain A cannot pair "
       "\\(G-A\\)"},
      {chainsOf({{"A", "GGGAAACCCCCA"}}, {{0, 8, '('}, {2, 10, '('}}),
       "the base pairs of residue 1 of chain A and residue 9 of chain A cross those of residue 3 of chain A"},
      {chainsOf({{"A", "GGGAAACCCAAA"}}, {{0, 8, '('}, {0, 7, '('}}),
       "residue 1 of chain A is in two base pairs"},
      {chainsOf({{"A", "GGGAAACCC"}}, {{0, 9, '('}}), "base pair 0-9 does not join two of the 9 nucleotides"},
      {chainsOf({{"A", "GGGAAACCC"}, {"B", "GC"}}, {}),
       "chain B has 2 nucleotides; every chain needs at least 3"},
      {chainsOf({{"A", "GGGAXACCC"}}, {}), "unexpected letter 'X' at residue 5 of chain A"},
      {chainsOf({{"A", "GGGAAACCC"}, {"A", "GGGAAACCC"}}, {}), "two chains are named A"},
  };
  for (const auto& c : cases) {
    const std::string message = buildError(c.ss);
    EXPECT_TRUE(::testing::internal::RE::PartialMatch(message, c.message)) << message;
  }
}

TEST(Builder, LoopTemplateRefusesMalformedFiles) {
  TempDir dir;
  const std::string good = readFile(kData + "/" + kLoopTemplateFile);
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"angles 103 106\n", "needs a bonds and an angles line"},
      {"bonds 3.86\nangles 103 106\n", "line 1: bonds needs the P-C4' and C4'-P distances"},
      {"bonds 3.86 3.78\nangles 103 106\nhairpin 2 GA 10 5.0 x\nnt G" + std::string(45, ' ') + "\n",
       "line 4: an nt line needs its base"},
      {"bonds 3.86 3.78\nangles 103 106\nhairpin 2 GA 10 5.0 x\nbonds 3.86 3.78\n",
       "line 4: a hairpin fragment has fewer nt lines than its length"},
      {"bonds 3.86 3.78\nangles 103 106\nloop 3\n", "line 3: unknown line"},
  };
  EXPECT_NO_THROW(readLoopTemplate(kData + "/" + kLoopTemplateFile));
  for (const auto& c : cases) {
    writeFile(dir.file("loops.template"), c.text);
    try {
      readLoopTemplate(dir.file("loops.template"));
      ADD_FAILURE() << c.text;
    } catch (const Error& e) {
      EXPECT_TRUE(::testing::internal::RE::PartialMatch(e.what(), c.message)) << e.what();
    }
  }
}

TEST(Builder, HairpinHasChainGeometryAndPairedStem) {
  TempDir dir;
  // Six base pairs closed by a GAAA loop.
  RunResult r = build(dir, "GGCACCGAAAGGUGCC", "((((((....))))))");
  ASSERT_EQ(0, r.status) << r.err;
  Model m;
  ASSERT_EQ(16 * 5, m.pdb.read_file(dir.file("model.pdb").c_str()));
  ASSERT_EQ(1, m.pdb.n_chains);
  ASSERT_EQ(16, m.pdb.get_n_residues_in_chain(0));
  for (int i = 0; i < 16; ++i) {
    double pc = m.bead(0, i, "P").distance(m.bead(0, i, "C4'"));
    EXPECT_GT(pc, 3.4) << i;
    EXPECT_LT(pc, 4.2) << i;
    if (i + 1 < 16) {
      double cp = m.bead(0, i, "C4'").distance(m.bead(0, i + 1, "P"));
      EXPECT_GT(cp, 3.4) << i;
      EXPECT_LT(cp, 4.3) << i;
    }
  }
  // Paired C4' atoms sit across the helix, about 15 Å apart; stacked bases do not clash.
  for (int k = 0; k < 6; ++k) {
    double across = m.bead(0, k, "C4'").distance(m.bead(0, 15 - k, "C4'"));
    EXPECT_NEAR(across, 15.0, 1.0) << k;
  }
  for (int i = 0; i < 16; ++i)
    for (int j = i + 2; j < 16; ++j)
      EXPECT_GT(m.bead(0, i, "P").distance(m.bead(0, j, "P")), 4.0) << i << " " << j;
}

TEST(Builder, DuplexHasTwoChainsWithOverhangs) {
  TempDir dir;
  RunResult r = build(dir, "GGCAUGCCU&GGCAUGCC", "((((((((.&))))))))");
  ASSERT_EQ(0, r.status) << r.err;
  Model m;
  m.pdb.read_file(dir.file("model.pdb").c_str());
  ASSERT_EQ(2, m.pdb.n_chains);
  EXPECT_EQ('A', m.pdb.get_chain_id(0));
  EXPECT_EQ('B', m.pdb.get_chain_id(1));
  EXPECT_EQ(9, m.pdb.get_n_residues_in_chain(0));
  EXPECT_EQ(8, m.pdb.get_n_residues_in_chain(1));
  // The 3' overhang continues its strand: bonded, not stacked onto the partner.
  double cp = m.bead(0, 7, "C4'").distance(m.bead(0, 8, "P"));
  EXPECT_NEAR(cp, 3.9, 0.4);
  EXPECT_NEAR(m.bead(0, 0, "C4'").distance(m.bead(1, 7, "C4'")), 15.0, 1.0);
}

// A 3,000-nt hairpin is a stem 4,200 A long: its coordinates reach beyond
// the -999.999 A that PDB's eight columns hold even with the model centred.
// The builder writes it as mmCIF, which the simulator reads with the same
// coordinates, and never writes a PDB field nine characters wide.
TEST(Builder, ModelThatPdbCannotHoldIsWrittenAsMmcif) {
  const int half = 1498;
  const std::string seq = std::string(half, 'G') + "AAAA" + std::string(half, 'C');
  const std::string db = std::string(half, '(') + "...." + std::string(half, ')');
  const StructureModel model = buildStartModel(parseDotBracket(seq, db), templates());
  const std::string exceeded = pdbColumnsExceeded(model);
  EXPECT_NE(exceeded.find(" coordinate -"), std::string::npos) << exceeded;

  TempDir dir;
  RunResult r = build(dir, seq, db);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(r.err.find(
                "does not fit the PDB columns: the model is written as mmCIF to model.cif, not to model.pdb"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fileExists(dir.file("model.pdb")));
  const StructureModel read = readStructureFile(dir.file("model.cif"));
  ASSERT_EQ(1u, read.chains.size());
  ASSERT_EQ(model.chains[0].residues.size(), read.chains[0].residues.size());
  double worst = 0.0;
  for (size_t k = 0; k < read.chains[0].residues.size(); ++k) {
    const ModelResidue &built = model.chains[0].residues[k], &back = read.chains[0].residues[k];
    ASSERT_EQ(built.atoms.size(), back.atoms.size());
    EXPECT_EQ(built.number, back.number);
    for (size_t a = 0; a < built.atoms.size(); ++a) {
      EXPECT_EQ(built.atoms[a].name, back.atoms[a].name);
      worst = std::max(worst, built.atoms[a].position.distance(back.atoms[a].position));
    }
  }
  EXPECT_LT(worst, 1e-4);

  // A name ending in .cif asks for mmCIF; the PDB writer itself refuses a
  // model it cannot hold.
  RunResult small = runBuilder(dir, {"GGGCGAAAGCCC", "((((....))))", "small.cif"});
  ASSERT_EQ(0, small.status) << small.err;
  EXPECT_EQ(0u, readFile(dir.file("small.cif")).rfind("data_", 0));
  EXPECT_EQ(12u, readStructureFile(dir.file("small.cif")).chains[0].residues.size());
  try {
    writeStructurePdb(dir.file("long.pdb"), model);
    ADD_FAILURE() << "written";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot write " + dir.file("long.pdb") + " as PDB: the " + exceeded +
                                         " does not fit the PDB columns; write the model as mmCIF"),
              std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(fileExists(dir.file("long.pdb")));
}

TEST(Builder, RefusesWhatItCannotBuild) {
  struct Case {
    const char* seq;
    const char* db;
    const char* message;
  } cases[] = {
      {"GGGAAACCC", "(((...)))..", "dot-bracket has 11 characters but the sequence has 9"},
      {"GGGAAACCC", "((((..)))", "'\\(' at position 1 is never closed"},
      {"GGGAAACCC", "(((...))))", "has 10 characters"},
      {"GGGAAACCC", "((...))).", "'\\)' at position 8 closes nothing"},
      {"GGGAAACCCAA", "((([..)))..", "'\\[' at position 4 is never closed"},
      {"GGGA&AACCC", "((((.&))))", "the '&' between the chains stands at position 5"},
      {"GGGAAACCC", "(((.x.)))", "unexpected character 'x' in the dot-bracket at position 5"},
      {"GGGAAXCCC", "(((...)))", "unexpected letter 'X'"},
      {"GGGAAAACC", "(((...)))", "cannot pair \\(G-A\\)"},
      {"GGGACCC", "(((.)))", "loop needs at least 3"},
      {"GG&CC", "((&))", "at least 3 nucleotides"},
      // A carriage return that a line of a file with Windows line ends
      // brings along is named, not echoed (and not taken for a length).
      {"GGGCGAAAGCCC\r", "((((....))))",
       "^the sequence holds a carriage return \\(byte 0x0D\\) at position 13, which is no nucleotide; remove "
       "it "
       "\\(a line of a file with Windows line ends brings one along\\)\n$"},
      {"GGGCGAAAGCCC", "((((....))))\r",
       "^the dot-bracket holds a carriage return \\(byte 0x0D\\) at position 13, which is no dot-bracket "
       "character"},
      {"GGGCG\tAAAGCCC", "((((.\t...))))", "^the sequence holds a tab \\(byte 0x09\\) at position 6"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    RunResult r = build(dir, c.seq, c.db);
    EXPECT_EQ(1, r.status) << c.seq << " " << c.db;
    EXPECT_TRUE(::testing::internal::RE::PartialMatch(r.err, c.message)) << c.db << ": " << r.err;
    EXPECT_EQ(std::string::npos, r.err.find_first_of("\r\t")) << c.db << ": a control character in " << r.err;
    EXPECT_FALSE(fileExists(dir.file("model.pdb"))) << c.db;
  }
}

TEST(Builder, SimulatorStartsFromABuiltJunctionWithLowBondEnergies) {
  TempDir dir;
  ASSERT_EQ(0, symlink(kData.c_str(), dir.file("data").c_str()));
  Rng48 rng(3);
  const std::string db = "(((((((..((((.....[..)))).((((.........)))).....(((((..]....))))))))))))....";
  RunResult built =
      runProgram({programPath("Quillonp_build"), sequenceFor(db, rng), db, "model.pdb"}, dir.path());
  ASSERT_EQ(0, built.status) << built.err;
  RunResult run = runProgram({programPath("Quillon"), "-p", "model.pdb", "-n", "0", "-R", "1", "-v"}, dir.path());
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("kept: 76 nucleotide(s)")) << run.err;
  // Both bond terms stay below 1 kT per nucleotide (a bond 0.2 A off its
  // profile's minimum costs several kT).
  for (const char* label : {"bonds (distance)  C4'-P  energy:", "bonds (distance)  P-C4'  energy:"}) {
    const size_t at = run.err.find(label);
    ASSERT_NE(std::string::npos, at) << label;
    const double energy = atof(run.err.c_str() + at + strlen(label));
    EXPECT_LT(energy, 76.0) << label;
  }
}
