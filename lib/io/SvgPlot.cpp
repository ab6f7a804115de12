// Line plots as SVG text: the axes, ticks, panels and legend of svgLinePlot.
#include "io/SvgPlot.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>

namespace {

// Page geometry, SVG user units (pixels).
const double kWidth = 860.0;
// The plotting width between the margins is 860 - 90 - 30 = 740 units; px maps the x axis onto it.
const double kLeft = 90.0, kRight = 30.0, kTitleHeight = 40.0, kBottom = 60.0;
const double kPanelHeight = 230.0, kPanelGap = 70.0;
const double kLegendRowHeight = 18.0, kLegendItemWidth = 90.0;
// Eight legend items of 90 units each start at kLeft and end at 90 + 720 = 810, inside the
// 830-unit right edge.
const int kLegendItemsPerRow = 8;

// Colours are handed out by a label's order of first appearance, modulo the ten entries, so an
// eleventh label repeats the first colour.
const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

// An axis range widened to whole tick steps of 1, 2 or 5 times a power of ten.
struct Axis {
  double lo = 0.0, hi = 1.0, step = 0.2;
  int decimals = 1;  // of the tick labels
};

// Example: lo 0.3, hi 9.7 and 8 ticks give raw 1.175 and power 1; 1 is too small, so the step is
// 2, the range becomes 0..10 and the labels have 0 decimals.
Axis niceAxis(double lo, double hi, int targetTicks) {
  // A single value gets room around it: 3 becomes 2.85..3.15 and 0.5 becomes -0.5..1.5, so the
  // later divisions by hi - lo have a width to work with.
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
  // A step of 0.2 gives ceil(0.699) = 1 decimal and 0.05 gives 2; the 1e-9 keeps a step of 0.1 at
  // 1 decimal when log10 comes out a hair above 1.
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

}  // namespace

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

namespace {

// Appends printf-formatted text.
void printTo(std::string* out, const char* format, ...) {
  // The text is formatted into the stack buffer first; only when vsnprintf reports a longer result
  // is it formatted again into a string of n + 1 bytes, whose terminator is then cut off.
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  // On an encoding error nothing is appended.
  if (n < 0) return;
  if ((size_t)n < sizeof(buffer)) {
    out->append(buffer, (size_t)n);
    return;
  }
  std::string big((size_t)n + 1, '\0');
  // The first pass used up the argument list, so it is started again before the second format.
  va_start(args, format);
  vsnprintf(&big[0], big.size(), format, args);
  va_end(args);
  big.resize((size_t)n);
  *out += big;
}

class Panel {
 public:
  Panel(std::string* out, double top, const Axis& x, const Axis& y) : out_(out), top_(top), x_(x), y_(y) {}

  // x_.lo lands on kLeft and x_.hi on 830; py is flipped so that y_.lo sits on the panel's bottom
  // edge and y_.hi on its top.
  double px(double v) const { return kLeft + (v - x_.lo) / (x_.hi - x_.lo) * (kWidth - kLeft - kRight); }
  double py(double v) const { return top_ + kPanelHeight - (v - y_.lo) / (y_.hi - y_.lo) * kPanelHeight; }

  void drawFrame(const char* yLabel, const char* xLabel) const {
    const double right = kWidth - kRight, bottom = top_ + kPanelHeight;
    printTo(out_, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" stroke=\"black\"/>\n",
            kLeft, top_, right - kLeft, kPanelHeight);
    // lround absorbs quotients such as 4.9999999, which truncation would cut to one tick too few.
    const int nx = (int)std::lround((x_.hi - x_.lo) / x_.step);
    for (int i = 0; i <= nx; ++i) {
      double v = x_.lo + i * x_.step, p = px(v);
      printTo(out_, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n", p, bottom, p,
              bottom + 5.0);
      printTo(out_, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n", p, bottom + 19.0,
              tickLabel(v, x_.decimals).c_str());
    }
    const int ny = (int)std::lround((y_.hi - y_.lo) / y_.step);
    for (int i = 0; i <= ny; ++i) {
      double v = y_.lo + i * y_.step, p = py(v);
      printTo(out_, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n", kLeft - 5.0, p,
              kLeft, p);
      // The grid is drawn only at inner ticks: the outer ones fall on the frame.
      if (i > 0 && i < ny)
        printTo(out_, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#dddddd\"/>\n", kLeft, p,
                right, p);
      printTo(out_, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", kLeft - 8.0, p + 4.0,
              tickLabel(v, y_.decimals).c_str());
    }
    const double midY = top_ + kPanelHeight / 2.0;
    // The y label is turned a quarter turn about its own anchor, so it reads upward along the left
    // margin.
    printTo(out_, "<text x=\"20\" y=\"%.1f\" text-anchor=\"middle\" transform=\"rotate(-90 20 %.1f)\">%s</text>\n",
            midY, midY, yLabel);
    if (xLabel)
      printTo(out_, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n", (kLeft + right) / 2.0,
              bottom + 42.0, xLabel);
  }

