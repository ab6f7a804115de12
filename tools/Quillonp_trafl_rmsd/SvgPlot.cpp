// The plot of energy and RMSD against the frame number: one SVG file with
// two panels that share the frame axis, one coloured line per replica.
#include <map>
#include <string>

#include "TraflRmsd.hpp"
#include "io/OutputFiles.hpp"
#include "io/SvgPlot.hpp"

void writeRmsdPlot(const char* svgPath, const char* title, const std::vector<RmsdRow>& rows) {
  if (rows.empty()) return;
  std::map<int, PlotSeries> energies, rmsds;
  for (const RmsdRow& row : rows) {
    const std::string label = "replica " + std::to_string(row.replica);
    energies[row.replica].label = rmsds[row.replica].label = label;
    energies[row.replica].points.emplace_back(row.frameNumber, row.energy);
    rmsds[row.replica].points.emplace_back(row.frameNumber, row.rmsd);
  }
  PlotPanel energy, rmsd;
  energy.yLabel = "energy (kT)";
  rmsd.yLabel = "RMSD (\xC3\x85)";
  rmsd.fromZero = true;
  for (auto& e : energies) energy.series.push_back(e.second);
  for (auto& e : rmsds) rmsd.series.push_back(e.second);
  OutputFile out;
  out.open(svgPath);
  out.write(svgLinePlot(title, "frame", {energy, rmsd}));
  out.close();
}
