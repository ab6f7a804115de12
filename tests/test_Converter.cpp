// The trajectory converter: name helpers, frame selection, the trajectory
// reader and whole runs of the program on trajectories written by the system.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "build/AllAtom.hpp"
#include "io/PdbWriter.hpp"
#include "io/StructureReader.hpp"
#include "simulation/Replica.hpp"
#include "trafl2pdbs.hpp"

namespace {

TEST(ConverterNames, ExtensionsAndColons) {
  struct Case {
    const char* name;
    const char* extension;
    const char* cut;
  } cases[] = {
      {"model.pdb", "pdb", "model"},
      {"out/run_03.trafl", "trafl", "out/run_03"},
      {"a.b.trafl", "trafl", "a.b"},
      {"noext", "", "noext"},
      // A dot in a directory or at the start of the file name starts no
      // extension: the outputs stay beside the trajectory, under its name.
      {"./traj", "", "./traj"},
      {"../dir/traj", "", "../dir/traj"},
      {"runs.v2/traj", "", "runs.v2/traj"},
      {"dir/.hidden", "", "dir/.hidden"},
      {"runs.v2/run.trafl", "trafl", "runs.v2/run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> name(c.name, c.name + strlen(c.name) + 1), out(name.size());
    extract_exten(out.data(), name.data());
    EXPECT_STREQ(out.data(), c.extension);
    cutout_exten(out.data(), name.data());
    EXPECT_STREQ(out.data(), c.cut);
  }
  EXPECT_EQ(count_semicolons(":22"), 1);
  EXPECT_EQ(count_semicolons("1:2:3"), 2);
  EXPECT_EQ(count_semicolons("56"), 0);
}

// Runs the selection over nFrames frames; returns the selected frame numbers.
std::vector<int> select(std::vector<std::string> words, int nFrames, int* aaFlag = nullptr) {
  std::vector<std::string> args = {"Quillonp_trafl2pdbs", "t.pdb", "t.trafl"};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  std::vector<int> flags(nFrames, 7);
  int aa = parse_params_to_frames_to_convert(flags.data(), nFrames, argv.data(), (int)argv.size());
  if (aaFlag) *aaFlag = aa;
  std::vector<int> chosen;
  for (int l = 1; l <= nFrames; ++l) {
    EXPECT_TRUE(flags[l - 1] == 0 || flags[l - 1] == 1);
    if (flags[l - 1]) chosen.push_back(l);
  }
  return chosen;
}

std::vector<int> span(int a, int b) {
  std::vector<int> out;
  for (int l = a; l <= b; ++l) out.push_back(l);
  return out;
}

TEST(FrameSelection, Words) {
  std::vector<int> expected = span(1, 22);
  expected.push_back(56);
  for (int l : span(103, 153)) expected.push_back(l);
  for (int l : span(1022, 1500)) expected.push_back(l);
  struct Case {
    std::vector<std::string> words;
    std::vector<int> frames;
  } cases[] = {
      {{":22", "56", "103:153", "1022:"}, expected},
      {{"0:5"}, span(1, 5)},
      {{"7:3"}, {}},
      {{":"}, span(1, 1500)},
      {{"1490:2000"}, span(1490, 1500)},
      {{"--cif", "1e3", "--model=2"}, {1000}},  // options pass; a whole number
      {{}, {}},                                 // no selection at all (refused by the program)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0]);
    EXPECT_EQ(select(c.words, 1500), c.frames);
  }
  int aa = 0;
  EXPECT_EQ(select({"AA", "3"}, 10, &aa), std::vector<int>{3});
  EXPECT_EQ(aa, 1);
}

TEST(FrameSelection, Errors) {
  struct Case {
    const char* word;
    const char* message;
  } cases[] = {
      {"1501", "specified number of frame to convert 1501 is out of the table 1500\n"},
      {"0", "specified number of frame to convert 0 is out of the table 1500\n"},
      {"5:x", "error conversion of range parameter 5:x into range\n"},
      {"x:5", "error conversion of range parameter x:5 into range\n"},
      {"2:5x", "error conversion of range parameter 2:5x into range\n"},
      // Words of no documented form: they were skipped or read as their
      // leading number (1-5 converted frame 1), with status 0.
      {"1-5", "the frame selection '1-5' is none of the forms N, A:B, A: and :B"},
      {"1,3,5", "the frame selection '1,3,5' is none of the forms"},
      {"all", "the frame selection 'all' is none of the forms"},
      {"1:2:3", "the frame selection '1:2:3' is none of the forms"},
      {"4294967297", "specified number of frame to convert 4294967297 is out of the table 1500\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EXIT(exitLikeAProgram([&] { select({c.word}, 1500); }), ::testing::ExitedWithCode(1), c.message);
  }
}

TEST(TrajectoryReader, FramesAndTheirPoints) {
  TempDir dir;
  const std::string path = dir.file("t.trafl");
  writeFile(path,
            "some leading text\n\n"
            "1 1 -3.5 -3.5 0.9\n 1.000 2.000 3.000 4.000 5.000 6.000\n"
            "2 1 -4.25 -4.25 0.8\n 7.000 8.000 9.000\n\n 10.000 11.000 12.000\n"
            "3 1 -1.0 -1.0 0.7\n 13.000 14.000 15.000\n");
  std::vector<Tframe> frames;
  testing::internal::CaptureStderr();
  ASSERT_EQ(read_trafl_wo_bonds(&frames, path.c_str()), 3);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("warning: different number of atoms in frame 3 and 4\n"), std::string::npos);

  EXPECT_EQ(frames[0].energy, -3.5);
  EXPECT_EQ(frames[1].energy, -4.25);
  EXPECT_EQ(frames[1].frameTemperature, 0.8);
  EXPECT_EQ(frames[1].points[1][2], 12.0);  // two coordinate lines of one frame
  // Every frame keeps the first frame's point count; the third held only one.
  EXPECT_EQ(frames[2].numberOfPoints, 2);
  EXPECT_EQ(frames[2].numberOfPointsRead, 1);
  EXPECT_EQ(frames[2].points[0][0], 13.0);

  // Items are separated by blanks only: a header written with tabs is one item.
  for (const char* content : {"no header here\n", "1\t1\t-3.5\t-3.5\t0.9\n 1 2 3\n"}) {
    writeFile(path, content);
    EXPECT_EQ(read_trafl_wo_bonds(&frames, path.c_str()), 0) << content;
  }

  struct Case {
    std::string content;
    std::string message;
  } errors[] = {
      {"1 1 -3 x 0.9\n 1 2 3\n",
       "error while convertion \\(to double\\) string x, which is supposed to be an energy value\n"},
      // The last item of a line keeps its line feed.
      {"1 1 -3 -3 y\n 1 2 3\n",
       "error while convertion \\(to double\\) string y\n, which is supposed to be real value\n"},
      {"1 1 -3 -3 0.9\n 1 2 z\n", "error reading coordinates from file"},
      {"1 1 -3 -3 0.9\n 1 2 3 4\n", "error reading coordinates from file"},
      // A blank before the line end leaves the line feed as an item of its own.
      {"1 1 -3 -3 0.9\n 1 2 3 \n", "error reading coordinates from file"},
  };
  for (const Case& c : errors) {
    SCOPED_TRACE(c.message);
    writeFile(path, c.content);
    EXPECT_EXIT(exitLikeAProgram([&] { read_trafl_wo_bonds(&frames, path.c_str()); }),
                ::testing::ExitedWithCode(1), c.message);
  }
  // A trajectory that cannot be opened is named with the system's reason.
  for (const std::string& name : {dir.file("missing.trafl"), dir.path()})
    EXPECT_EXIT(exitLikeAProgram([&] { read_trafl_wo_bonds(&frames, name.c_str()); }),
                ::testing::ExitedWithCode(1),
                regexLiteral("cannot open trajectory file " + name + ": ") +
                    (name == dir.path() ? "Is a directory\n" : "No such file or directory\n"));
}

// The converter takes whatever the simulator writes: frames of any number of
// points (a 99,900-atom system's 99,900 and beyond the 90,000 the reader once
// held) and trajectories of any number of frames (beyond the 149,999 the
// converter once held), keeping the coordinates of the selected frames only.
TEST(TrajectoryReader, NoFixedLimitOnPointsOrFrames) {
  TempDir dir;
  const std::string path = dir.file("big.trafl");
  std::string points;
  for (int k = 0; k < 99900; ++k) points += k == 99899 ? " 7 8 9" : " 1 2 3";
  writeFile(path, "1 1 -3 -3 0.9\n" + points + "\n" + "2 1 -4 -4 0.9\n" + points + "\n");
  std::vector<Tframe> frames;
  testing::internal::CaptureStderr();
  ASSERT_EQ(read_trafl_wo_bonds(&frames, path.c_str()), 2);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(frames[1].numberOfPointsRead, 99900);
  ASSERT_EQ(frames[1].points.size(), 99900u);
  EXPECT_EQ(frames[1].points[99899][2], 9.0);

  std::string many;
  for (int l = 1; l <= 150001; ++l) {
    const std::string energy = " -" + std::to_string(l);
    many += std::to_string(l) + " 1" + energy + energy + " 0.9\n 1 2 3\n";
  }
  writeFile(path, many);
  testing::internal::CaptureStderr();  // progress lines
  ASSERT_EQ(read_trafl_wo_bonds(&frames, path.c_str(), [](int l) { return l == 150001; }), 150001);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(frames[150000].energy, -150001.0);
  EXPECT_EQ(frames[150000].points.size(), 1u);
  EXPECT_TRUE(frames[0].points.empty());  // not selected: only its header is kept
  EXPECT_EQ(frames[0].numberOfPointsRead, 1);
}

// A run stopped while writing leaves a last frame cut anywhere in its header
// or its coordinate line: the frames before it are read, the cut one is
// dropped with a warning naming its line, and only damage before the end
// is refused.
TEST(TrajectoryReader, CutLastFrameIsDroppedWithItsLine) {
  TempDir dir;
  const std::string path = dir.file("cut.trafl");
  const std::string whole =
      "1 1 -3.5 -3.5 0.9\n 1.000 2.000 3.000 4.000 5.000 6.000\n"
      "2 1 -4.25 -4.25 0.8\n 7.000 8.000 9.000 10.000 11.000 12.000\n";
  const std::string third = "3 1 -1.0 -1.0 0.7\n 13.000 14.000 15.000 16.000 17.000 18.000\n";
  struct Case {
    const char* name;
    std::string content;
    int frames;
    std::string warning;  // "" when none is expected
  } cases[] = {
      {"whole", whole + third, 3, ""},
      {"blank without a line feed at the end", whole + third + " ", 3, ""},
      {"inside the coordinates", whole + third.substr(0, 40), 2,
       "warning: trajectory " + path +
           ": frame 3 is incomplete (the file ends inside its coordinates, line 6)"},
      {"before the last line feed", whole + third.substr(0, third.size() - 1), 2,
       "frame 3 is incomplete (the file ends inside its coordinates, line 6)"},
      {"after the header", whole + third.substr(0, third.find('\n') + 1), 2,
       "frame 3 is incomplete (the file ends after its header, line 5)"},
      {"inside the header", whole + third.substr(0, 8), 2,
       "frame 3 is incomplete (the file ends inside its header, line 5)"},
      {"inside the header's last number", whole + third.substr(0, 16), 2,
       "frame 3 is incomplete (the file ends inside its header, line 5)"},
      {"inside the first header", third.substr(0, 16), 0,
       "frame 1 is incomplete (the file ends inside its header, line 1)"},
      {"inside the first frame's coordinates", third.substr(0, 30), 0,
       "frame 1 is incomplete (the file ends inside its coordinates, line 2)"},
  };
  std::vector<Tframe> frames;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path, c.content);
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_trafl_wo_bonds(&frames, path.c_str()), c.frames);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.warning.empty()) {
      EXPECT_EQ(err.find("warning"), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find(c.warning), std::string::npos) << err;
    }
    if (c.frames >= 2) {
      EXPECT_EQ(frames[1].points[1][2], 12.0);
    }
  }
  // Damage before the last frame is refused, with its line and frame.
  writeFile(path, "1 1 -3.5 -3.5 0.9\n 1.000 2.0x0 3.000\n" + whole.substr(0, 40));
  EXPECT_EXIT(exitLikeAProgram([&] { read_trafl_wo_bonds(&frames, path.c_str()); }),
              ::testing::ExitedWithCode(1),
              regexLiteral("error reading coordinates from file " + path +
                           ", line 2 (frame 1): point 1 lacks a finite coordinate\n"));
}

