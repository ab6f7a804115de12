// Quillonp_cluster: groups the lowest-energy frames of one or more
// trajectories (the replicas of a run, several runs of one energy function)
// by RMSD after superposition, greedily by neighbour count, prints each
// cluster's size, lowest energy and representative, and writes the
// representatives as snapshots through the template's topology.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Clustering.hpp"
#include "core/Error.hpp"
#include "core/functions.hpp"
#include "io/OutputFiles.hpp"
#include "io/Snapshot.hpp"
#include "io/StructureInput.hpp"
#include "io/TrajectorySet.hpp"
#include "simulation/WorkerPool.hpp"
#include "system/EntireStructure.hpp"

namespace {

const char* const kUsage =
    "usage: Quillonp_cluster [--fraction F] [--cutoff A] [--clusters K] [-j N] [-o NAME] [--model N]\n"
    "                        [--drop-incomplete] [--cif] template trajectory.trafl [trajectory.trafl ...]\n"
    "\n"
    "Takes the fraction F of lowest energy among the frames of all the trajectories given,\n"
    "superposes every pair of them on the RNA beads (every point when there is no RNA) and\n"
    "counts as neighbours the pairs within A angstroms RMSD. The frame with the most\n"
    "neighbours is the representative of the first cluster, which holds it and its\n"
    "neighbours; the same among the frames left gives the next cluster, and so on. Prints\n"
    "each cluster's size, lowest energy and representative and writes the representatives as\n"
    "NAME-01.pdb, NAME-02.pdb, ... The runs must share one energy function (their run records\n"
    "are compared).\n"
    "\n"
    "  template        the structure file the runs started from (PDB or mmCIF)\n"
    "  --fraction F    the share of the frames to cluster, lowest energy first (default 0.1)\n"
    "  --cutoff A      RMSD cut-off between neighbours, angstroms (default 5)\n"
    "  --clusters K    at most K clusters (default 10)\n"
    "  -j N            threads for the RMSDs (default 1; 0: one per core)\n"
    "  -o NAME         base name of the output files (default cluster)\n"
    "  --model N, --drop-incomplete\n"
    "                  read the template as the runs read their input\n"
    "  --cif           write mmCIF files (NAME-01.cif, ...)\n";

// The specific problem is printed before the usage text, then the program stops through fatal.
[[noreturn]] void usage(const std::string& problem) { fatal("%s%s", problem.c_str(), kUsage); }

}  // namespace

