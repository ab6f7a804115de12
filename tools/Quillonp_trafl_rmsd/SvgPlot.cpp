// The plot of energy and RMSD against the frame number: one SVG file with
// two panels that share the frame axis, one coloured line per replica.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "TraflRmsd.hpp"
#include "core/Error.hpp"
#include "io/OutputFiles.hpp"

namespace {

// Page geometry, SVG user units (pixels).
const double kWidth = 860.0;
const double kLeft = 90.0, kRight = 30.0, kTitleHeight = 40.0, kBottom = 60.0;
const double kPanelHeight = 230.0, kPanelGap = 70.0;
const double kLegendRowHeight = 18.0, kLegendItemWidth = 90.0;
const int kLegendItemsPerRow = 8;

const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

// An axis range widened to whole tick steps of 1, 2 or 5 times a power of ten.
struct Axis {
  double lo = 0.0, hi = 1.0, step = 0.2;
  int decimals = 1;  // of the tick labels
};

Axis niceAxis(double lo, double hi, int targetTicks) {
  if (!(hi > lo)) {
    double pad = std::fabs(lo) > 1.0 ? 0.05 * std::fabs(lo) : 1.0;
    lo -= pad;
    hi += pad;
  }
  double raw = (hi - lo) / targetTicks;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) {
      step = m * power;
      break;
    }
  Axis axis;
  axis.step = step;
  axis.lo = std::floor(lo / step) * step;
  axis.hi = std::ceil(hi / step) * step;
  axis.decimals = step >= 1.0 ? 0 : (int)std::ceil(-std::log10(step) - 1e-9);
  return axis;
}

// Tick label: fixed decimals, or exponent notation for very large values.
std::string tickLabel(double v, int decimals) {
  char text[64];
  if (std::fabs(v) >= 1e7)
    snprintf(text, sizeof(text), "%.4g", v);
  else
    snprintf(text, sizeof(text), "%.*f", decimals, std::fabs(v) < 1e-12 ? 0.0 : v);
  return text;
}

std::string escapeXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

class Panel {
 public:
  Panel(OutputFile* out, double top, const Axis& x, const Axis& y) : out_(out), top_(top), x_(x), y_(y) {}

  double px(double v) const { return kLeft + (v - x_.lo) / (x_.hi - x_.lo) * (kWidth - kLeft - kRight); }
  double py(double v) const { return top_ + kPanelHeight - (v - y_.lo) / (y_.hi - y_.lo) * kPanelHeight; }

  void drawFrame(const char* yLabel, bool xLabel) const {
    const double right = kWidth - kRight, bottom = top_ + kPanelHeight;
    out_->print(
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" stroke=\"black\"/>\n",
        kLeft, top_, right - kLeft, kPanelHeight);
    const int nx = (int)std::lround((x_.hi - x_.lo) / x_.step);
    for (int i = 0; i <= nx; ++i) {
      double v = x_.lo + i * x_.step, p = px(v);
      out_->print("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n", p, bottom, p,
                  bottom + 5.0);
      out_->print("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n", p, bottom + 19.0,
                  tickLabel(v, x_.decimals).c_str());
    }
    const int ny = (int)std::lround((y_.hi - y_.lo) / y_.step);
    for (int i = 0; i <= ny; ++i) {
      double v = y_.lo + i * y_.step, p = py(v);
      out_->print("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n", kLeft - 5.0,
                  p, kLeft, p);
      if (i > 0 && i < ny)
        out_->print("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#dddddd\"/>\n", kLeft, p,
                    right, p);
      out_->print("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", kLeft - 8.0, p + 4.0,
                  tickLabel(v, y_.decimals).c_str());
    }
    const double midY = top_ + kPanelHeight / 2.0;
    out_->print(
        "<text x=\"20\" y=\"%.1f\" text-anchor=\"middle\" transform=\"rotate(-90 20 %.1f)\">%s</text>\n",
        midY, midY, yLabel);
    if (xLabel)
      out_->print("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">frame</text>\n", (kLeft + right) / 2.0,
                  bottom + 42.0);
  }

