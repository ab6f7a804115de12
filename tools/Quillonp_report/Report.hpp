#ifndef QUILLON_REPORT_REPORT_HPP
#define QUILLON_REPORT_REPORT_HPP

// Quillonp_report: what the page shows, gathered from a run's files, and the
// page itself. The data is one JSON document (written into the page as the
// block "report-data", which the tests compare), the models the viewer shows
// are PDB texts beside it (the block "report-models").

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "io/StructureInput.hpp"

struct ReportOptions {
  std::string templatePath;               // the structure file the run started from
  StructureInput input;                   // how the run read it (--model, --drop-incomplete)
  std::vector<std::string> trajectories;  // every trajectory shown
  std::string summaryPath;                // the run summary, "" when there is none
  std::string referencePath;              // "" for no RMSD
  double fraction = 0.1;                  // share of the frames clustered, lowest energy first
  double cutoff = 5.0;                    // Å, neighbours in the clustering
  int maxClusters = 10;
  // The models with every heavy atom, rebuilt as the converter's AA does,
  // with the backbone fragments of the data directory (dataDirectory as
  // --data gives it, "" to look where the simulator looks).
  bool allAtom = false;
  std::string dataDirectory;
};

// A structure the viewer can show.
struct ReportModel {
  std::string name;  // "lowest energy", "cluster 2 representative"
  std::string pdb;   // the snapshot text, as Quillonp_trafl2pdbs writes the frame (with AA when allAtom)
  bool allAtom = false;
};

struct Report {
  nlohmann::ordered_json data;
  std::vector<ReportModel> models;
};

// Reads the template, the summary, the trajectories and the reference and
// computes what the page shows: the series of every trajectory, the summary's
// tables, RMSDs to the reference, the clusters and the models. Every failure
// ends the program through fatal(), naming the file.
Report gatherReport(const ReportOptions& options);

// The self-contained HTML page of the report: tables, the SVG plots, the
// data and model blocks, the viewer library and the page's script inlined.
std::string reportPage(const Report& report);

// The JSON text of value as a script block may hold it: every '<' written
// \u003c, so that no "</script>" inside a string ends the block early.
std::string scriptSafeJson(const nlohmann::ordered_json& value);

#endif
