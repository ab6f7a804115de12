#ifndef QUILLON_SVGPLOT_HPP
#define QUILLON_SVGPLOT_HPP

// Line plots as self-contained SVG: panels stacked one above the other that
// share the x axis, one coloured line per series (the same colour for a
// series of the same label in every panel), a legend when a panel has more
// than one series.

#include <string>
#include <utility>
#include <vector>

struct PlotSeries {
  std::string label;                             // the legend's text ("replica 2")
  std::vector<std::pair<double, double>> points;  // (x, y) in drawing order
};

struct PlotPanel {
  std::string yLabel;
  bool fromZero = false;  // the y axis starts at 0 (an RMSD)
  std::vector<PlotSeries> series;
};

// The SVG text of the panels under title, with xLabel under the bottom
// panel; "" when no panel has a point.
std::string svgLinePlot(const std::string& title, const std::string& xLabel, const std::vector<PlotPanel>& panels);

// text with &, <, > and " escaped for XML and HTML.
std::string escapeXml(const std::string& text);

#endif
