// Malformed inputs end to end through both programs: every input file of a
// run (PDB, configuration, each kind of potential file, trajectory, template)
// is damaged in turn, and the program must end by itself with its message and
// exit status 1 (or, where the file format allows the damage, with status 0),
// never by a signal, never hang, and leave the output files of an earlier run
// untouched when it fails.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "forcefield/aa_sc_pseudo_conv.hpp"

namespace {

constexpr int kTimeLimitSeconds = 120;  // a run here takes well under a second

struct ProgramRun : ChildEnd {
  std::string messages;  // standard output and error
};

// Runs a program in cwd, killing it when it does not end within the limit.
ProgramRun runLimited(const std::vector<std::string>& args, const std::string& cwd) {
  ProgramRun run;
  TempDir capture;
  const std::string outputPath = capture.file("output");
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || chdir(cwd.c_str()) != 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(127);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  static_cast<ChildEnd&>(run) = waitForChild(pid, kTimeLimitSeconds);
  run.messages = readFile(outputPath);
  return run;
}

enum class Damage {
  Truncated,
  CutAtEnd,
  Binary,
  Empty,
  HugeNumbers,
  NaN,
  Collapsed,
  FarAtom,
  Missing,
  Directory,
  ByteOrderMark,
  BlankCoordinate,
  CutAtColumn46,
  WideCoordinate,
  MissingBaseAtom,
  BlankChainMissingBaseAtom,
  InfiniteTemperature
};

const char* damageName(Damage d) {
  switch (d) {
    case Damage::Truncated:
      return "truncated";
    case Damage::CutAtEnd:
      return "cut in its last line";
    case Damage::Binary:
      return "binary";
    case Damage::Empty:
      return "empty";
    case Damage::HugeNumbers:
      return "huge numbers";
    case Damage::NaN:
      return "NaN";
    case Damage::Collapsed:
      return "every atom at the origin";
    case Damage::FarAtom:
      return "one atom 1e18 A out";
    case Damage::Missing:
      return "missing";
    case Damage::Directory:
      return "directory";
    case Damage::ByteOrderMark:
      return "byte-order mark before the first line";
    case Damage::BlankCoordinate:
      return "blank x in the first atom record";
    case Damage::CutAtColumn46:
      return "first atom record cut after column 46";
    case Damage::WideCoordinate:
      return "x of the first atom record nine characters wide";
    case Damage::MissingBaseAtom:
      return "no N9 in residue 1";
    case Damage::BlankChainMissingBaseAtom:
      return "blank chain identifiers and no N9 in residue 1";
    case Damage::InfiniteTemperature:
      return "INIT_TEMP inf";
  }
  return "?";
}

// Every number of a text becomes replacement; in PDB records only the x field
// (columns 31-38) is replaced, keeping the fixed columns.
std::string replaceNumbers(const std::string& text, const std::string& replacement, bool pdb) {
  if (!pdb) {
    // A number: [-+]digits[.digits][(e|E)[-+]digits].
    auto digit = [&text](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
      size_t j = i + ((text[i] == '-' || text[i] == '+') ? 1 : 0);
      if (!digit(j)) {
        out += text[i++];
        continue;
      }
      while (digit(j)) ++j;
      if (j < text.size() && text[j] == '.')
        for (++j; digit(j);) ++j;
      if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
        size_t k = j + 1 + ((j + 1 < text.size() && (text[j + 1] == '-' || text[j + 1] == '+')) ? 1 : 0);
        if (digit(k)) {
          while (digit(k)) ++k;
          j = k;
        }
      }
      out += replacement;
      i = j;
    }
    return out;
  }
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if ((line.rfind("ATOM  ", 0) == 0 || line.rfind("HETATM", 0) == 0) && line.size() >= 38) {
      std::string field = replacement;
      field.insert(0, 8 - std::min<size_t>(8, field.size()), ' ');
      line.replace(30, 8, field.substr(0, 8));
    }
    out += line + "\n";
    start = end + 1;
  }
  return out;
}

// Deterministic bytes of every value, NUL included.
std::string binaryBytes() {
  std::string bytes;
  unsigned state = 12345;
  for (int i = 0; i < 3000; ++i) {
    state = state * 1103515245u + 12345u;
    bytes.push_back(static_cast<char>((state >> 16) & 0xff));
  }
  return bytes;
}