// --- whole runs of the program ----------------------------------------------------

std::string atomRecord(int serial, const char* name, const char* res, char chain, int resSeq, double x,
                       double y, double z) {
  char line[96];
  snprintf(line, sizeof(line), "ATOM  %5d %-4s %3s %c%4d    %8.3f%8.3f%8.3f  1.00  0.00\n", serial, name, res,
           chain, resSeq, x, y, z);
  return line;
}

// An RNA chain A and, beside it, a protein chain B of glycines and alanines.
std::string mixedPdb(const std::string& sequence) {
  std::string out;
  for (const std::string& line : splitLines(makeTestRnaPdb({sequence})))
    if (line.compare(0, 4, "ATOM") == 0) out += line + "\n";
  out += "TER\n";
  const char* residues[] = {"GLY", "ALA", "GLY", "ALA", "GLY"};
  int serial = 1;
  for (int k = 0; k < 5; ++k) {
    const double x = 12.0 + ((k % 2) ? 1.5 : -1.5), z = 2.332 * k;
    out += atomRecord(serial++, "CA", residues[k], 'B', k + 1, x, 0.0, z);
    if (k % 2) out += atomRecord(serial++, "CB", residues[k], 'B', k + 1, x, 1.5, z);
  }
  return out + "TER\nEND\n";
}

