// Quillonp_report: one self-contained HTML page of a run: energy and
// temperature of every frame against the iteration, the run summary's move
// and exchange tables, RMSD to a reference, the clusters of the
// lowest-energy frames and a 3-D view of the best models.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Report.hpp"
#include "core/Error.hpp"
#include "core/functions.hpp"
#include "io/OutputFiles.hpp"
#include "io/RunRecord.hpp"

namespace {

// Printed to standard output on --help, and appended after the problem text of every usage error.
const char* const kUsage =
    "usage: Quillonp_report [--reference FILE] [--cutoff A] [--fraction F] [--all-atom [--data DIR]]\n"
    "                       [-o report.html] [--model N] [--drop-incomplete] template <run base | trajectory.trafl ...>\n"
    "\n"
    "Writes one HTML page that opens offline (everything inlined): the energy and temperature\n"
    "of every frame against the iteration, the run summary's move and exchange tables, the RMSD\n"
    "to a reference, the clusters of the lowest-energy frames and a 3-D view of the best models.\n"
    "A run base B (the simulator's -o) stands for B.summary and B_01.trafl, B_02.trafl, ...\n"
    "(or B.trafl); trajectories given one by one show their run's summary when it lies beside\n"
    "them.\n"
    "\n"
    "  template         the structure file the run started from (PDB or mmCIF)\n"
    "  --reference FILE a structure of the same RNA: the RMSD of every frame to it\n"
    "  --cutoff A       RMSD cut-off between neighbours in the clustering, angstroms (default 5)\n"
    "  --fraction F     the share of the frames clustered, lowest energy first (default 0.1)\n"
    "  --all-atom       show the models with every heavy atom, rebuilt as Quillonp_trafl2pdbs AA does\n"
    "  --data DIR       the potentials' directory with the backbone fragments (otherwise $QUILLON_DATA,\n"
    "                   ./data or the installed copy, as the simulator looks)\n"
    "  -o FILE          the page (default report.html)\n"
    "  --model N, --drop-incomplete\n"
    "                   read the template as the run read its input\n";

// Declared noreturn because fatal ends the program, so callers need no return after a usage error;
// the problem text comes first and should end with its own newline.
[[noreturn]] void usage(const std::string& problem) { fatal("%s%s", problem.c_str(), kUsage); }

// True only for an existing regular file, so a directory that happens to carry a trajectory's name
// is not taken as one.
bool isFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The size check comes first so the compare position cannot wrap below zero; an empty end matches
// any text.
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Pads the replica to at least two digits: base "run/hp" and replica 3 give "run/hp_03.trafl", and
// replica 123 gives "run/hp_123.trafl".
std::string replicaTrajectory(const std::string& base, int replica) {
  char number[32];
  snprintf(number, sizeof(number), "_%02d.trafl", replica);
  return base + number;
}

// The run base of a trajectory: "run/hp_03.trafl" (a replica's) and
// "run/hp.trafl" (an annealing run's without -E) are of run "run/hp"; "" for
// a name without ".trafl".
std::string runBaseOf(const std::string& trajectory) {
  // Any name without the suffix has no base, and then findRun never looks for a summary.
  if (!endsWith(trajectory, ".trafl")) return "";
  // Drops the six characters of ".trafl".
  const std::string name = trajectory.substr(0, trajectory.size() - 6);
  const size_t underscore = name.rfind('_');
  // With no underscore, or with fewer than two characters after the last one, the whole name is
  // the base, so "hp_3.trafl" gives "hp_3".
  if (underscore == std::string::npos || name.size() - underscore - 1 < 2) return name;
  // A non-digit after the underscore keeps the whole name; this also covers an underscore in a
  // directory, as in "run_1/hp", where "1/hp" holds a slash.
  for (size_t k = underscore + 1; k < name.size(); ++k)
    if (name[k] < '0' || name[k] > '9') return name;
  // Only an underscore followed by two or more digits is cut: "run/hp_03" gives "run/hp".
  return name.substr(0, underscore);
}

// Fills the trajectories and the summary of the run named by the files given
// after the template.
void findRun(const std::vector<std::string>& files, ReportOptions* options) {
  // A single file that does not end in ".trafl" names a run base, and a trailing ".summary" is
  // stripped first, so both "B" and "B.summary" name run B.
  if (files.size() == 1 && !endsWith(files[0], ".trafl")) {
    std::string base = files[0];
    if (endsWith(base, ".summary")) base.resize(base.size() - 8);
    if (isFile(base + ".summary")) options->summaryPath = base + ".summary";
    // Counts replicas up from 1 and stops at the first missing number, so with B_01 and B_03 only
    // B_01 is read.
    for (int replica = 1; isFile(replicaTrajectory(base, replica)); ++replica)
      options->trajectories.push_back(replicaTrajectory(base, replica));
    // Annealing without -E writes B.trafl.
    if (options->trajectories.empty() && isFile(base + ".trafl"))
      options->trajectories.push_back(base + ".trafl");
    // The message names B_01.trafl because that is the first file the loop looked for.
    if (options->trajectories.empty())
      fatal(
          "run %s has no trajectory %s: give the run's output base (the simulator's -o) or its "
          "trajectories\n",
          base.c_str(), replicaTrajectory(base, 1).c_str());
    // A missing summary is not fatal; the page is still written without the move and exchange
    // tables.
    if (options->summaryPath.empty())
      report(
          "note: run %s has no summary %s.summary (a run that did not end?): the page shows no move or "
          "exchange statistics\n",
          base.c_str(), base.c_str());
    // Returns early so the run-base files are not overwritten by the list-of-trajectories branch
    // below.
    return;
  }
  // Otherwise the files are trajectories, kept in the order given, including a single ".trafl".
  options->trajectories = files;
  // The run summary beside them when all are replicas of one run.
  const std::string base = runBaseOf(files[0]);
  // A single file with a different base, or one without ".trafl", leaves summaryPath empty.
  for (const std::string& file : files)
    if (runBaseOf(file) != base) return;
  if (!base.empty() && isFile(base + ".summary")) options->summaryPath = base + ".summary";
}

}  // namespace