void damage(const std::string& path, Damage d) {
  const bool pdb = path.size() > 4 && path.compare(path.size() - 4, 4, ".pdb") == 0;
  const std::string text = readFile(path);
  switch (d) {
    case Damage::Truncated: {
      // The file ends in the middle of its first longest line.
      size_t best = 0, bestLength = 0;
      for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end - start > bestLength) {
          best = start;
          bestLength = end - start;
        }
        start = end + 1;
      }
      writeFile(path, text.substr(0, best + bestLength / 2));
      break;
    }
    case Damage::CutAtEnd: {
      // What a run stopped while writing leaves: the last line half written.
      const size_t lastLine = text.rfind('\n', text.size() - 2) + 1;
      writeFile(path, text.substr(0, lastLine + (text.size() - lastLine) / 2));
      break;
    }
    case Damage::Binary:
      writeFile(path, binaryBytes());
      break;
    case Damage::Empty:
      writeFile(path, "");
      break;
    case Damage::HugeNumbers:
      writeFile(path, replaceNumbers(text, pdb ? "9e999999" : "1e999", pdb));
      break;
    case Damage::NaN:
      writeFile(path, replaceNumbers(text, "nan", pdb));
      break;
    case Damage::Collapsed:
    case Damage::FarAtom: {
      // Readable numbers that make no molecule: every atom record at the
      // origin, or the x of the sixth one 1e18 A out.
      std::string out;
      int record = 0;
      for (std::string line : splitLines(text)) {
        if (line.rfind("ATOM  ", 0) == 0 && line.size() >= 54) {
          ++record;
          if (d == Damage::Collapsed)
            line.replace(30, 24, "   0.000   0.000   0.000");
          else if (record == 6)
            line.replace(30, 8, "    1e18");
        }
        out += line + "\n";
      }
      writeFile(path, out);
      break;
    }
    case Damage::Missing:
      ASSERT_GT(std::filesystem::remove_all(path), 0u) << path;
      break;
    case Damage::Directory:
      ASSERT_GT(std::filesystem::remove_all(path), 0u) << path;
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
      break;
    case Damage::ByteOrderMark:
      writeFile(path, "\xEF\xBB\xBF" + text);
      break;
    case Damage::BlankCoordinate:
    case Damage::CutAtColumn46:
    case Damage::WideCoordinate: {
      // The first line, an atom record: its x blanked, the line cut inside
      // the coordinates, or x written as -4200.000 with "%8.3f", which takes
      // nine characters and pushes the rest of the line along.
      const size_t end = text.find('\n');
      std::string line = text.substr(0, end);
      if (d == Damage::BlankCoordinate) line.replace(30, 8, "        ");
      if (d == Damage::CutAtColumn46) line.resize(46);
      if (d == Damage::WideCoordinate) line.replace(30, 8, "-4200.000");
      writeFile(path, line + text.substr(end));
      break;
    }
    case Damage::MissingBaseAtom:
    case Damage::BlankChainMissingBaseAtom: {
      // The third record, N9 of the first residue (a G), left out.
      std::string out;
      int record = 0;
      for (std::string line : splitLines(text)) {
        const bool atom = line.rfind("ATOM  ", 0) == 0;
        if (atom && ++record == 3) continue;
        if (atom && d == Damage::BlankChainMissingBaseAtom) line[21] = ' ';
        out += line + "\n";
      }
      writeFile(path, out);
      break;
    }
    case Damage::InfiniteTemperature:
      writeFile(path, text + "INIT_TEMP inf\n");
      break;
  }
}