  // One line (and dots, when the points are few) through the given rows.
  void drawSeries(const std::vector<const RmsdRow*>& series, double RmsdRow::*value,
                  const char* colour) const {
    out_->print("<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.2\" points=\"", colour);
    for (const RmsdRow* row : series) out_->print("%.2f,%.2f ", px(row->frameNumber), py(row->*value));
    out_->print("\"/>\n");
    if (series.size() <= 100)
      for (const RmsdRow* row : series)
        out_->print("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"2.2\" fill=\"%s\"/>\n", px(row->frameNumber),
                    py(row->*value), colour);
  }

 private:
  OutputFile* out_;
  double top_;
  Axis x_, y_;
};

void valueRange(const std::vector<RmsdRow>& rows, double RmsdRow::*value, double* lo, double* hi) {
  *lo = rows.front().*value;
  *hi = *lo;
  for (const RmsdRow& row : rows) {
    *lo = std::fmin(*lo, row.*value);
    *hi = std::fmax(*hi, row.*value);
  }
}

}  // namespace

void writeRmsdPlot(const char* svgPath, const char* title, const std::vector<RmsdRow>& rows) {
  if (rows.empty()) return;
  OutputFile out;
  out.open(svgPath);

  std::map<int, std::vector<const RmsdRow*>> byReplica;
  double frameLo = rows.front().frameNumber, frameHi = frameLo;
  for (const RmsdRow& row : rows) {
    byReplica[row.replica].push_back(&row);
    frameLo = std::fmin(frameLo, row.frameNumber);
    frameHi = std::fmax(frameHi, row.frameNumber);
  }
  double eLo, eHi, rLo, rHi;
  valueRange(rows, &RmsdRow::energy, &eLo, &eHi);
  valueRange(rows, &RmsdRow::rmsd, &rLo, &rHi);
  Axis frames = niceAxis(frameLo, frameHi, 8);
  Axis energies = niceAxis(eLo, eHi, 5);
  Axis rmsds = niceAxis(std::fmin(0.0, rLo), rHi, 5);  // RMSD from zero

  // With several replicas a legend of one row per eight replicas sits
  // between the title and the top panel.
  const int legendRows =
      byReplica.size() > 1 ? ((int)byReplica.size() + kLegendItemsPerRow - 1) / kLegendItemsPerRow : 0;
  const double top = kTitleHeight + kLegendRowHeight * legendRows + 10.0;
  const double height = top + 2.0 * kPanelHeight + kPanelGap + kBottom;
  out.print(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
      "font-family=\"sans-serif\" font-size=\"12\">\n"
      "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
      "<text x=\"%.1f\" y=\"28\" text-anchor=\"middle\" font-size=\"15\">%s</text>\n",
      kWidth, height, kWidth, height, (kLeft + kWidth - kRight) / 2.0, escapeXml(title).c_str());

  Panel energyPanel(&out, top, frames, energies);
  Panel rmsdPanel(&out, top + kPanelHeight + kPanelGap, frames, rmsds);
  energyPanel.drawFrame("energy (kT)", false);
  rmsdPanel.drawFrame("RMSD (\xC3\x85)", true);
  const size_t nColours = sizeof(kColours) / sizeof(kColours[0]);
  int index = 0;
  for (const auto& entry : byReplica) {
    const char* c = kColours[(size_t)index % nColours];
    energyPanel.drawSeries(entry.second, &RmsdRow::energy, c);
    rmsdPanel.drawSeries(entry.second, &RmsdRow::rmsd, c);
    if (legendRows > 0) {
      double x = kLeft + kLegendItemWidth * (index % kLegendItemsPerRow);
      double y = kTitleHeight + kLegendRowHeight * (index / kLegendItemsPerRow) + 8.0;
      out.print("<rect x=\"%.1f\" y=\"%.1f\" width=\"14\" height=\"4\" fill=\"%s\"/>\n", x, y - 5.0, c);
      out.print("<text x=\"%.1f\" y=\"%.1f\">replica %d</text>\n", x + 18.0, y, entry.first);
    }
    ++index;
  }
  out.print("</svg>\n");
  out.close();
}
