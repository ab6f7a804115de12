#include "io/StructureInput.hpp"

#include <cstring>

#include "core/Error.hpp"
#include "core/functions.hpp"

StructureModel loadStructure(const std::string& path, const StructureInput& input) {
  PreparationReport report;
  StructureModel model = readStructureFile(path, input.read, &report.read);
  refuseAtomsBeyondReach(model);
  // prepareModel returns a fresh report, so the reader's summary is saved and put back before
  // printing. The range check comes before the preparation.
  const ReadSummary read = report.read;
  report = prepareModel(model, input.prepare);
  report.read = read;
  report.print();
  return model;
}

bool readStructureOption(int argc, char** argv, int* at, StructureInput* input) {
  const char* word = argv[*at];
  if (strcmp(word, "--drop-incomplete") == 0) {
    input->prepare.dropIncomplete = true;
    return true;
  }
  const char* value = nullptr;
  if (strncmp(word, "--model=", 8) == 0)
    value = word + 8;
  else if (strcmp(word, "--model") == 0)
    value = *at + 1 < argc ? argv[++*at] : "";
  else
    return false;
  long long model = 0;
  if (!parseWholeInteger(value, 1, 1000000, &model))
    fatal("--model %s: give the number of a model of the template, 1 for the first\n", value);
  input->read.model = (int)model;
  return true;
}