// A protein chain B of five residues with every listed atom, C-alphas on a
// helix well away from the RNA.
std::string proteinChainPdb() {
  const char* const names[] = {"GLY", "ALA", "SER", "VAL", "LEU"};
  std::string out;
  int serial = 500;
  for (int k = 0; k < 5; ++k) {
    const T_atomName_psAtomInd* list = v_AtomNames_psAtomInds[res_pdbName_to_index(names[k])];
    const double theta = k * 100.0 * M_PI / 180.0;
    for (int e = 0; list[e].atomName[0]; ++e) {
      const double depth = e == 0 ? 0.0 : 1.5 + 0.6 * (e - 1);
      const double x = 40.0 + (2.3 + depth) * std::cos(theta), y = (2.3 + depth) * std::sin(theta);
      const double z = 1.5 * k + 0.3 * e;
      char name[16], line[160];
      snprintf(name, sizeof(name), " %s", list[e].atomName);
      snprintf(line, sizeof(line), "ATOM  %5d %-4s %3s B%4d    %8.3f%8.3f%8.3f%6.2f%6.2f\n", serial++, name,
               names[k], k + 1, x, y, z, 1.0, 0.0);
      out += line;
    }
  }
  return out;
}

enum class Program { Simulator, Converter };

struct Case {
  Program program;
  const char* file;  // relative to the run directory
  Damage damage;
  int status;           // expected exit status
  const char* message;  // text the messages must contain
  bool mixed = false;   // RNA and protein input (the protein potentials are read)
};

const char* const kSentinel = "output of an earlier run\n";
const char* const kSimulatorOutputs[] = {"input.pdb.trafl", "input.pdb.bonds", "input.pdb-000001.pdb"};
const char* const kConverterOutputs[] = {"traj-000001.pdb", "traj-000002.pdb"};

class MalformedInputs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new TempDir;
    writeFile(base_->file("input.pdb"), makeTestRnaPdb({"GGGAAACCC"}));
    writeFile(base_->file("run.cfg"), "NUMBER_OF_ITERATIONS 2\nTRA_WRITE_IN_EVERY_N_ITERATIONS 1\n");
    writeTestDataDir(base_->path());
    // A valid trajectory of three frames for the converter cases.
    ProgramRun r = runLimited(
        {programPath("Quillon"), "-p", "input.pdb", "-n", "2", "-R", "7", "-c", "run.cfg"}, base_->path());
    ASSERT_EQ(r.status, 0) << r.messages;
    validTrajectory_ = readFile(base_->file("input.pdb.trafl"));
  }
  static void TearDownTestSuite() {
    delete base_;
    base_ = nullptr;
  }

  // A fresh run directory: data, input, configuration, trajectory and the
  // outputs of an earlier run.
  static void prepare(const std::string& dir, bool mixed) {
    writeTestDataDir(dir);
    const std::string rna = makeTestRnaPdb({"GGGAAACCC"});
    const std::string pdb = mixed ? rna + proteinChainPdb() : rna;
    writeFile(dir + "/input.pdb", pdb);
    writeFile(dir + "/template.pdb", makeTestRnaPdb({"GGGAAACCC"}));
    writeFile(dir + "/run.cfg", "NUMBER_OF_ITERATIONS 2\nTRA_WRITE_IN_EVERY_N_ITERATIONS 1\n");
    writeFile(dir + "/traj.trafl", validTrajectory_);
    for (const char* f : kSimulatorOutputs) writeFile(dir + "/" + f, kSentinel);
    for (const char* f : kConverterOutputs) writeFile(dir + "/" + f, kSentinel);
  }

  static ProgramRun runCase(Program program, const std::string& dir) {
    if (program == Program::Simulator)
      return runLimited({programPath("Quillon"), "-p", "input.pdb", "-n", "2", "-R", "7", "-c", "run.cfg"},
                        dir);
    // Frame 1 by number (out of the table when nothing was read) and all
    // frames (a damaged frame is refused before anything is written).
    return runLimited({programPath("Quillonp_trafl2pdbs"), "template.pdb", "traj.trafl", "1", ":"}, dir);
  }

  static TempDir* base_;
  static std::string validTrajectory_;
};

TempDir* MalformedInputs::base_ = nullptr;
std::string MalformedInputs::validTrajectory_;