class ConverterRun : public ::testing::Test {
 protected:
  void SetUp() override {
    writeTestDataDir(dir.path());
    writeFile(dir.file("fixture.pdb"), mixedPdb("GGCAUCGA"));
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    // Three frames of a short simulation, moved to out/run_03.trafl.
    {
      ScopedCwd cwd(dir.path());
      InputParam p;
      p.startFromPDB = 1;
      p.inputFileName = "fixture.pdb";
      p.outputName = "run_03";
      p.randomSeed = 17;
      Rng48 steps(17);
      ForceField forceField(DataDir("./data"));
      Replica replica;
      replica.initialize(p, &steps, forceField);
      replica.temperature = 1.2;
      replica.saveToTrajectory();
      for (int frame = 2; frame <= 3; ++frame) {
        for (int i = 0; i < 5; ++i) replica.simulationStep();
        replica.saveToTrajectory();
      }
    }
    ASSERT_EQ(rename(dir.file("run_03.trafl").c_str(), dir.file("out/run_03.trafl").c_str()), 0);
    trajectory = splitLines(readFile(dir.file("out/run_03.trafl")));
    ASSERT_EQ(trajectory.size(), 6u);
  }

  RunResult convert(std::vector<std::string> args) {
    args.insert(args.begin(), programPath("Quillonp_trafl2pdbs"));
    return runProgram(args, dir.path());
  }

