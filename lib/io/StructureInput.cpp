#include "io/StructureInput.hpp"

StructureModel loadStructure(const std::string& path, const StructureInput& input) {
  PreparationReport report;
  StructureModel model = readStructureFile(path, input.read, &report.read);
  refuseAtomsBeyondReach(model);
  const ReadSummary read = report.read;
  report = prepareModel(model, input.prepare);
  report.read = read;
  report.print();
  return model;
}