TEST_F(MalformedInputs, EveryDamagedInputEndsWithItsMessageAndLeavesEarlierOutputsAlone) {
  using D = Damage;
  const Program S = Program::Simulator, C = Program::Converter;
  const char* const kDist = "data/rna/dist_PC.data.new_hist";
  const char* const kEta = "data/rna/eta_theta.data.new_hist";
  const char* const kConf = "data/rna/A_conformers";
  const char* const kList = "data/rna/histograms3D_3.list";
  const char* const kGrid = "data/rna/AA3.hist";
  const char* const kEll = "data/rna/ellipsoids_for_SS_3.data";
  const char* const kMatrix = "data/protein/sisj_psA_interact_vals.matrix";
  const char* const kTors = "data/protein/_GA_.Tors_x_R14.grid2D";
  const Case cases[] = {
      // The PDB input (cut inside its first atom record).
      {S, "input.pdb", D::Truncated, 1,
       "structure file input.pdb, line 1: the coordinates of this atom record cannot be read"},
      {S, "input.pdb", D::Binary, 1, "input.pdb"},
      {S, "input.pdb", D::Empty, 1, "input.pdb"},
      {S, "input.pdb", D::HugeNumbers, 1, "input.pdb"},
      {S, "input.pdb", D::NaN, 1, "input.pdb"},
      // Numbers that read but make no molecule: the energies would not be
      // numbers, and the run went on writing nan and 1.797e308 as energies.
      {S, "input.pdb", D::Collapsed, 1,
       "input.pdb: chain A, residue 1 (G): the atoms P and C4' lie at one point (0.000 A apart)"},
      {S, "input.pdb", D::FarAtom, 1,
       "input.pdb: chain A, residue 2 (G), atom P: the coordinate 1e+18 A lies beyond +-100000 A"},
      {S, "input.pdb", D::Missing, 1, "input.pdb"},
      {S, "input.pdb", D::Directory, 1, "input.pdb"},
      // An editor's byte-order mark hid the first record, whose atom was then
      // reported missing: it is no part of the record.
      {S, "input.pdb", D::ByteOrderMark, 0, ""},
      // Unreadable coordinates are named with their line and field, never
      // reported as a missing atom or read as what the field starts with.
      {S, "input.pdb", D::BlankCoordinate, 1,
       "structure file input.pdb, line 1: the coordinates of this atom record cannot be read: the x "
       "coordinate (columns 31-38) is blank"},
      {S, "input.pdb", D::CutAtColumn46, 1,
       "structure file input.pdb, line 1: the coordinates of this atom record cannot be read: the line ends "
       "after column 46, before the z coordinate (columns 47-54) ends"},
      // A missing base atom names its chain, residue and atom; a blank chain
      // identifier is named as such, not shown as a gap.
      {S, "input.pdb", D::MissingBaseAtom, 1,
       "structure file input.pdb, chain A: residue 1 G lacks N9, which the coarse-grained model needs"},
      {S, "input.pdb", D::BlankChainMissingBaseAtom, 1,
       "structure file input.pdb, chain ' ' (blank): residue 1 G lacks N9, which the coarse-grained model "
       "needs"},
      {S, "input.pdb", D::WideCoordinate, 1,
       "structure file input.pdb, line 1: the coordinates of this atom record cannot be read: the y "
       "coordinate (columns 39-46) holds \"0   0.00\", which is not a number; the x value runs on into it; a "
       "value below -999.999 or from 10000 on is wider than the eight columns of a PDB coordinate: write "
       "such "
       "a structure as mmCIF"},
      // The configuration file: words that are no keys are skipped (a cut key
      // word, binary bytes), an empty file changes nothing, and an integer is
      // read up to its first unfitting character (1e999 gives 1, then the
      // unknown word e999); a key without a readable value is an error.
      {S, "run.cfg", D::Truncated, 0, ""},
      {S, "run.cfg", D::Binary, 1, "run.cfg sets no key"},
      {S, "run.cfg", D::Empty, 1, "run.cfg sets no key"},
      {S, "run.cfg", D::HugeNumbers, 1, "Error in reading configuration file for  NUMBER_OF_ITERATIONS"},
      {S, "run.cfg", D::NaN, 1, "Error in reading configuration file for  NUMBER_OF_ITERATIONS"},
      {S, "run.cfg", D::Missing, 1, "run.cfg"},
      // inf is greater than 0: what is wrong is that it is no finite number.
      {S, "run.cfg", D::InfiniteTemperature, 1,
       "INIT_TEMP inf in configuration file run.cfg is not a finite number: a temperature (kT) has to be a "
       "finite number greater than 0, e.g. INIT_TEMP 1.0\n"},
      {S, "run.cfg", D::Directory, 1, "run.cfg"},
      // A 1-D profile.
      {S, kDist, D::Truncated, 1, kDist},
      {S, kDist, D::Binary, 1, kDist},
      {S, kDist, D::Empty, 1, kDist},
      {S, kDist, D::HugeNumbers, 1, kDist},
      {S, kDist, D::NaN, 1, kDist},
      {S, kDist, D::Missing, 1, kDist},
      {S, kDist, D::Directory, 1, kDist},
      // The 2-D eta-theta map.
      {S, kEta, D::Truncated, 1, "Format error in file ./data/rna/eta_theta.data.new_hist"},
      {S, kEta, D::Binary, 1, kEta},
      {S, kEta, D::Empty, 1, kEta},
      {S, kEta, D::HugeNumbers, 1, "error conversion of 1e999 into float"},
      {S, kEta, D::NaN, 1, "error conversion of nan into float"},
      {S, kEta, D::Missing, 1, kEta},
      {S, kEta, D::Directory, 1, kEta},
      // A conformer library: numbers that cannot be read are reported and
      // loading goes on.
      {S, kConf, D::Truncated, 1, kConf},
      {S, kConf, D::Binary, 1, kConf},
      {S, kConf, D::Empty, 1, kConf},
      {S, kConf, D::HugeNumbers, 0, "error conversion string into double, string 1e999"},
      {S, kConf, D::NaN, 1, kConf},
      {S, kConf, D::Missing, 1, kConf},
      {S, kConf, D::Directory, 1, kConf},
      // The grid list (an empty list is an empty grid set).
      {S, kList, D::Truncated, 1, "data/rna/"},
      {S, kList, D::Binary, 1, "Error in opening file"},
      {S, kList, D::Empty, 0, ""},
      {S, kList, D::HugeNumbers, 1, "Error in opening file"},
      {S, kList, D::NaN, 1, "Error in opening file"},
      {S, kList, D::Missing, 1, kList},
      {S, kList, D::Directory, 1, kList},
      // A 3-D grid named in the list.
      {S, kGrid, D::Truncated, 1, kGrid},
      {S, kGrid, D::Binary, 1, kGrid},
      {S, kGrid, D::Empty, 1, kGrid},
      {S, kGrid, D::HugeNumbers, 1, kGrid},
      {S, kGrid, D::NaN, 1, kGrid},
      {S, kGrid, D::Missing, 1, kGrid},
      {S, kGrid, D::Directory, 1, kGrid},
      // The ellipsoid file: strange lines are skipped with a warning, numbers
      // that cannot be read are reported, an empty file is an empty store.
      {S, kEll, D::Truncated, 0, "looks strange"},
      {S, kEll, D::Binary, 0, "looks strange"},
      {S, kEll, D::Empty, 0, ""},
      {S, kEll, D::HugeNumbers, 0, "error conversion string into double, string 1e999"},
      {S, kEll, D::NaN, 0, "error conversion string into double, string nan"},
      {S, kEll, D::Missing, 1, kEll},
      {S, kEll, D::Directory, 1, kEll},
      // Protein potentials, read for an input with a protein chain.
      {S, kMatrix, D::Truncated, 1, kMatrix, true},
      {S, kMatrix, D::Binary, 1, kMatrix, true},
      {S, kMatrix, D::HugeNumbers, 1, "error conversion of: 1e999 into float", true},
      {S, kMatrix, D::NaN, 1, "error conversion of: nan into float", true},
      {S, kMatrix, D::Missing, 1, kMatrix, true},
      {S, kMatrix, D::Directory, 1, kMatrix, true},
      {S, kTors, D::Binary, 1, kTors, true},
      {S, kTors, D::Empty, 1, kTors, true},
      {S, kTors, D::NaN, 1, "error conversion of nan into float", true},
      {S, kTors, D::Missing, 1, kTors, true},
      // The data directory itself.
      {S, "data", D::Missing, 1, "directory 'data' is not detected"},
      {C, "data", D::Missing, 1, "directory 'data' is not detected"},
      // The converter's trajectory and template.
      {C, "traj.trafl", D::Truncated, 1, "traj.trafl"},
      // A run stopped while writing its last frame: the frames before it
      // convert, the cut one is named and skipped.
      {C, "traj.trafl", D::CutAtEnd, 0,
       "warning: trajectory traj.trafl: frame 3 is incomplete (the file ends inside its coordinates, line "
       "6)"},
      // Bytes without a line of five blank-separated items: no frame at all.
      {C, "traj.trafl", D::Binary, 1, "specified number of frame to convert 1 is out of the table 0"},
      {C, "traj.trafl", D::Empty, 1, "specified number of frame to convert 1 is out of the table 0"},
      {C, "traj.trafl", D::HugeNumbers, 1, "which is supposed to be an energy value"},
      {C, "traj.trafl", D::NaN, 1, "which is supposed to be an energy value"},
      {C, "traj.trafl", D::Missing, 1, "cannot open trajectory file traj.trafl: No such file or directory\n"},
      {C, "traj.trafl", D::Directory, 1, "cannot open trajectory file traj.trafl: Is a directory\n"},
      {C, "template.pdb", D::Truncated, 1,
       "structure file template.pdb, line 1: the coordinates of this atom record cannot be read"},
      {C, "template.pdb", D::Binary, 1, "template.pdb"},
      {C, "template.pdb", D::Empty, 1, "template.pdb"},
      {C, "template.pdb", D::NaN, 1, "template.pdb"},
      {C, "template.pdb", D::Missing, 1, "template.pdb"},
      {C, "template.pdb", D::Directory, 1, "template.pdb"},
      {C, "template.pdb", D::ByteOrderMark, 0, ""},
      {C, "template.pdb", D::WideCoordinate, 1,
       "structure file template.pdb, line 1: the coordinates of this atom record cannot be read: the y "
       "coordinate (columns 39-46) holds \"0"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program == S ? "Quillon: " : "Quillonp_trafl2pdbs: ") + c.file + ", " +
                 damageName(c.damage));
    TempDir dir;
    prepare(dir.path(), c.mixed);
    damage(dir.file(c.file), c.damage);
    const ProgramRun r = runCase(c.program, dir.path());
    const std::string tail =
        r.messages.size() > 600 ? "..." + r.messages.substr(r.messages.size() - 600) : r.messages;
    ASSERT_FALSE(r.timedOut) << "no end within " << kTimeLimitSeconds << " s";
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal << "\n" << tail;
    EXPECT_EQ(r.status, c.status) << tail;
    EXPECT_NE(r.messages.find(c.message), std::string::npos) << "expected \"" << c.message << "\" in\n"
                                                             << tail;
    if (r.status != 0) {
      for (const char* f :
           c.program == S
               ? std::vector<const char*>(std::begin(kSimulatorOutputs), std::end(kSimulatorOutputs))
               : std::vector<const char*>(std::begin(kConverterOutputs), std::end(kConverterOutputs)))
        EXPECT_EQ(readFile(dir.file(f)), kSentinel) << f << " was changed by a failed run";
    }
  }
}

// Files that exist but cannot be read. Permission bits do not stop root, so
// the case cannot be made when the suite runs as root.
TEST_F(MalformedInputs, UnreadableFilesEndWithTheirMessage) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: a file with mode 000 is still readable";
  const struct {
    Program program;
    const char* file;
  } cases[] = {{Program::Simulator, "input.pdb"},
               {Program::Simulator, "run.cfg"},
               {Program::Simulator, "data/rna/dist_PC.data.new_hist"},
               {Program::Simulator, "data/rna/ellipsoids_for_SS_3.data"},
               {Program::Converter, "traj.trafl"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    prepare(dir.path(), false);
    ASSERT_EQ(chmod(dir.file(c.file).c_str(), 0), 0);
    const ProgramRun r = runCase(c.program, dir.path());
    ASSERT_TRUE(r.exited) << r.messages;
    EXPECT_EQ(r.status, 1) << r.messages;
    EXPECT_NE(r.messages.find(c.file), std::string::npos) << r.messages;
  }
}

}  // namespace