  // One line (and dots, when the points are few) through the points.
  void drawSeries(const PlotSeries& series, const char* colour) const {
    printTo(out_, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.2\" points=\"", colour);
    for (const auto& p : series.points) printTo(out_, "%.2f,%.2f ", px(p.first), py(p.second));
    printTo(out_, "\"/>\n");
    // Dots are drawn only on series of at most 100 points, where they stay apart.
    if (series.points.size() <= 100)
      for (const auto& p : series.points)
        printTo(out_, "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"2.2\" fill=\"%s\"/>\n", px(p.first), py(p.second),
                colour);
  }

 private:
  std::string* out_;
  double top_;
  Axis x_, y_;
};

}  // namespace

// The first pass collects every label and the x range over all panels, so all panels share one x
// axis; with no points anywhere the result is an empty string.
std::string svgLinePlot(const std::string& title, const std::string& xLabel, const std::vector<PlotPanel>& panels) {
  bool any = false;
  double xLo = 0.0, xHi = 0.0;
  std::vector<std::string> labels;  // in order of first appearance: one colour each
  for (const PlotPanel& panel : panels)
    for (const PlotSeries& s : panel.series) {
      bool known = false;
      for (const std::string& l : labels) known = known || l == s.label;
      if (!known) labels.push_back(s.label);
      for (const auto& p : s.points) {
        if (!any) xLo = xHi = p.first;
        any = true;
        xLo = std::fmin(xLo, p.first);
        xHi = std::fmax(xHi, p.first);
      }
    }
  if (!any) return "";
  const Axis xAxis = niceAxis(xLo, xHi, 8);

  // With several series a legend of one row per eight series sits between
  // the title and the top panel.
  const int legendRows = labels.size() > 1 ? ((int)labels.size() + kLegendItemsPerRow - 1) / kLegendItemsPerRow : 0;
  const double top = kTitleHeight + kLegendRowHeight * legendRows + 10.0;
  const double n = (double)panels.size();
  // Example: two panels and no legend give top 50 and height 50 + 460 + 70 + 60 = 640.
  const double height = top + n * kPanelHeight + (n - 1.0) * kPanelGap + kBottom;
  std::string out;
  // %% writes a literal percent sign for the full-page background.
  printTo(&out,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
          "font-family=\"sans-serif\" font-size=\"12\">\n"
          "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
          "<text x=\"%.1f\" y=\"28\" text-anchor=\"middle\" font-size=\"15\">%s</text>\n",
          kWidth, height, kWidth, height, (kLeft + kWidth - kRight) / 2.0, escapeXml(title).c_str());

  const size_t nColours = sizeof(kColours) / sizeof(kColours[0]);
  auto colourOf = [&](const std::string& label) {
    size_t k = 0;
    while (k < labels.size() && labels[k] != label) ++k;
    return kColours[k % nColours];
  };
  for (size_t k = 0; k < panels.size(); ++k) {
    const PlotPanel& panel = panels[k];
    bool has = false;
    double lo = 0.0, hi = 0.0;
    for (const PlotSeries& s : panel.series)
      for (const auto& p : s.points) {
        if (!has) lo = hi = p.second;
        has = true;
        lo = std::fmin(lo, p.second);
        hi = std::fmax(hi, p.second);
      }
    // fromZero pulls the lower end down to 0 but not above a negative minimum. A panel without
    // points keeps lo = hi = 0, which niceAxis widens to -1..1 with a step of 0.5.
    const Axis yAxis = panel.fromZero ? niceAxis(std::fmin(0.0, lo), hi, 5) : niceAxis(lo, hi, 5);
    // Panel k starts 300 units (230 of panel plus 70 of gap) below panel k - 1.
    Panel drawn(&out, top + (double)k * (kPanelHeight + kPanelGap), xAxis, yAxis);
    // Only the last panel is given the x label, below its tick labels.
    drawn.drawFrame(escapeXml(panel.yLabel).c_str(), k + 1 == panels.size() ? xLabel.c_str() : nullptr);
    for (const PlotSeries& s : panel.series) drawn.drawSeries(s, colourOf(s.label));
  }
  if (legendRows > 0)
    for (size_t index = 0; index < labels.size(); ++index) {
      // Example: the tenth label (index 9) goes in column 1 of row 1, at x 180 and y 40 + 18 + 8 =
      // 66.
      double x = kLeft + kLegendItemWidth * (double)(index % kLegendItemsPerRow);
      double y = kTitleHeight + kLegendRowHeight * (double)(index / kLegendItemsPerRow) + 8.0;
      printTo(&out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"14\" height=\"4\" fill=\"%s\"/>\n", x, y - 5.0,
              colourOf(labels[index]));
      printTo(&out, "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", x + 18.0, y, escapeXml(labels[index]).c_str());
    }
  out += "</svg>\n";
  return out;
}