static int programMain(int argc, char** argv) {
  ReportOptions options;
  std::string output = "report.html";
  std::vector<std::string> files;
  // Options and file names may be mixed in any order; words that are not options are collected
  // into files, with the template first.
  for (int a = 1; a < argc; ++a) {
    const std::string word = argv[a];
    if (word == "--help" || word == "-h") {
      fputs(kUsage, stdout);
      return 0;
    }
    // The structure-reading options go to readStructureOption first; it receives &a, so it can
    // step past an argument it takes.
    if (readStructureOption(argc, argv, &a, &options.input)) continue;
    if (word == "--fraction") {
      // The bounds and the message passed here are used by optionNumberAfter to check the number
      // after the option.
      options.fraction =
          optionNumberAfter(argc, argv, &a, 0.0, 1.0, "a share of the frames above 0 and at most 1, such as 0.1", kUsage);
    } else if (word == "--cutoff") {
      options.cutoff = optionNumberAfter(argc, argv, &a, 0.0, 1e6, "an RMSD in angstroms above 0, such as 5", kUsage);
    } else if (word == "--all-atom") {
      options.allAtom = true;
    } else if (word == "--data") {
      if (a + 1 >= argc) usage(word + " needs a directory\n");
      options.dataDirectory = argv[++a];
    } else if (word == "--reference" || word == "-o") {
      if (a + 1 >= argc) usage(word + " needs a file name\n");
      (word == "-o" ? output : options.referencePath) = argv[++a];
    } else if (word.size() > 1 && word[0] == '-') {
      usage("unknown option " + word + "\n");
    } else {
      files.push_back(word);
    }
  }
  // At least the template and one run file are needed.
  if (files.size() < 2) usage("give the template and the run's output base or its trajectories\n");
  options.templatePath = files[0];
  findRun(std::vector<std::string>(files.begin() + 1, files.end()), &options);

  // Every input, including each trajectory's run record, is registered so that refuseOverwrite can
  // check -o against them before anything is gathered or written.
  InputFiles inputs;
  inputs.add(options.templatePath, "template");
  if (!options.referencePath.empty()) inputs.add(options.referencePath, "reference");
  if (!options.summaryPath.empty()) inputs.add(options.summaryPath, "run summary");
  for (const std::string& trajectory : options.trajectories) {
    inputs.add(trajectory, "trajectory");
    inputs.add(runRecordPath(trajectory), "run record");
  }
  inputs.refuseOverwrite(output);

  // The whole page is built in memory before the file is opened, so its size can be reported
  // afterwards.
  const Report gathered = gatherReport(options);
  const std::string page = reportPage(gathered);
  OutputFile file;
  file.open(output, OutputFile::Flush::WhenFull, "give the page another name with -o");
  file.write(page);
  file.close();
  // The plural is chosen in place ("trajectory" or "trajectories"), and MB means 1e6 bytes: a
  // 2,500,000-byte page reports 2.5 MB.
  report("wrote %s (%zu trajector%s, %zu model(s), %.1f MB)\n", output.c_str(), options.trajectories.size(),
         options.trajectories.size() == 1 ? "y" : "ies", gathered.models.size(), (double)page.size() / 1e6);
  return 0;
}

int main(int argc, char** argv) {
  return runMain([&] { return programMain(argc, argv); });
}