  std::string snapshot(int frame) {
    char name[64];
    snprintf(name, sizeof(name), "out/run_03-%06d.pdb", frame);
    return dir.file(name);
  }

  TempDir dir;
  std::vector<std::string> trajectory;
};

TEST_F(ConverterRun, RoundTripGivesTheFramesCoordinates) {
  RunResult run = convert({"fixture.pdb", "out/run_03.trafl", ":"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("3 frame(s) were read\n"), std::string::npos);
  for (int frame = 1; frame <= 3; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(fileExists(snapshot(frame)));
    std::vector<std::string> pdb = splitLines(readFile(snapshot(frame)));
    std::vector<double> header = parseNumbers(trajectory[2 * (frame - 1)]);
    std::vector<double> expected = parseNumbers(trajectory[2 * (frame - 1) + 1]);
    char remark[64];
    snprintf(remark, sizeof(remark), "REMARK    E = %lf", header[3]);
    EXPECT_EQ(pdb[0], remark);
    std::vector<double> written;
    for (const std::string& line : pdb)
      if (line.compare(0, 4, "ATOM") == 0)
        for (int c = 0; c < 3; ++c) written.push_back(std::atof(line.substr(30 + 8 * c, 8).c_str()));
    EXPECT_EQ(written, expected);
  }
  // The frames differ, so each file shows its own frame.
  EXPECT_NE(trajectory[1], trajectory[5]);
}

// A frame whose coordinates PDB's eight columns cannot hold (a molecule
// reaching beyond -999.999 A) is never written as PDB: every snapshot of the
// run becomes mmCIF, said on standard error.
TEST_F(ConverterRun, CoordinatesBeyondPdbColumnsAreWrittenAsMmcif) {
  std::string text;
  for (size_t i = 0; i < trajectory.size(); ++i) {
    std::string line = trajectory[i];
    if (i == 3) line = " -2000.000" + line.substr(line.find(' ', 1));
    text += line + "\n";
  }
  writeFile(dir.file("out/run_03.trafl"), text);
  RunResult run = convert({"fixture.pdb", "out/run_03.trafl", "1", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(
      run.err.find("the x coordinate -2000.000 of frame 2 does not fit the PDB format: snapshots are written "
                   "as mmCIF (out/run_03-NNNNNN.cif)\n"),
      std::string::npos)
      << run.err;
  EXPECT_FALSE(fileExists(snapshot(2)));
  const StructureModel frame2 = readStructureFile(dir.file("out/run_03-000002.cif"));
  EXPECT_EQ(frame2.chains[0].residues[0].atoms[0].position.x, -2000.0);
  EXPECT_TRUE(fileExists(dir.file("out/run_03-000001.cif")));

  // The frames that fit are written as PDB.
  RunResult first = convert({"fixture.pdb", "out/run_03.trafl", "1"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(fileExists(snapshot(1)));
}

// AA writes every heavy atom: each nucleotide of the fixture's RNA chain
// (GGCAUCGA) with its parent's count, each glycine and alanine of its
// protein chain with N, CA, C, O (and CB), as PDB and as mmCIF, both read
// back through gemmi.
TEST_F(ConverterRun, AllAtomSnapshotsParseBackWithEveryHeavyAtom) {
  const std::map<std::string, size_t> heavyAtoms = {{"A", 22}, {"G", 23},  {"C", 20},
                                                    {"U", 20}, {"GLY", 4}, {"ALA", 5}};
  for (const char* format : {"pdb", "cif"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args = {"fixture.pdb", "out/run_03.trafl", "AA", "2"};
    if (std::string(format) == "cif") args.push_back("--cif");
    RunResult run = convert(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string path = dir.file(std::string("out/run_03-000002.") + format);
    ASSERT_TRUE(fileExists(path));
    const StructureModel model = readStructureFile(path);
    ASSERT_EQ(model.chains.size(), 2u);
    EXPECT_EQ(model.chains[0].residues.size(), 8u);
    EXPECT_EQ(model.chains[1].residues.size(), 5u);
    for (const ModelChain& chain : model.chains)
      for (const ModelResidue& r : chain.residues)
        EXPECT_EQ(r.atoms.size(), heavyAtoms.at(r.name)) << chain.id << " " << r.name << r.number;
    // The links between nucleotides are closed.
    const AllAtomGeometry g = measureAllAtomGeometry(model);
    EXPECT_EQ(g.links, 7);
    EXPECT_NEAR(g.longestLink, 1.607, 0.1);
  }
}

// The 5' end as the template had it: an all-atom template whose first
// nucleotide has no phosphate (the preparation rebuilds its P for the beads)
// is rebuilt without P, OP1 and OP2 there, and with them everywhere else.
TEST(ConverterAllAtom, FivePrimeEndWithoutPhosphateStaysWithout) {
  TempDir dir;
  writeTestDataDir(dir.path());
  std::vector<CoarseResidue> residues;
  {
    writeFile(dir.file("beads.pdb"), makeTestRnaPdb({"GACUAG"}));
    const StructureModel beads = readStructureFile(dir.file("beads.pdb"));
    for (const ModelResidue& r : beads.chains[0].residues) {
      CoarseResidue cr;
      cr.chainId = beads.chains[0].id;
      cr.number = r.number;
      cr.name = cr.parent = r.name;
      for (const ModelAtom& a : r.atoms) {
        cr.beadNames.push_back(a.name);
        cr.beads.push_back(a.position);
      }
      residues.push_back(cr);
    }
  }
  residues.front().phosphate = false;
  writeStructurePdb(dir.file("template.pdb"), rebuildAllAtom(residues));

  RunResult sim =
      runProgram({programPath("Quillon"), "-p", "template.pdb", "-n", "0", "-o", "run"}, dir.path());
  ASSERT_EQ(sim.status, 0) << sim.err;
  RunResult run =
      runProgram({programPath("Quillonp_trafl2pdbs"), "template.pdb", "run.trafl", "AA", "1"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const StructureModel model = readStructureFile(dir.file("run-000001.pdb"));
  ASSERT_EQ(model.chains.size(), 1u);
  const std::vector<ModelResidue>& built = model.chains[0].residues;
  ASSERT_EQ(built.size(), 6u);
  for (size_t i = 0; i < built.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(built[i].countAtoms("P|OP1|OP2"), i == 0 ? 0 : 3);
    EXPECT_EQ(built[i].countAtoms("O5'"), 1);
  }
}

TEST_F(ConverterRun, SelectionsThatWriteNothing) {
  // A run that selects no frame ends with a message and status 1.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{}, std::vector<std::string>{"3:2"}}) {
    std::vector<std::string> args = {"fixture.pdb", "out/run_03.trafl"};
    args.insert(args.end(), words.begin(), words.end());
    RunResult none = convert(args);
    EXPECT_EQ(none.status, 1) << none.err;
    EXPECT_NE(none.err.find("no frame of trajectory out/run_03.trafl is selected (3 frame(s) read)"),
              std::string::npos)
        << none.err;
    EXPECT_FALSE(fileExists(snapshot(1)));
  }

  RunResult beyond = convert({"fixture.pdb", "out/run_03.trafl", "1", "4"});
  EXPECT_EQ(beyond.status, 1);
  EXPECT_NE(beyond.err.find("specified number of frame to convert 4 is out of the table 3\n"),
            std::string::npos);
  EXPECT_FALSE(fileExists(snapshot(1)));
}

// From a folder without data/, the data directory comes from --data, as for
// the simulator; the option without its value is refused.
TEST_F(ConverterRun, DataDirectoryFromTheOption) {
  const std::string out = dir.file("out");
  RunResult run = runProgram(
      {programPath("Quillonp_trafl2pdbs"), "../fixture.pdb", "run_03.trafl", "2", "--data", dir.file("data")}, out);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fileExists(snapshot(2)));

  RunResult missing = runProgram({programPath("Quillonp_trafl2pdbs"), "../fixture.pdb", "run_03.trafl", "2", "--data"}, out);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("--data: give the data directory after it\n"), std::string::npos) << missing.err;
}

TEST_F(ConverterRun, TemplateOfAnotherSize) {
  writeFile(dir.file("small.pdb"), mixedPdb("GGCAUCG"));
  RunResult run = convert({"small.pdb", "out/run_03.trafl", "2:3"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(
      run.err.find("number of atoms 42 in file small.pdb doesn't match to number of atoms 47 in trajectory "
                   "out/run_03.trafl, frame 2\n"),
      std::string::npos)
      << run.err;
  EXPECT_FALSE(fileExists(snapshot(2)));
}

TEST_F(ConverterRun, FrameWithOtherPointCountIsNeverWritten) {
  // Frame 2 loses its last point.
  std::string shortened;
  for (size_t i = 0; i < trajectory.size(); ++i) {
    std::string line = trajectory[i];
    if (i == 3)
      for (int k = 0; k < 3; ++k) line = line.substr(0, line.rfind(' '));
    shortened += line + "\n";
  }
  writeFile(dir.file("out/run_03.trafl"), shortened);

  RunResult all = convert({"fixture.pdb", "out/run_03.trafl", ":"});
  EXPECT_EQ(all.status, 1);
  EXPECT_NE(all.err.find("warning: different number of atoms in frame 2 and 3\n"), std::string::npos);
  EXPECT_NE(
      all.err.find("frame 2 in trajectory out/run_03.trafl holds 46 points, but the first frame holds 47"),
      std::string::npos)
      << all.err;
  EXPECT_FALSE(fileExists(snapshot(1)));  // nothing is written, not even the good frames

  RunResult good = convert({"fixture.pdb", "out/run_03.trafl", "1", "3"});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_TRUE(fileExists(snapshot(1)));
  EXPECT_FALSE(fileExists(snapshot(2)));
  EXPECT_TRUE(fileExists(snapshot(3)));
}

}  // namespace