// --help exits at once wherever it appears. readStructureOption is tried before the local options,
// so the input options it consumes are handled there first. A lone "-" is taken as a file name,
// because options need more than one character.
static int programMain(int argc, char** argv) {
  StructureInput input;
  double fraction = 0.1;
  double cutoff = 5.0;  // Å
  long long maxClusters = 10;
  long long threads = 1;
  std::string name = "cluster";
  bool cif = false;
  std::vector<std::string> files;
  for (int a = 1; a < argc; ++a) {
    const std::string word = argv[a];
    if (word == "--help" || word == "-h") {
      fputs(kUsage, stdout);
      return 0;
    }
    if (readStructureOption(argc, argv, &a, &input)) continue;
    if (word == "--cif") {
      cif = true;
    } else if (word == "--fraction") {
      fraction =
          optionNumberAfter(argc, argv, &a, 0.0, 1.0, "a share of the frames above 0 and at most 1, such as 0.1", kUsage);
    } else if (word == "--cutoff") {
      cutoff = optionNumberAfter(argc, argv, &a, 0.0, 1e6, "an RMSD in angstroms above 0, such as 5", kUsage);
    } else if (word == "--clusters" || word == "-j") {
      // --clusters and -j share one parser. A pointer selects the target, and the lower bound is 1
      // for clusters but 0 for threads, where 0 asks for one thread per core. Both are capped at
      // 1000000.
      long long* value = word == "-j" ? &threads : &maxClusters;
      const long long lowest = word == "-j" ? 0 : 1;
      if (a + 1 >= argc || !parseWholeInteger(argv[a + 1], lowest, 1000000, value))
        usage(word + " " + (a + 1 < argc ? argv[a + 1] : "") +
              (word == "-j" ? ": give the number of threads, 1 or more, or 0 for one per core\n"
                            : ": give the most clusters to form, 1 or more\n"));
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
  // The first positional is the template and the rest are trajectories, so at least one trajectory
  // is required.
  if (files.size() < 2) usage("give the template and at least one trajectory\n");
  checkOutputBaseName(name, "-o");
  const std::string templatePath = files[0];
  const std::vector<std::string> trajectories(files.begin() + 1, files.end());

  EntireStructure system;
  system.createFromFile(templatePath.c_str(), 0, nullptr, input);
  const TrajectorySet set(trajectories, system.numberOfAtoms, templatePath);
  const size_t total = set.frames().size();
  // The share rounded up, less a hair of rounding (0.1 of 100 is 10).
  size_t count = (size_t)std::ceil(fraction * (double)total * (1.0 - 1e-12));
  if (count < 1) count = 1;
  const std::vector<FrameEntry> chosen = set.lowestEnergy(count);

  // Every name a representative may take is checked before anything is written.
  std::string base = cif ? name + ".cif" : name;
  const SnapshotFormat format = chooseSnapshotFormat(&base, system.topology);
  const std::vector<std::string> outputs =
      snapshotSeries(base, std::min((size_t)maxClusters, chosen.size()), format);
  InputFiles inputs;
  inputs.add(templatePath, "template");
  for (const std::string& trajectory : trajectories) {
    inputs.add(trajectory, "trajectory");
    inputs.add(runRecordPath(trajectory), "run record");
  }
  // Output names are refused before any RMSD work starts, so a clash fails fast.
  for (const std::string& output : outputs) inputs.refuseOverwrite(output);

  // The beads superposed: the RNA's, or every point of a system without RNA.
  std::vector<int> beads = system.rnaPointIndices();
  const bool rna = !beads.empty();
  if (!rna)
    for (int k = 0; k < system.numberOfAtoms; ++k) beads.push_back(k);
  report("superposing %zu frame(s) over %zu %s\n", chosen.size(), beads.size(), rna ? "RNA beads" : "points");
  std::vector<CentredPoints> sets(chosen.size());
  std::vector<Point3D> selected(beads.size());
  // k indexes chosen. The selected buffer is reused for every frame, and each frame keeps only the
  // centred copy of its chosen beads.
  set.visitPoints(chosen, [&](size_t k, const std::vector<Point3D>& points) {
    for (size_t b = 0; b < beads.size(); ++b) selected[b] = points[(size_t)beads[b]];
    sets[k] = centredPoints(selected);
  });

  const int threadCount = resolveThreadCount((int)threads, (int)chosen.size());
  WorkerPool pool(threadCount);
  // The matrix receives a runner that spreads its n tasks over the pool; only the pairwise RMSD
  // work is threaded.
  const NeighbourMatrix matrix(sets, cutoff,
                               [&pool](int n, const std::function<void(int)>& task) { pool.run(n, task); });
  // Swapping with an empty vector releases the centred sets' memory, since only the neighbour
  // matrix is used from here on.
  std::vector<CentredPoints>().swap(sets);
  const std::vector<Cluster> clusters = clusterByNeighbourCount(matrix, (int)maxClusters);

  // The representatives' points, read once more.
  std::vector<FrameEntry> representatives;
  // c.centre indexes chosen, and representatives follow cluster order, so representatives[k]
  // belongs to clusters[k].
  for (const Cluster& c : clusters) representatives.push_back(chosen[(size_t)c.centre]);
  // Only the centred subsets were kept, so each representative's full point set is read from the
  // trajectories once more.
  const std::vector<std::vector<Point3D>> points = set.readPoints(representatives);

  char percent[32];
  // %g prints a fraction of 0.1 as "10" rather than "10.000000".
  snprintf(percent, sizeof(percent), "%g", 100.0 * fraction);
  printf("# %zu of %zu frame(s) clustered (the lowest-energy %s %%) from %zu trajector%s\n", chosen.size(),
         total, percent, trajectories.size(), trajectories.size() == 1 ? "y" : "ies");
  printf("# RMSD after superposition over %zu %s; neighbours within %.3f A; greedy by neighbour count\n",
         beads.size(), rna ? "RNA beads" : "points (no RNA)", cutoff);
  printf(
      "# cluster size lowest_energy lowest_trajectory lowest_frame representative_energy "
      "representative_trajectory representative_frame output\n");
  // Counts the frames placed in clusters. Once the --clusters limit is reached, the remaining
  // frames stay unassigned and are reported below.
  size_t clustered = 0;
  for (size_t k = 0; k < clusters.size(); ++k) {
    const Cluster& c = clusters[k];
    // The frames are in order of energy: a cluster's first member is its lowest.
    const FrameEntry& lowest = chosen[(size_t)c.members.front()];
    const FrameEntry& centre = representatives[k];
    // The snapshot written is the representative, carrying its own energy, not the cluster's
    // lowest.
    writeSnapshot(outputs[k], format, SnapshotEnergy{centre.energy}, system.topology, points[k], {});
    printf("%zu %zu %.6f %s %d %.6f %s %d %s\n", k + 1, c.members.size(), lowest.energy,
           trajectories[(size_t)lowest.trajectory].c_str(), lowest.position, centre.energy,
           trajectories[(size_t)centre.trajectory].c_str(), centre.position, outputs[k].c_str());
    clustered += c.members.size();
  }
  if (clustered < chosen.size())
    printf("# %zu of the %zu frame(s) are in no cluster: allow more with --clusters\n",
           chosen.size() - clustered, chosen.size());
  // Flushing here turns an unwritten standard output into an error instead of a silent loss at
  // exit.
  if (fflush(stdout) != 0) fatal("cannot write standard output: %s\n", strerror(errno));
  report("%zu cluster(s) of %zu frame(s) on %d thread%s\n", clusters.size(), chosen.size(), threadCount,
         threadCount == 1 ? "" : "s");
  return 0;
}

int main(int argc, char** argv) {
  return runMain([&] { return programMain(argc, argv); });
}
