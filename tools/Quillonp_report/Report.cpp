// The data of the report: the trajectories' series, the run summary's tables,
// RMSDs to a reference, the clusters of the lowest-energy frames (as
// Quillonp_cluster forms them) and the structures the viewer shows.
#include "Report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/Clustering.hpp"
#include "core/Error.hpp"
#include "core/Superposition.hpp"
#include "build/AllAtom.hpp"
#include "forcefield/DataDir.hpp"
#include "io/PdbWriter.hpp"
#include "io/StructureInput.hpp"
#include "io/TrajectorySet.hpp"
#include "simulation/RunSummaryReader.hpp"
#include "system/EntireStructure.hpp"

using nlohmann::ordered_json;

namespace {

// Computed numbers are rounded so that the data, and its golden copy, do not
// depend on the last bits of the arithmetic.
// Through the decimal text, so that the number is the double nearest to that
// text (0.3333, not 0.33330000000000004) and prints as such.
double rounded(double value, int decimals) {
  char text[64];
  snprintf(text, sizeof(text), "%.*f", decimals, value);
  return strtod(text, nullptr);
}
double share(int64_t part, int64_t whole) {
  return whole > 0 ? rounded((double)part / (double)whole, 4) : 0.0;
}

ordered_json summaryData(const RunSummary& s) {
  ordered_json out;
  out["run"] = s.run;
  out["driver"] = s.driver;
  out["iterations"] = s.iterations;
  out["replicas"] = s.replicas.size();
  out["seed"] = s.seed;
  out["exchange_interval"] = s.exchangeInterval;
  ordered_json moves = ordered_json::array();
  int64_t allTried = 0, allAccepted = 0;
  for (int k = 0; k < MoveStatistics::kKinds; ++k) {
    moves.push_back({{"kind", MoveStatistics::kNames[k]},
                     {"tried", s.moves.tried[k]},
                     {"accepted", s.moves.accepted[k]},
                     {"acceptance", share(s.moves.accepted[k], s.moves.tried[k])}});
    allTried += s.moves.tried[k];
    allAccepted += s.moves.accepted[k];
  }
  moves.push_back({{"kind", "all"},
                   {"tried", allTried},
                   {"accepted", allAccepted},
                   {"acceptance", share(allAccepted, allTried)}});
  out["moves"] = moves;
  ordered_json exchanges = ordered_json::array();
  for (size_t i = 0; i < s.exchangesTried.size(); ++i)
    exchanges.push_back({{"lower", i + 1},
                         {"lower_kT", s.levels[i]},
                         {"upper", i + 2},
                         {"upper_kT", s.levels[i + 1]},
                         {"tried", s.exchangesTried[i]},
                         {"accepted", s.exchangesAccepted[i]},
                         {"acceptance", share(s.exchangesAccepted[i], s.exchangesTried[i])}});
  out["exchanges"] = exchanges;
  ordered_json replicas = ordered_json::array();
  const ReplicaSummary* lowest = nullptr;
  for (const ReplicaSummary& r : s.replicas) {
    replicas.push_back({{"replica", r.replica},
                        {"trajectory", r.trajectory},
                        {"final_level", r.finalLevel},
                        {"final_kT", r.finalKT},
                        {"final_state", r.finalState},
                        {"lowest_energy", r.lowestEnergy},
                        {"lowest_frame", r.lowestFrame}});
    if (r.lowestFrame > 0 && (!lowest || r.lowestEnergy < lowest->lowestEnergy)) lowest = &r;
  }
  out["replicas_end"] = replicas;
  out["lowest"] = lowest ? ordered_json{{"energy", lowest->lowestEnergy},
                                        {"replica", lowest->replica},
                                        {"trajectory", lowest->trajectory},
                                        {"frame", lowest->lowestFrame}}
                         : ordered_json();
  out["hints"] = s.hints();
  return out;
}

// The iterations between two frames of a trajectory, from its run record; 0
// when the record does not say.
int64_t writeInterval(const RunRecord& record) {
  const std::string* value = record.find("key.TRA_WRITE_IN_EVERY_N_ITERATIONS");
  if (!value) return 0;
  char* end = nullptr;
  const long long interval = strtoll(value->c_str(), &end, 10);
  return end && *end == '\0' && interval > 0 ? (int64_t)interval : 0;
}

// The RNA beads of a structure file read as the template is: its RNA atoms
// in topology order. Their number must be the template's; nucleotides whose
// names differ (another RNA of the same length, or modified residues) are
// told in one warning.
std::vector<Point3D> referenceBeads(const std::string& path, const std::string& templatePath,
                                    const EntireStructure& system, const std::vector<int>& templateBeads) {
  EntireStructure reference;
  reference.createFromFile(path.c_str(), 0, nullptr);
  std::vector<Point3D> points;
  reference.currentCoordinates(&points);
  const std::vector<int> indices = reference.rnaPointIndices();
  if (indices.size() != templateBeads.size())
    fatal(
        "reference %s has %zu RNA beads (%zu nucleotides), the template %s has %zu: give a structure of the "
        "same RNA as the reference\n",
        path.c_str(), indices.size(), indices.size() / 5, templatePath.c_str(), templateBeads.size());
  std::vector<Point3D> beads;
  size_t differing = 0;
  std::string first;
  for (size_t b = 0; b < indices.size(); ++b) {
    beads.push_back(points[(size_t)indices[b]]);
    const TopologyAtom& mine = system.topology.atoms[(size_t)templateBeads[b]];
    const TopologyAtom& theirs = reference.topology.atoms[(size_t)indices[b]];
    if (b % 5 != 0 || mine.residueName == theirs.residueName) continue;
    if (differing++ == 0)
      first = "the first: nucleotide " + std::to_string(b / 5 + 1) + ", " + theirs.residueName + " (chain " +
              theirs.chainId + ", residue " + std::to_string(theirs.residueNumber) + ") in the reference, " +
              mine.residueName + " (chain " + mine.chainId + ", residue " +
              std::to_string(mine.residueNumber) + ") in the template";
  }
  if (differing > 0)
    report(
        "warning: reference %s and template %s differ in %zu nucleotide name(s) (%s): the RMSD compares the "
        "beads in order all the same\n",
        path.c_str(), templatePath.c_str(), differing, first.c_str());
  return beads;
}

}  // namespace

