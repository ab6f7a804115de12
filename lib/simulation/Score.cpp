/*
 * Scores structure files without moving them. scoreOne loads a file as a run would start from a
 * structure, builds a Replica's system with the configuration, the weights and the restraints of
 * p, and reads off every energy term. scoreModels collects one Row per file and shares two name
 * lists across all files, so the table's columns are the union of the terms in first-seen order,
 * statistical before restraint. scoreFile runs the same set-up for one file while a ReportCapture
 * holds the set-up's lines.
 */
#include "simulation/Score.hpp"

#include <algorithm>
#include <map>

#include "core/Error.hpp"
#include "simulation/Replica.hpp"

namespace {

// Terms are keyed by name so that a column a file's system lacks can be looked up and printed
// empty.
struct Row {
  std::string file;
  double total = 0.0, statistical = 0.0, restraints = 0.0;
  std::map<std::string, double> terms;
};

// The energies of one file's structure, as a run would start from it.
Row scoreOne(const InputParam& base, const std::string& file, ForceField& forceField,
             std::vector<std::string>* statisticalNames, std::vector<std::string>* restraintNames) {
  InputParam p = base;
  // The pointer refers to file's buffer, which outlives p: both live only for this call.
  p.inputFileName = file.c_str();
  p.startFromPDB = 1;
  const StructureModel model = loadInputStructure(p, forceField.dataDir());
  Replica replica;
  replica.system.createFromModel(model, p.atomsConstraintsFlag, &forceField);
  replica.applyConfiguration(p);
  replica.applyRestraints(p, model);
  Row row;
  row.file = file;
  // The terms' values are read only after this call has computed them.
  row.total = replica.system.initializeEnergies();
  for (const auto& term : replica.system.terms) {
    std::vector<std::string>* names = term->isRestraint() ? restraintNames : statisticalNames;
    // The name lists are shared by every file scored, so a term is added once, at its first
    // appearance.
    if (std::find(names->begin(), names->end(), term->name()) == names->end()) names->push_back(term->name());
    (term->isRestraint() ? row.restraints : row.statistical) += term->value();
    row.terms[term->name()] = term->value();
  }
  return row;
}

}  // namespace

double scoreFile(const InputParam& p, const std::string& file, ForceField& forceField) {
  std::vector<std::string> statisticalNames, restraintNames;
  std::string setUpLines;
  // Set-up lines go into setUpLines while quiet lives, and are dropped on return.
  ReportCapture quiet(&setUpLines);
  return scoreOne(p, file, forceField, &statisticalNames, &restraintNames).total;
}

int scoreModels(const InputParam& p, const std::vector<std::string>& files, ForceField& forceField, FILE* out) {
  std::vector<Row> rows;
  std::vector<std::string> statisticalNames, restraintNames;
  int failed = 0;
  for (const std::string& file : files) {
    try {
      rows.push_back(scoreOne(p, file, forceField, &statisticalNames, &restraintNames));
    } catch (const Error& e) {
      printError(e);
      report("%s: not scored\n", file.c_str());
      ++failed;
    }
  }
  // Column order is every statistical name, then every restraint name.
  std::vector<std::string> names = statisticalNames;
  names.insert(names.end(), restraintNames.begin(), restraintNames.end());
  fprintf(out, "file\ttotal\tstatistical\trestraints");
  for (const std::string& n : names) fprintf(out, "\t%s", n.c_str());
  fprintf(out, "\n");
  for (const Row& r : rows) {
    fprintf(out, "%s\t%.6f\t%.6f\t%.6f", r.file.c_str(), r.total, r.statistical, r.restraints);
    for (const std::string& n : names) {
      const auto it = r.terms.find(n);
      if (it == r.terms.end())
        fprintf(out, "\t");
      else
        fprintf(out, "\t%.6f", it->second);
    }
    fprintf(out, "\n");
  }
  // A write error shows only after the flush; checking both makes a failed write fatal.
  if (fflush(out) != 0 || ferror(out)) fatal("the score table could not be written to standard output\n");
  return failed;
}
