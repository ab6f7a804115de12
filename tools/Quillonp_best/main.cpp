// Quillonp_best: the N lowest-energy frames over one or more trajectories
// (the replicas of a run, several runs of one energy function), written as
// snapshots through the template's topology as the converter writes them,
// with a table of where each came from.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Error.hpp"
#include "core/functions.hpp"
#include "io/OutputFiles.hpp"
#include "io/Snapshot.hpp"
#include "io/StructureInput.hpp"
#include "io/TrajectorySet.hpp"
#include "system/EntireStructure.hpp"

namespace {

const char* const kUsage =
    "usage: Quillonp_best [-n N] [-o NAME] [--model N] [--drop-incomplete] [--cif] template "
    "trajectory.trafl\n"
    "                     [trajectory.trafl ...]\n"
    "\n"
    "Writes the N frames of lowest energy over all the trajectories given (the replicas of a\n"
    "run, several runs) as NAME-01.pdb, NAME-02.pdb, ... (lowest first) and prints a table:\n"
    "rank, trajectory, frame (1, 2, ... in its file), energy (kT) and output file. The runs\n"
    "must share one energy function: their run records (.record beside each trajectory) are\n"
    "compared, and trajectories of other tables, weights or restraints are refused.\n"
    "\n"
    "  template           the structure file the runs started from (PDB or mmCIF)\n"
    "  -n N               how many frames (default 5)\n"
    "  -o NAME            base name of the output files (default best)\n"
    "  --model N, --drop-incomplete\n"
    "                     read the template as the runs read their input\n"
    "  --cif              write mmCIF files (NAME-01.cif, ...)\n";

// Prints the problem and then the usage through fatal, which does not return.
[[noreturn]] void usage(const std::string& problem) { fatal("%s%s", problem.c_str(), kUsage); }

}  // namespace

static int programMain(int argc, char** argv) {
  StructureInput input;
  // Held as long long so parseWholeInteger can check it against the range 1-1000000.
  long long count = 5;
  std::string name = "best";
  bool cif = false;
  std::vector<std::string> files;
  for (int a = 1; a < argc; ++a) {
    const std::string word = argv[a];
    if (word == "--help" || word == "-h") {
      fputs(kUsage, stdout);
      return 0;
    }
    // Structure-reading options such as --model are taken here and may consume the next word as
    // well.
    if (readStructureOption(argc, argv, &a, &input)) continue;
    if (word == "--cif") {
      cif = true;
    } else if (word == "-n") {
      // A missing or out-of-range value stops with the usage, naming the value given, or nothing
      // when there is none.
      if (a + 1 >= argc || !parseWholeInteger(argv[a + 1], 1, 1000000, &count))
        usage(std::string("-n ") + (a + 1 < argc ? argv[a + 1] : "") +
              ": give the number of frames to write, 1 or more\n");
      ++a;
    } else if (word == "-o") {
      if (a + 1 >= argc) usage("-o needs a name\n");
      name = argv[++a];
    } else if (word.size() > 1 && word[0] == '-') {
      usage("unknown option " + word + "\n");
    } else {
      files.push_back(word);
    }
  }
  // files[0] is the template, and every later file is a trajectory.
  if (files.size() < 2) usage("give the template and at least one trajectory\n");
  checkOutputBaseName(name, "-o");
  const std::string templatePath = files[0];
  const std::vector<std::string> trajectories(files.begin() + 1, files.end());

  EntireStructure system;
  system.createFromFile(templatePath.c_str(), 0, nullptr, input);
  // The template's atom count is handed to the set together with every trajectory.
  const TrajectorySet set(trajectories, system.numberOfAtoms, templatePath);
  // best may hold fewer than count frames, so its size is used from here on.
  const std::vector<FrameEntry> best = set.lowestEnergy((size_t)count);

  std::string base = cif ? name + ".cif" : name;
  // The format choice may change the base name, hence the pointer.
  const SnapshotFormat format = chooseSnapshotFormat(&base, system.topology);
  const std::vector<std::string> outputs = snapshotSeries(base, best.size(), format);
  // No output may replace an input: checked before anything is written.
  InputFiles inputs;
  inputs.add(templatePath, "template");
  for (size_t k = 0; k < trajectories.size(); ++k) {
    inputs.add(trajectories[k], "trajectory");
    inputs.add(runRecordPath(trajectories[k]), "run record");
  }
  for (const std::string& output : outputs) inputs.refuseOverwrite(output);

  // Coordinates come in the order of best, so points[k] belongs to best[k].
  const std::vector<std::vector<Point3D>> points = set.readPoints(best);
  printf("# rank trajectory frame energy output\n");
  for (size_t k = 0; k < best.size(); ++k) {
    writeSnapshot(outputs[k], format, SnapshotEnergy{best[k].energy}, system.topology, points[k], {});
    // trajectory indexes the trajectories list, and position is the frame number within its file.
    printf("%zu %s %d %.6f %s\n", k + 1, trajectories[(size_t)best[k].trajectory].c_str(), best[k].position,
           best[k].energy, outputs[k].c_str());
  }
  // Output errors show up at the flush and end the program instead of passing unnoticed.
  if (fflush(stdout) != 0) fatal("cannot write standard output: %s\n", strerror(errno));
  report("%zu lowest of %zu frame(s) in %zu trajectory(ies) written\n", best.size(), set.frames().size(),
         trajectories.size());
  return 0;
}

int main(int argc, char** argv) {
  return runMain([&] { return programMain(argc, argv); });
}