// The PDB text of an all-atom model, as writeStructurePdb writes its file.
static std::string allAtomPdbText(const StructureModel& model) {
  const std::string exceeded = pdbColumnsExceeded(model);
  if (!exceeded.empty())
    fatal("an all-atom model does not fit PDB's columns (%s): show the beads instead (without --all-atom)\n",
          exceeded.c_str());
  char* buffer = nullptr;
  size_t size = 0;
  FILE* text = open_memstream(&buffer, &size);
  if (text == nullptr) fatal("cannot hold the all-atom model in memory\n");
  const bool written = writeStructurePdb(text, model);
  fclose(text);
  std::string out(buffer ? buffer : "", size);
  free(buffer);
  if (!written) fatal("cannot hold the all-atom model in memory\n");
  return out;
}

Report gatherReport(const ReportOptions& options) {
  Report report;
  ordered_json& data = report.data;
  data["format"] = "quillon-report 1";
  data["template"] = options.templatePath;

  if (!options.summaryPath.empty()) {
    data["summary_file"] = options.summaryPath;
    data["summary"] = summaryData(readRunSummary(options.summaryPath));
  } else {
    data["summary_file"] = nullptr;
    data["summary"] = nullptr;
  }

  EntireStructure system;
  ::report("\nreading input pdb file: %s\n", options.templatePath.c_str());
  const StructureModel templateModel = loadStructure(options.templatePath, options.input);
  system.createFromModel(templateModel, 0, nullptr);
  AllAtomRebuilder rebuilder;
  if (options.allAtom)
    rebuilder = AllAtomRebuilder(
        templateModel, DataDir::locate(options.dataDirectory.empty() ? nullptr : options.dataDirectory.c_str()));
  const TrajectorySet set(options.trajectories, system.numberOfAtoms, options.templatePath);

  // The beads superposed: the RNA's, or every point of a system without RNA
  // (as Quillonp_cluster does).
  std::vector<int> beads = system.rnaPointIndices();
  const bool rna = !beads.empty();
  if (!rna)
    for (int k = 0; k < system.numberOfAtoms; ++k) beads.push_back(k);
  auto selected = [&beads](const std::vector<Point3D>& points) {
    std::vector<Point3D> out(beads.size());
    for (size_t b = 0; b < beads.size(); ++b) out[b] = points[(size_t)beads[b]];
    return out;
  };

  // The x axis: iterations when every record gives its write interval.
  std::vector<int64_t> intervals;
  for (const RunRecord& record : set.records()) intervals.push_back(writeInterval(record));
  const bool byIteration = std::none_of(intervals.begin(), intervals.end(), [](int64_t i) { return i == 0; });
  data["x_axis"] = byIteration ? "iteration" : "frame";

  // Every frame's RMSD to the reference, in the order of set.frames().
  std::vector<double> rmsd;
  CentredPoints reference;
  if (!options.referencePath.empty()) {
    if (!rna)
      fatal("template %s holds no RNA: there is nothing to superpose on the reference\n",
            options.templatePath.c_str());
    reference = centredPoints(referenceBeads(options.referencePath, options.templatePath, system, beads));
    rmsd.resize(set.frames().size());
    set.visitPoints(set.frames(), [&](size_t k, const std::vector<Point3D>& points) {
      rmsd[k] = rounded(superposedRmsd(centredPoints(selected(points)), reference), 3);
    });
    data["reference"] = {{"path", options.referencePath}, {"beads", beads.size()}};
  } else {
    data["reference"] = nullptr;
  }

  ordered_json trajectories = ordered_json::array();
  for (size_t t = 0; t < set.paths().size(); ++t) {
    ordered_json x = ordered_json::array(), energy = ordered_json::array(),
                 temperature = ordered_json::array(), rmsds = ordered_json::array();
    int replica = 0;
    for (size_t k = 0; k < set.frames().size(); ++k) {
      const FrameEntry& f = set.frames()[k];
      if (f.trajectory != (int)t) continue;
      replica = f.replica;
      x.push_back(byIteration ? (int64_t)(f.position - 1) * intervals[t] : (int64_t)f.position);
      energy.push_back(f.energy);
      temperature.push_back(f.temperature);
      if (!rmsd.empty()) rmsds.push_back(rmsd[k]);
    }
    ordered_json one = {{"path", set.paths()[t]}, {"replica", replica},        {"frames", x.size()}, {"x", x},
                        {"energy", energy},       {"temperature", temperature}};
    if (!rmsd.empty()) one["rmsd"] = rmsds;
    trajectories.push_back(one);
  }
  data["trajectories"] = trajectories;

  // The clusters of the lowest-energy share of the frames.
  const size_t total = set.frames().size();
  // The share rounded up, less a hair of rounding (0.1 of 100 is 10).
  const size_t count =
      std::max<size_t>(1, (size_t)std::ceil(options.fraction * (double)total * (1.0 - 1e-12)));
  const std::vector<FrameEntry> chosen = set.lowestEnergy(count);
  std::vector<CentredPoints> sets(chosen.size());
  set.visitPoints(chosen, [&](size_t k, const std::vector<Point3D>& points) {
    sets[k] = centredPoints(selected(points));
  });
  const NeighbourMatrix matrix(sets, options.cutoff);
  const std::vector<Cluster> clusters = clusterByNeighbourCount(matrix, options.maxClusters);

  // The models: the lowest-energy frame, then each cluster's representative.
  std::vector<FrameEntry> shown = {chosen.front()};
  for (const Cluster& c : clusters) shown.push_back(chosen[(size_t)c.centre]);
  const std::vector<std::vector<Point3D>> points = set.readPoints(shown);
  auto rmsdOf = [&](size_t k) {
    return rounded(superposedRmsd(centredPoints(selected(points[k])), reference), 3);
  };

  ordered_json list = ordered_json::array();
  size_t clustered = 0;
  for (size_t k = 0; k < clusters.size(); ++k) {
    const Cluster& c = clusters[k];
    const FrameEntry& lowest = chosen[(size_t)c.members.front()];  // in order of energy
    const FrameEntry& centre = shown[k + 1];
    ordered_json one = {{"cluster", k + 1},
                        {"size", c.members.size()},
                        {"lowest_energy", lowest.energy},
                        {"lowest_trajectory", set.paths()[(size_t)lowest.trajectory]},
                        {"lowest_frame", lowest.position},
                        {"representative_energy", centre.energy},
                        {"representative_trajectory", set.paths()[(size_t)centre.trajectory]},
                        {"representative_frame", centre.position}};
    if (!rmsd.empty()) one["representative_rmsd"] = rmsdOf(k + 1);
    list.push_back(one);
    clustered += c.members.size();
  }
  data["clusters"] = {{"fraction", options.fraction},
                      {"cutoff", options.cutoff},
                      {"frames", total},
                      {"clustered", chosen.size()},
                      {"beads", beads.size()},
                      {"superposed_on", rna ? "RNA beads" : "every point"},
                      {"unclustered", chosen.size() - clustered},
                      {"list", list}};

  // A cluster represented by the lowest frame itself is not shown twice.
  size_t lowestRepresents = 0;  // that cluster (from 1), 0 for none
  for (size_t k = 0; k < clusters.size(); ++k)
    if (clusters[k].centre == 0) lowestRepresents = k + 1;
  ordered_json models = ordered_json::array();
  for (size_t k = 0; k < shown.size(); ++k) {
    if (k > 0 && k == lowestRepresents) continue;
    const FrameEntry& f = shown[k];
    const size_t cluster = k == 0 ? lowestRepresents : k;
    ReportModel model;
    model.name = k == 0 ? "lowest energy" : "";
    if (cluster > 0)
      model.name += (k == 0 ? ", cluster " : "cluster ") + std::to_string(cluster) + " representative";
    if (options.allAtom) {
      model.pdb = allAtomPdbText(rebuilder.rebuild(system.topology, points[k]));
      model.allAtom = true;
    } else {
      model.pdb = pdbSnapshotText(SnapshotEnergy{f.energy}, system.topology, points[k], {});
    }
    ordered_json one = {{"name", model.name},
                        {"cluster", cluster > 0 ? ordered_json(cluster) : ordered_json()},
                        {"energy", f.energy},
                        {"trajectory", set.paths()[(size_t)f.trajectory]},
                        {"frame", f.position}};
    if (!rmsd.empty()) one["rmsd"] = rmsdOf(k);
    models.push_back(one);
    report.models.push_back(model);
  }
  data["models"] = models;
  data["all_atom"] = options.allAtom;
  return report;
}

std::string scriptSafeJson(const nlohmann::ordered_json& value) {
  // Invalid UTF-8 in a path shows as the replacement character.
  const std::string text = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // '<' stands only inside strings, where \u003c reads the same: no "</script>"
  // or "<!--" can then change how the browser parses the block.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<')
      out += "\\u003c";
    else
      out += c;
  }
  return out;
}
