#include "build/StartModelBuilder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "core/Error.hpp"
#include "core/NeighbourGrid.hpp"
#include "core/functions.hpp"
#include "state/Nucleotide_Base3Atoms.hpp"

namespace {

const double kPi = 3.14159265358979323846;
// Beads of different nucleotides stay at least this far apart (Å): 3.0 Å and
// a margin for the rounding of a written model. The clash relief scores the
// pairs closer than kReliefDistance.
const double kClearance = 3.05;
const double kReliefDistance = 3.15;
// The C4'-P distance across a chain break on a loop's circle (Å).
const double kBreakGap = 7.0;
// How multi-branch loops spread their stems: the angles (degrees) the stems
// would make with the loop's axis (the branch stems on one side of the
// circle's plane, the closing stem on the other) if their bonds into the loop
// allowed any, and how far those bonds may bend from their mean angles
// (degrees) before a stem's tilt gives way. The builder lays the model out
// with the first, and with the next when the clash relief fails.
struct Layout {
  double branchTilt, closingTilt, angleTolerance;
};
const Layout kLayouts[] = {{30, 0, 40}, {60, 30, 40}, {90, 60, 60}, {10, 0, 25}};
// Two stems stacked on one another (a stem and the one that follows its 3'
// strand at once or after one nucleotide) lie on the circle as one part, their
// common axis near the circle's normal, the first stem on the branches' side
// (degrees from the normal; of those tried on the derive clusters' models, 10,
// 30, 90, 150 and 170, the nearest the native on average that builds fast).
const double kStackTilt = 10.0;
// Turns the clash relief tries for a part (degrees), the gentle ones first.
const double kGentleTurn = 45.0;
const double kReliefAngles[] = {10,  -10, 20,  -20, 30,   -30, 45,   -45, 60,
                                -60, 90,  -90, 120, -120, 150, -150, 180};

const char kBaseLetters[] = "ACGU";
// Atom names of the beads.
const char* const kPurineBeads[N_BEADS] = {"P", "C4'", "N9", "C2", "C6"};
const char* const kPyrimidineBeads[N_BEADS] = {"P", "C4'", "N1", "C2", "C4"};

bool isPurine(int type) { return type == 0 || type == 2; }

bool canPair(int a, int b) {
  // A-U, G-C and G-U wobble, either way round.
  const int lo = std::min(a, b), hi = std::max(a, b);
  return (lo == 0 && hi == 3) || (lo == 1 && hi == 2) || (lo == 2 && hi == 3);
}

Point3D unit(const Point3D& v) { return v / v.length(); }

// The angle a-centre-b in degrees.
double angleAt(const Point3D& centre, const Point3D& a, const Point3D& b) {
  return (a - centre).anglePrecise(b - centre) * 180.0 / kPi;
}

// Some unit vector orthogonal to the unit vector e.
Point3D orthogonalTo(const Point3D& e) {
  Point3D v = e.cross(Point3D(0, 0, 1));
  if (v.length() < 0.1) v = e.cross(Point3D(0, 1, 0));
  return unit(v);
}

// v turned by angle (radians) about the unit vector axis (right-handed).
Point3D rotateAbout(const Point3D& v, const Point3D& axis, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return v * c + axis.cross(v) * s + axis * (axis.dot(v) * (1.0 - c));
}

// A frame: origin and three orthonormal axes (columns of the rotation).
struct Frame {
  Point3D origin;
  Point3D axis[3] = {Point3D(1, 0, 0), Point3D(0, 1, 0), Point3D(0, 0, 1)};

  Point3D toGlobal(const Point3D& local) const { return origin + rotate(local); }
  Point3D rotate(const Point3D& v) const { return axis[0] * v.x + axis[1] * v.y + axis[2] * v.z; }
};

// The frame steps A-form steps further along the stack (back for steps < 0).
Frame stepFrame(Frame f, const AFormTemplate& t, int steps) {
  const Point3D* r = t.stepRotation;
  for (; steps > 0; --steps) {
    // Columns of the step rotation, turned into f.
    Frame g;
    g.axis[0] = f.rotate(Point3D(r[0].x, r[1].x, r[2].x));
    g.axis[1] = f.rotate(Point3D(r[0].y, r[1].y, r[2].y));
    g.axis[2] = f.rotate(Point3D(r[0].z, r[1].z, r[2].z));
    g.origin = f.origin + f.rotate(t.stepShift);
    f = g;
  }
  for (; steps < 0; ++steps) {
    // The inverse step: the rotation transposed (its rows become the columns).
    Frame g;
    for (int c = 0; c < 3; ++c) g.axis[c] = f.rotate(r[c]);
    g.origin = f.origin - g.rotate(t.stepShift);
    f = g;
  }
  return f;
}

// The frame turned half a turn about its pair's dyad (the y axis): the two
// sides trade places and the stack runs the other way.
Frame flipped(Frame f) {
  f.axis[0] = f.axis[0] * -1.0;
  f.axis[2] = f.axis[2] * -1.0;
  return f;
}

// Lays chords end to end around one circle: returns its radius and the angle
// each chord subtends (radians, summing to 2 pi), or 0 when they cannot close
// (one chord at least as long as all others together).
double solveRing(const std::vector<double>& chords, std::vector<double>* angles) {
  size_t longest = 0;
  double others = 0.0;
  for (size_t k = 0; k < chords.size(); ++k)
    if (chords[k] > chords[longest]) longest = k;
  for (size_t k = 0; k < chords.size(); ++k)
    if (k != longest) others += chords[k];
  if (others <= chords[longest] * (1.0 + 1e-9)) return 0.0;
  auto angleOf = [](double chord, double radius) {
    return 2.0 * std::asin(std::min(1.0, chord / (2.0 * radius)));
  };
  auto span = [&](double radius, bool withLongest) {
    double sum = 0.0;
    for (size_t k = 0; k < chords.size(); ++k)
      if (withLongest || k != longest) sum += angleOf(chords[k], radius);
    return sum;
  };
  const double r0 = chords[longest] / 2.0;
  // Every chord subtends less than pi when the circle of the longest as its
  // diameter leaves the others room for at least pi; otherwise the longest
  // subtends more, and the others span what it leaves.
  const bool centreInside = span(r0, true) >= 2.0 * kPi;
  auto excess = [&](double radius) {
    return centreInside ? span(radius, true) - 2.0 * kPi
                        : angleOf(chords[longest], radius) - span(radius, false);
  };
  double lo = r0, hi = 2.0 * r0;
  for (int k = 0; k < 200 && excess(hi) > 0.0; ++k) hi *= 2.0;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (excess(mid) > 0.0 ? lo : hi) = mid;
  }
  const double radius = 0.5 * (lo + hi);
  angles->assign(chords.size(), 0.0);
  for (size_t k = 0; k < chords.size(); ++k) (*angles)[k] = angleOf(chords[k], radius);
  if (!centreInside) (*angles)[longest] = 2.0 * kPi - span(radius, false);
  return radius;
}

// The inner points of an arc from a to b made of the chords in order, on a
// circle through both that bulges towards up.
std::vector<Point3D> arcPoints(const Point3D& a, const Point3D& b, const Point3D& up,
                               const std::vector<double>& chords) {
  std::vector<Point3D> points;
  const double d = a.distance(b);
  double total = 0.0;
  for (double c : chords) total += c;
  const Point3D e = unit(b - a);
  if (d >= total * (1.0 - 1e-6)) {
    // Too far to bulge: evenly stretched along the line.
    double run = 0.0;
    for (size_t k = 0; k + 1 < chords.size(); ++k) {
      run += chords[k];
      points.push_back(a + e * (d * run / total));
    }
    return points;
  }
  Point3D v = up - e * up.dot(e);
  v = v.length() < 1e-6 ? orthogonalTo(e) : unit(v);
  // The arc's angle theta: its circle has the radius d / (2 sin(theta / 2)),
  // on which the chords must subtend theta together.
  auto radiusOf = [&](double theta) { return d / (2.0 * std::sin(theta / 2.0)); };
  auto excess = [&](double theta) {
    const double r = radiusOf(theta);
    double sum = 0.0;
    for (double c : chords) sum += 2.0 * std::asin(std::min(1.0, c / (2.0 * r)));
    return sum - theta;
  };
  double lo = 1e-6, hi = 2.0 * kPi - 1e-6;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (excess(mid) > 0.0 ? lo : hi) = mid;
  }
  const double theta = 0.5 * (lo + hi), r = radiusOf(theta);
  const Point3D centre = (a + b) / 2.0 - v * (r * std::cos(theta / 2.0));
  const Point3D ua = unit(a - centre);
  const Point3D normal = unit(e.cross(v));
  // Of the two senses of turning from a, the one that reaches b.
  Point3D w = normal.cross(ua);
  if ((centre + ua * (r * std::cos(theta)) + w * (r * std::sin(theta))).distance(b) >
      (centre + ua * (r * std::cos(theta)) - w * (r * std::sin(theta))).distance(b))
    w = w * -1.0;
  std::vector<double> angles;
  double sum = 0.0;
  for (double c : chords) {
    angles.push_back(2.0 * std::asin(std::min(1.0, c / (2.0 * r))));
    sum += angles.back();
  }
  double phi = 0.0;
  for (size_t k = 0; k + 1 < chords.size(); ++k) {
    phi += angles[k] * theta / sum;
    points.push_back(centre + ua * (r * std::cos(phi)) + w * (r * std::sin(phi)));
  }
  return points;
}

class Builder {
 public:
  Builder(const SecondaryStructure& structure, const BuildTemplates& templates)
      : ss_(structure), aform_(templates.aform), loops_(templates.loops) {}

  StructureModel build() {
    check();
    std::string failure;
    // Each layout with its stems stacked, then, should the clash relief fail,
    // without (a relief that fails costs more than any layout, so a stack
    // that clashes is given up before the next layout is tried).
    for (int attempt = 0; attempt < 2 * (int)std::size(kLayouts); ++attempt) {
      layout_ = kLayouts[(size_t)attempt / 2];
      stackStems_ = attempt % 2 == 0;
      beads_.assign((size_t)n_, NucleotideBeads());
      baseFromFrame_.assign((size_t)n_, 0);
      hinges_.clear();
      pending_.clear();
      layoutOuterLoop();
      for (size_t q = 0; q < pending_.size(); ++q) {
        const PendingLoop loop = pending_[q];
        layoutLoop(loop.i, loop.frame);
      }
      for (int p = 0; p < n_; ++p)
        if (baseFromFrame_[(size_t)p]) placeBaseFromLocalFrame(p);
      for (int p = 0; p < n_; ++p)
        for (const Point3D& x : beads_[(size_t)p])
          if (!std::isfinite(x.x) || !std::isfinite(x.y) || !std::isfinite(x.z))
            fatal("the start model's %s has no finite position (a fault of the builder)\n",
                  describe(p).c_str());
      if (relieveClashes(&failure)) {
        centre();
        return toModel();
      }
    }
    fatal("%s", failure.c_str());
  }

 private:
  // A part that can turn about the line through two beads that stay: every
  // bead of nucleotides first..last, or the beads listed.
  struct Hinge {
    int first, last;
    int axisA, axisB;         // bead indices (5 per nucleotide)
    std::vector<int> listed;  // when not empty, the beads that move

    int size() const { return listed.empty() ? N_BEADS * (last - first + 1) : (int)listed.size(); }
    bool moves(int bead) const {
      if (!listed.empty()) return std::find(listed.begin(), listed.end(), bead) != listed.end();
      return bead / N_BEADS >= first && bead / N_BEADS <= last;
    }
    template <class Visit>
    void forEachBead(Visit visit) const {
      if (!listed.empty())
        for (int bead : listed) visit(bead);
      else
        for (int bead = N_BEADS * first; bead < N_BEADS * (last + 1); ++bead) visit(bead);
    }
  };
  struct PendingLoop {
    int i;  // the closing pair's 5' nucleotide
    Frame frame;
  };

  const SecondaryStructure& ss_;
  const AFormTemplate& aform_;
  const LoopTemplate& loops_;
  int n_ = 0;
  Layout layout_ = kLayouts[0];
  bool stackStems_ = true;  // stems of multi-branch loops stack coaxially where they can
  std::vector<int> type_, chain_, residue_, partner_;
  std::vector<char> chainStart_;  // the first nucleotide of its chain
  std::vector<NucleotideBeads> beads_;
  std::vector<char> baseFromFrame_;  // its base still to be placed in its local frame
  std::vector<Hinge> hinges_;
  std::vector<PendingLoop> pending_;  // pairs placed whose loop is not yet laid out

  Point3D& bead(int p, int b) { return beads_[(size_t)p][(size_t)b]; }
  Point3D& beadAt(int index) { return bead(index / N_BEADS, index % N_BEADS); }
  static int beadIndex(int p, int b) { return N_BEADS * p + b; }
  bool bondedToNext(int p) const { return p + 1 < n_ && !chainStart_[(size_t)p + 1]; }
  const std::string& chainId(int p) const { return ss_.chains[(size_t)chain_[(size_t)p]].id; }
  int partner(int p) const { return partner_[(size_t)p]; }
  // The next nucleotide of p's loop: past the stem that p opens, if any.
  int afterStem(int p) const { return partner(p) > p ? partner(p) + 1 : p + 1; }

  std::string describe(int p) const {
    return "residue " + std::to_string(residue_[(size_t)p]) + " of chain " + chainId(p);
  }

  void check() {
    for (size_t c = 0; c < ss_.chains.size(); ++c) {
      const ChainSequence& chain = ss_.chains[c];
      if (chain.id.empty()) fatal("chain %zu has no identifier\n", c + 1);
      for (size_t d = 0; d < c; ++d)
        if (ss_.chains[d].id == chain.id) fatal("two chains are named %s\n", chain.id.c_str());
      if (chain.sequence.size() < 3)
        fatal("chain %s has %zu nucleotides; every chain needs at least 3 nucleotides\n", chain.id.c_str(),
              chain.sequence.size());
      for (size_t k = 0; k < chain.sequence.size(); ++k) {
        const int type = buildBaseType(chain.sequence[k]);
        if (type < 0)
          fatal("unexpected letter %s at residue %zu of chain %s; RNA sequences use A, C, G and U\n",
                shownCharacter(chain.sequence[k]).c_str(), k + 1, chain.id.c_str());
        type_.push_back(type);
        chain_.push_back((int)c);
        residue_.push_back((int)k + 1);
        chainStart_.push_back(k == 0);
      }
    }
    n_ = (int)type_.size();
    if (n_ == 0) fatal("no nucleotides to build\n");
    partner_.assign((size_t)n_, -1);
    for (const BasePair& pair : ss_.pairs) {
      if (pair.first < 0 || pair.second >= n_ || pair.first >= pair.second)
        fatal("base pair %d-%d does not join two of the %d nucleotides (0-based positions, first < second)\n",
              pair.first, pair.second, n_);
      if (pair.bracket != '(') continue;
      for (int p : {pair.first, pair.second})
        if (partner(p) >= 0) fatal("%s is in two base pairs\n", describe(p).c_str());
      partner_[(size_t)pair.first] = pair.second;
      partner_[(size_t)pair.second] = pair.first;
      const int a = type_[(size_t)pair.first], b = type_[(size_t)pair.second];
      if (!canPair(a, b))
        fatal("%s and %s cannot pair (%c-%c); canonical and G-U pairs only\n", describe(pair.first).c_str(),
              describe(pair.second).c_str(), kBaseLetters[a], kBaseLetters[b]);
    }
    std::vector<int> open;
    for (int p = 0; p < n_; ++p) {
      const int q = partner(p);
      if (q > p) {
        open.push_back(p);
      } else if (q >= 0) {
        if (open.back() != q)
          fatal(
              "the base pairs of %s and %s cross those of %s; write one of them with a pseudoknot bracket "
              "([], {} or <>)\n",
              describe(q).c_str(), describe(p).c_str(), describe(open.back()).c_str());
        open.pop_back();
        bool inner = false;
        for (int k = q + 1; k < p && !inner; ++k) inner = partner(k) >= 0;
        const bool oneChain = chain_[(size_t)q] == chain_[(size_t)p];
        if (!inner && oneChain && p - q - 1 < 3)
          fatal("the hairpin loop closed by %s and %s has %d nucleotide%s; a hairpin loop needs at least 3\n",
                describe(q).c_str(), describe(p).c_str(), p - q - 1, p - q - 1 == 1 ? "" : "s");
      }
    }
  }

  // Bead positions of a template pair frame.
  Point3D sideBead(const Frame& f, int side, int p, int b) const {
    return f.toGlobal(aform_.sideBeads[side][type_[(size_t)p]][b]);
  }
  void placeOnSide(int p, const Frame& f, int side) {
    for (int b = 0; b < N_BEADS; ++b) bead(p, b) = sideBead(f, side, p, b);
  }
  // Places the pair that p opens in frame f; its loop comes later.
  void placePair(int p, const Frame& f) {
    placeOnSide(p, f, 0);
    placeOnSide(partner(p), f, 1);
    pending_.push_back({p, f});
  }
  void addStemHinge(int k) {
    hinges_.push_back({k, partner(k), beadIndex(k, BEAD_P), beadIndex(partner(k), BEAD_C4), {}});
  }
  void addHinge(int first, int last, int axisA, int axisB) {
    hinges_.push_back({first, last, axisA, axisB, {}});
  }

  // Hinges of a run of unpaired nucleotides first..last of one chain: the
  // whole run about its two bonds to the rest and, between them, every
  // stretch of one to three backbone beads about the two beads around it
  // (with the bases on the C4' that move); or, at a chain end, each tail
  // about each of its bonds; and each base about its nucleotide's bonds.
  void addRunHinges(int first, int last) {
    if (first > last) return;
    const bool left = !chainStart_[(size_t)first], right = bondedToNext(last);
    if (left && right) {
      addHinge(first, last, beadIndex(first - 1, BEAD_C4), beadIndex(last + 1, BEAD_P));
      std::vector<int> path = {beadIndex(first - 1, BEAD_C4)};
      for (int p = first; p <= last; ++p) {
        path.push_back(beadIndex(p, BEAD_P));
        path.push_back(beadIndex(p, BEAD_C4));
      }
      path.push_back(beadIndex(last + 1, BEAD_P));
      const int m = (int)path.size();
      for (int u = 0; u < m; ++u)
        for (int w = u + 2; w <= std::min(u + 4, m - 1); ++w) {
          if (u == 0 && w == m - 1) continue;
          Hinge h{0, -1, path[(size_t)u], path[(size_t)w], {}};
          for (int k = u + 1; k < w; ++k) {
            h.listed.push_back(path[(size_t)k]);
            if (path[(size_t)k] % N_BEADS == BEAD_C4)
              for (int b = BEAD_N; b < N_BEADS; ++b) h.listed.push_back(path[(size_t)k] - BEAD_C4 + b);
          }
          hinges_.push_back(h);
        }
    } else if (right) {
      for (int p = first; p <= last; ++p) addHinge(first, p, beadIndex(p + 1, BEAD_P), beadIndex(p, BEAD_C4));
    } else {
      for (int p = left ? first : first + 1; p <= last; ++p)
        addHinge(p, last, beadIndex(p - 1, BEAD_C4), beadIndex(p, BEAD_P));
    }
    for (int p = first; p <= last; ++p) {
      const std::vector<int> base = {beadIndex(p, BEAD_N), beadIndex(p, BEAD_C2), beadIndex(p, BEAD_C4C6)};
      hinges_.push_back({0, -1, beadIndex(p, BEAD_C4), beadIndex(p, BEAD_P), base});
      if (bondedToNext(p)) hinges_.push_back({0, -1, beadIndex(p, BEAD_C4), beadIndex(p + 1, BEAD_P), base});
    }
  }
  // Hinges of the unpaired nucleotides among first..last, run by run.
  void addRunsHinges(int first, int last) {
    int start = first;
    for (int p = first; p <= last + 1; ++p) {
      const bool ends = p > last || partner(p) >= 0 || (p > start && chainStart_[(size_t)p]);
      if (!ends) continue;
      addRunHinges(start, p - 1);
      if (p <= last && partner(p) >= 0) {
        p = partner(p);
        start = p + 1;
      } else {
        start = p;
      }
    }
  }

  // Unpaired strands continuing a helix: nucleotides ps in order, each one
  // A-form step further from frame f on side, one more step across a chain
  // break (breakBefore(k): a break between ps[k] and the one before it).
  template <class BreakBefore>
  void continueHelix(const std::vector<int>& ps, const Frame& f, int side, int direction,
                     BreakBefore breakBefore) {
    Frame g = f;
    for (size_t k = 0; k < ps.size(); ++k) {
      g = stepFrame(g, aform_, direction * (breakBefore(k) ? 2 : 1));
      placeOnSide(ps[k], g, side);
    }
  }

  void layoutOuterLoop() {
    std::vector<int> stems;
    for (int p = 0; p < n_; p = afterStem(p))
      if (partner(p) > p) stems.push_back(p);
    const Frame origin;
    if (stems.empty()) {
      // No pair: every chain one single-stranded A-form helix after the other.
      std::vector<int> all;
      for (int p = 0; p < n_; ++p) all.push_back(p);
      continueHelix(all, origin, 0, 1, [&](size_t e) { return e > 0 && chainStart_[(size_t)all[e]] != 0; });
      addRunsHinges(0, n_ - 1);
    } else if (stems.size() == 1) {
      // One stem: the ends beyond it continue its helix.
      const int k = stems[0], l = partner(k);
      placePair(k, origin);
      std::vector<int> before, after;
      for (int p = k - 1; p >= 0; --p) before.push_back(p);
      for (int p = l + 1; p < n_; ++p) after.push_back(p);
      continueHelix(before, origin, 0, -1, [&](size_t e) { return chainStart_[(size_t)before[e] + 1] != 0; });
      continueHelix(after, origin, 1, -1, [&](size_t e) { return chainStart_[(size_t)after[e]] != 0; });
      addRunsHinges(0, k - 1);
      addRunsHinges(l + 1, n_ - 1);
    } else {
      layoutPlainRing(-1, origin);
    }
  }

  void layoutLoop(int i, const Frame& f) {
    const int j = partner(i);
    std::vector<int> stems;
    int breaks = chainStart_[(size_t)j] ? 1 : 0;
    for (int p = i + 1; p < j; p = afterStem(p)) {
      if (chainStart_[(size_t)p]) ++breaks;
      if (partner(p) > p) stems.push_back(p);
    }
    if (stems.empty() && breaks == 0)
      layoutHairpin(i, f);
    else if (stems.empty())
      layoutOpenEnds(i, f);
    else if (stems.size() == 1 && breaks == 0)
      layoutTwoWay(i, f, stems[0]);
    else
      layoutJunction(i, f, stems, breaks);
  }

  // A multi-branch loop. A branch stem that follows the closing stem with no
  // nucleotide between them on one strand stacks on it, one A-form step
  // beyond the closing pair, as if the helix went on across a nick (flush
  // helices of junctions stack coaxially, as the acceptor and T arms of a
  // tRNA do); the 3' one when both are flush. The rest of the loop lies on a
  // ring from the nick's one side to its other.
  void layoutJunction(int i, const Frame& f, const std::vector<int>& stems, int breaks) {
    const int j = partner(i);
    // The stack is kept when the rest of the loop closes a circle around it
    // (not when, say, the loop is only its stems' ends, too short to reach
    // round another stem's width).
    auto stack = [&](int stem, int open, int close) {
      placePair(stem, stepFrame(f, aform_, 1));
      addStemHinge(stem);
      if (layoutRing(open, close, f, true)) return true;
      pending_.pop_back();
      hinges_.pop_back();
      return false;
    };
    if (breaks == 0 && stackStems_) {
      const int last = stems.back(), first = stems.front();
      if (partner(last) == j - 1 && stack(last, i, last)) return;
      if (first == i + 1 && stack(first, partner(first), j)) return;
    }
    layoutPlainRing(i, f);
  }

  // The loop closed by i (i < 0: the outer loop) on one circle with all its stems.
  void layoutPlainRing(int i, const Frame& f) {
    if (!layoutRing(i, i < 0 ? -1 : partner(i), f, false))
      fatal("cannot lay out the loop %s%s: its parts do not close a circle\n",
            i < 0 ? "outside every stem" : "closed by ", i < 0 ? "" : describe(i).c_str());
  }

  void layoutHairpin(int i, const Frame& f) {
    const int j = partner(i), length = j - i - 1;
    const HairpinFragment* fragment = loops_.hairpin(length);
    if (fragment) {
      for (int q = 0; q < length; ++q) {
        const int p = i + 1 + q;
        for (int b = 0; b < N_BEADS; ++b) bead(p, b) = f.toGlobal(fragment->beads[(size_t)q][(size_t)b]);
        if (isPurine(type_[(size_t)p]) != isPurine(buildBaseType(fragment->sequence[(size_t)q])))
          swapBaseClass(p);
      }
      // The fragment's ends meet the template's closing pair within an
      // ångström or so: the bonds to it get the mean length, by shifts that
      // fade linearly along the loop's backbone.
      const Point3D first = bead(i + 1, BEAD_P), last = bead(j - 1, BEAD_C4);
      const Point3D c4 = bead(i, BEAD_C4), p = bead(j, BEAD_P);
      const Point3D shiftFirst = c4 + unit(first - c4) * loops_.bondCP - first;
      const Point3D shiftLast = p + unit(last - p) * loops_.bondCP - last;
      const double span = 2.0 * length - 1.0;
      for (int q = 0; q < length; ++q) {
        const int nt = i + 1 + q;
        for (int b = 0; b < N_BEADS; ++b) {
          const double w = (2 * q + (b == BEAD_P ? 0 : 1)) / span;
          bead(nt, b) = bead(nt, b) + shiftFirst * (1.0 - w) + shiftLast * w;
        }
      }
      regulariseBonds(i, j);
    } else {
      // Beyond the closing pair along the stack.
      layoutArc(i, j, f.rotate(aform_.axisDirection));
    }
    addRunHinges(i + 1, j - 1);
  }

  // Brings every bond from C4'(a) to P(b) through the nucleotides between
  // them to its mean length, a and b staying: each pass sets each bond in
  // turn by moving its ends apart or together (only the inner one next to a
  // or b), every base moving with its C4'.
  void regulariseBonds(int a, int b) {
    std::vector<int> path = {beadIndex(a, BEAD_C4)};
    for (int p = a + 1; p < b; ++p) {
      path.push_back(beadIndex(p, BEAD_P));
      path.push_back(beadIndex(p, BEAD_C4));
    }
    path.push_back(beadIndex(b, BEAD_P));
    auto move = [&](int index, const Point3D& by) {
      beadAt(index) = beadAt(index) + by;
      if (index % N_BEADS == BEAD_C4)
        for (int k = BEAD_N; k < N_BEADS; ++k) beadAt(index - BEAD_C4 + k) = beadAt(index - BEAD_C4 + k) + by;
    };
    const size_t last = path.size() - 1;
    for (int pass = 0; pass < 100; ++pass) {
      double worst = 0.0;
      for (size_t k = 0; k < last; ++k) {
        const Point3D d = beadAt(path[k + 1]) - beadAt(path[k]);
        const double target = path[k] % N_BEADS == BEAD_P ? loops_.bondPC : loops_.bondCP;
        const double error = d.length() - target;
        worst = std::max(worst, std::fabs(error));
        const Point3D along = d * (error / d.length());
        if (k == 0)
          move(path[k + 1], along * -1.0);
        else if (k + 1 == last)
          move(path[k], along);
        else {
          move(path[k], along * 0.5);
          move(path[k + 1], along * -0.5);
        }
      }
      if (worst < 1e-3) break;
    }
  }

  // Replaces the base beads of p, which have the other class's shape
  // (purine or pyrimidine), by its own base's: the glycosidic N stays, the
  // base keeps its plane and its direction from that N.
  void swapBaseClass(int p) {
    // A base's own axes: from N towards the middle of C2 and C4/C6, in its
    // plane towards C2, and the plane's normal.
    auto axes = [](const Point3D& n, const Point3D& c2, const Point3D& c4c6, Point3D* e) {
      e[0] = unit((c2 + c4c6) / 2.0 - n);
      e[2] = unit((c2 - n).cross(c4c6 - n));
      e[1] = e[2].cross(e[0]);
    };
    const Point3D* own = aform_.localBase[type_[(size_t)p]];
    Point3D from[3], to[3];
    axes(own[0], own[1], own[2], from);
    axes(bead(p, BEAD_N), bead(p, BEAD_C2), bead(p, BEAD_C4C6), to);
    for (int b = 1; b < 3; ++b) {
      const Point3D d = own[b] - own[0];
      bead(p, BEAD_N + b) =
          bead(p, BEAD_N) + to[0] * d.dot(from[0]) + to[1] * d.dot(from[1]) + to[2] * d.dot(from[2]);
    }
  }

  // The backbone of the unpaired nucleotides after a and before b (a bonded
  // to a + 1, b to b - 1) on an arc from C4'(a) to P(b) bulging towards up.
  void layoutArc(int a, int b, const Point3D& up) {
    std::vector<double> chords;
    for (int p = a + 1; p < b; ++p) {
      chords.push_back(loops_.bondCP);
      chords.push_back(loops_.bondPC);
    }
    chords.push_back(loops_.bondCP);
    std::vector<Point3D> points = arcPoints(bead(a, BEAD_C4), bead(b, BEAD_P), up, chords);
    for (int p = a + 1; p < b; ++p) {
      bead(p, BEAD_P) = points[(size_t)(2 * (p - a - 1))];
      bead(p, BEAD_C4) = points[(size_t)(2 * (p - a - 1) + 1)];
      baseFromFrame_[(size_t)p] = 1;
    }
  }

  // A loop closed by a pair that holds chain ends and no stem: the strands
  // continue the helix, the 5' one on side 0 up to the last chain break,
  // the 3' one on side 1.
  void layoutOpenEnds(int i, const Frame& f) {
    const int j = partner(i);
    int lastBreak = j;
    while (!chainStart_[(size_t)lastBreak]) --lastBreak;
    std::vector<int> fivePrime, threePrime;
    for (int p = i + 1; p < lastBreak; ++p) fivePrime.push_back(p);
    for (int p = j - 1; p >= lastBreak; --p) threePrime.push_back(p);
    continueHelix(fivePrime, f, 0, 1, [&](size_t e) { return chainStart_[(size_t)fivePrime[e]] != 0; });
    continueHelix(threePrime, f, 1, 1, [&](size_t e) { return chainStart_[(size_t)threePrime[e] + 1] != 0; });
    addRunsHinges(i + 1, j - 1);
  }

  // The distance an unpaired side spans: from C4'(a) on side sideFrom of
  // frame from to P(b) on side sideTo of frame to.
  double sideClosure(const Frame& from, int sideFrom, int a, const Frame& to, int sideTo, int b) const {
    return sideBead(from, sideFrom, a, BEAD_C4).distance(sideBead(to, sideTo, b, BEAD_P));
  }

  // A bulge or internal loop: the inner pair k stacks s A-form steps beyond
  // the closing pair, s as large as the longer side needs and the shorter
  // side can span; a side of s - 1 nucleotides sits at helical positions,
  // another on an arc away from the helix axis.
  void layoutTwoWay(int i, const Frame& f, int k) {
    const int j = partner(i), l = partner(k);
    const int a = k - i - 1, b = j - l - 1;
    int s = std::max(a, b) + 1;
    for (; s > 1; --s) {
      const Frame g = stepFrame(f, aform_, s);
      auto spans = [&](int count, double distance) {
        return count == s - 1 ||
               (count > 0 && distance < 0.9 * (count * (loops_.bondPC + loops_.bondCP) + loops_.bondCP));
      };
      if (spans(a, sideClosure(f, 0, i, g, 0, k)) && spans(b, sideClosure(g, 1, l, f, 1, j))) break;
    }
    const Frame g = stepFrame(f, aform_, s);
    placePair(k, g);
    auto awayFromAxis = [&](const Point3D& x, const Point3D& y) { return offAxis(f, (x + y) / 2.0); };
    if (a == s - 1) {
      for (int q = 1; q <= a; ++q) placeOnSide(i + q, stepFrame(f, aform_, q), 0);
    } else {
      layoutArc(i, k, awayFromAxis(bead(i, BEAD_C4), bead(k, BEAD_P)));
    }
    if (b == s - 1) {
      for (int q = 1; q <= b; ++q) placeOnSide(j - q, stepFrame(f, aform_, q), 1);
    } else {
      layoutArc(l, j, awayFromAxis(bead(l, BEAD_C4), bead(j, BEAD_P)));
    }
    if (a > 0 || b > 0) addStemHinge(k);
    addRunHinges(i + 1, k - 1);
    addRunHinges(l + 1, j - 1);
  }

  // The way from the helix axis of the stack of frame f to x.
  Point3D offAxis(const Frame& f, const Point3D& x) const {
    const Point3D axisPoint = f.toGlobal(aform_.axisPoint), axis = f.rotate(aform_.axisDirection);
    return x - (axisPoint + axis * (x - axisPoint).dot(axis));
  }

  // Of the stems of a loop that ends at end, the one that stacks on the 3'
  // end of stem p: a stem that follows p's 3' strand at once or after one
  // unpaired nucleotide, on the same chain; -1 when none does or stacks
  // are not wanted.
  int stackedAfter(int p, int end) const {
    if (!stackStems_) return -1;
    int q = partner(p) + 1;
    if (q < end && partner(q) < 0 && !chainStart_[(size_t)q]) ++q;
    if (q >= end || chainStart_[(size_t)q] || partner(q) < q) return -1;
    return q;
  }
  // The frame of the pair of a stem stacked on the 3' end of the stem whose
  // pair lies in g: the helix goes on one step beyond g's pair, turned so that
  // the stacked stem's 5' strand continues the first's 3' strand.
  Frame stackedFrame(const Frame& g) const { return flipped(stepFrame(g, aform_, -1)); }
  // The anchors of stem p (with the stem next stacked on it, next >= 0) in
  // the frame of p's pair: P(p), and C4' of the last stem's 3' nucleotide.
  Point3D anchorP(int p) const { return aform_.sideBeads[0][type_[(size_t)p]][BEAD_P]; }
  Point3D anchorC4(int p, int next) const {
    if (next < 0) return aform_.sideBeads[1][type_[(size_t)partner(p)]][BEAD_C4];
    return stackedFrame(Frame()).toGlobal(aform_.sideBeads[1][type_[(size_t)partner(next)]][BEAD_C4]);
  }

  // The frame of a pair whose local points la and lb lie at a and b, its
  // stack turned towards direction.
  Frame frameFromAnchors(const Point3D& la, const Point3D& lb, const Point3D& a, const Point3D& b,
                         const Point3D& direction) const {
    const Point3D e1 = unit(lb - la);
    const Point3D e2 = unit(aform_.axisDirection - e1 * aform_.axisDirection.dot(e1));
    const Point3D e3 = e1.cross(e2);
    const Point3D g1 = unit(b - a);
    Point3D g2 = direction - g1 * direction.dot(g1);
    g2 = g2.length() < 1e-6 ? orthogonalTo(g1) : unit(g2);
    const Point3D g3 = g1.cross(g2);
    // The rotation that takes e1, e2, e3 to g1, g2, g3, applied to the unit axes.
    auto turn = [&](const Point3D& v) { return g1 * e1.dot(v) + g2 * e2.dot(v) + g3 * e3.dot(v); };
    Frame frame;
    frame.axis[0] = turn(Point3D(1, 0, 0));
    frame.axis[1] = turn(Point3D(0, 1, 0));
    frame.axis[2] = turn(Point3D(0, 0, 1));
    frame.origin = a - frame.rotate(la);
    return frame;
  }

  // The backbone beads of a loop and the two anchors of each of its stems on
  // one circle, chain breaks as gaps of kBreakGap: the loop from C4'(open) to
  // P(close), both placed, beside the closing pair's frame f (open < 0: the
  // outer loop with several stems, free). The closing stem points away on one
  // side of the circle's plane, the branches spread on the other; with a
  // coaxial stack (open and close the two sides of its nick) the stack takes
  // the closing stem's side, so that the branches leave its axis sideways.
  // False, with nothing placed, when the parts cannot close a circle.
  bool layoutRing(int open, int close, const Frame& f, bool coaxial) {
    const int i = open;
    struct Vertex {
      int p, b;
    };
    std::vector<Vertex> vertices;
    std::vector<double> chords;  // chords[k] joins vertices k and k + 1 (the last: back to the first)
    std::vector<bool> bonded;    // per chord: a bond (not a chain break or a stem)
    std::vector<int> stemAt;     // per vertex: the stem it opens, or -1
    std::vector<int> stackedAt;  // per vertex: the stem stacked on the one it opens, or -1
    const int begin = i < 0 ? 0 : i + 1, end = i < 0 ? n_ : close;
    auto add = [&](int p, int b, double chordBefore, bool bondBefore, int stem, int stacked) {
      if (!vertices.empty()) {
        chords.push_back(chordBefore);
        bonded.push_back(bondBefore);
      }
      vertices.push_back({p, b});
      stemAt.push_back(stem);
      stackedAt.push_back(stacked);
    };
    // The ring with stacked stems, or without them when it cannot close with them.
    std::vector<double> angles;
    double radius = 0.0;
    for (int withStacks = 1; withStacks >= 0 && radius <= 0.0; --withStacks) {
      vertices.clear();
      chords.clear();
      bonded.clear();
      stemAt.clear();
      stackedAt.clear();
      if (i >= 0) add(i, BEAD_C4, 0.0, false, -1, -1);
      for (int p = begin; p < end;) {
        const bool bond = !chainStart_[(size_t)p];
        const double gap = bond ? loops_.bondCP : kBreakGap;
        if (partner(p) > p) {
          const int next = withStacks ? stackedAfter(p, end) : -1;
          const int last = next >= 0 ? partner(next) : partner(p);
          add(p, BEAD_P, gap, bond, p, next);
          add(last, BEAD_C4, anchorP(p).distance(anchorC4(p, next)), false, -1, -1);
          p = last + 1;
        } else {
          add(p, BEAD_P, gap, bond, -1, -1);
          add(p, BEAD_C4, loops_.bondPC, true, -1, -1);
          ++p;
        }
      }
      if (i >= 0) {
        const int j = close;
        const bool bond = !chainStart_[(size_t)j];
        add(j, BEAD_P, bond ? loops_.bondCP : kBreakGap, bond, -1, -1);
        chords.push_back(bead(j, BEAD_P).distance(bead(i, BEAD_C4)));
      } else {
        chords.push_back(kBreakGap);
      }
      bonded.push_back(false);  // across the closing stem, or between the chains' ends
      radius = solveRing(chords, &angles);
    }
    if (radius <= 0.0) return false;
    const size_t m = vertices.size();
    // The circle: centre, plane axes e1, e2 and normal; vertex k at angle at[k].
    Point3D centre, e1(1, 0, 0), e2(0, 1, 0), normal(0, 0, 1);
    std::vector<double> at(m);
    auto onCircle = [&](double phi) { return centre + (e1 * std::cos(phi) + e2 * std::sin(phi)) * radius; };
    auto placeCircle = [&](double tilt) {
      double theta = 0.0;
      if (i >= 0) {
        // The closing chord P(close) -> C4'(open) is fixed; the circle's
        // plane turns about it until the closing stem points away from the
        // loop at tilt from the axis (a coaxial stack: lies on the side of
        // the chord towards the helix axis).
        const Point3D a = bead(close, BEAD_P), b = bead(i, BEAD_C4);
        const Point3D t = unit(b - a);
        Point3D away = f.rotate(aform_.axisDirection) * -1.0;
        if (coaxial) away = offAxis(f, (a + b) / 2.0) * -1.0;
        Point3D u1 = away - t * away.dot(t);
        u1 = u1.length() < 1e-6 ? orthogonalTo(t) : unit(u1);
        const Point3D q = u1.cross(t);
        const Point3D rho = u1 * std::sin(tilt) + q * std::cos(tilt);
        normal = rho.cross(t);
        e1 = rho;
        e2 = t;
        centre = (a + b) / 2.0 - rho * (radius * std::cos(angles.back() / 2.0));
        theta = angles.back() / 2.0;
      }
      for (size_t k = 0; k < m; ++k) {
        at[k] = theta;
        theta += angles[k];
      }
    };
    placeCircle(0.0);
    if (i >= 0) {
      // The tilt that gives the closing stem's two bonds into the loop their
      // mean angles (P(open)-C4'(open)-P(open+1), C4'(close-1)-P(close)-C4'(close)).
      const int j = close;
      const bool bondOut = bonded[0], bondIn = bonded[m - 2];
      placeCircle(chooseTilt(layout_.closingTilt, 0.0, 90.0, [&](double tilt) {
        placeCircle(tilt);
        double worst = 0.0;
        if (bondOut)
          worst = std::max(worst, std::fabs(angleAt(bead(i, BEAD_C4), bead(i, BEAD_P), onCircle(at[1])) -
                                            loops_.anglePCP));
        if (bondIn)
          worst = std::max(worst, std::fabs(angleAt(bead(j, BEAD_P), onCircle(at[m - 2]), bead(j, BEAD_C4)) -
                                            loops_.angleCPC));
        return worst;
      }));
    }
    for (size_t k = 0; k < m; ++k) {
      const Vertex& v = vertices[k];
      if (partner(v.p) >= 0) continue;
      bead(v.p, v.b) = onCircle(at[k]);
      baseFromFrame_[(size_t)v.p] = 1;
    }
    for (size_t k = 0; k + 1 < m; ++k) {
      const int stem = stemAt[k];
      if (stem < 0) continue;
      // The stem spreads away from the axis at the tilt that gives its two
      // bonds to the loop their mean angles.
      const double mid = at[k] + angles[k] / 2.0;
      const Point3D outwards = e1 * std::cos(mid) + e2 * std::sin(mid);
      const Point3D a = onCircle(at[k]), b = onCircle(at[k + 1]);
      const bool bondIn = k > 0 && bonded[k - 1], bondOut = bonded[k + 1];
      const Point3D before = onCircle(at[k - (k > 0 ? 1 : 0)]), after = onCircle(at[(k + 2) % m]);
      const int next = stackedAt[k], last = next >= 0 ? partner(next) : partner(stem);
      auto frameAt = [&](double tilt) {
        return frameFromAnchors(anchorP(stem), anchorC4(stem, next), a, b,
                                normal * std::cos(tilt) + outwards * std::sin(tilt));
      };
      // The frame of the last stem's pair (the second's when two stack).
      auto lastFrame = [&](const Frame& g) { return next >= 0 ? stackedFrame(g) : g; };
      const double tilt =
          chooseTilt(next >= 0 ? kStackTilt : layout_.branchTilt, 10.0, 170.0, [&](double candidate) {
            const Frame g = frameAt(candidate);
            double worst = 0.0;
            if (bondIn)
              worst = std::max(
                  worst, std::fabs(angleAt(a, before, sideBead(g, 0, stem, BEAD_C4)) - loops_.angleCPC));
            if (bondOut)
              worst = std::max(worst, std::fabs(angleAt(b, sideBead(lastFrame(g), 1, last, BEAD_P), after) -
                                                loops_.anglePCP));
            return worst;
          });
      const Frame g = frameAt(tilt);
      placePair(stem, g);
      addStemHinge(stem);
      if (next >= 0) {
        const Frame h = stackedFrame(g);
        placePair(next, h);
        addStemHinge(next);
        // A nucleotide between the two bulges out of the stack.
        if (next > partner(stem) + 1)
          layoutArc(partner(stem), next,
                    offAxis(g, (bead(partner(stem), BEAD_C4) + bead(next, BEAD_P)) / 2.0));
      }
    }
    addRunsHinges(begin, end - 1);
    return true;
  }

  // Of the tilts from lo to hi degrees (every 5), the one nearest to
  // preferred whose worst bond angle (worst(tilt) for the tilt in radians,
  // degrees) is within the layout's tolerance of its mean, or else the one
  // with the least worst; radians.
  template <class Worst>
  double chooseTilt(double preferred, double lo, double hi, Worst worst) const {
    preferred *= kPi / 180.0;
    double best = preferred, bestWorst = 0.0, bestOff = 0.0;
    bool found = false, fits = false;
    for (double degrees = lo; degrees <= hi + 1e-9; degrees += 5.0) {
      const double tilt = degrees * kPi / 180.0, w = worst(tilt), off = std::fabs(tilt - preferred);
      const bool ok = w <= layout_.angleTolerance;
      if (!found || (ok && (!fits || off < bestOff)) || (!ok && !fits && w < bestWorst)) {
        best = tilt;
        bestWorst = w;
        bestOff = off;
        fits = ok;
        found = true;
      }
    }
    return best;
  }

  void placeBaseFromLocalFrame(int p) {
    const Point3D pp = bead(p, BEAD_P), c4 = bead(p, BEAD_C4);
    Point3D nextP;
    if (bondedToNext(p))
      nextP = bead(p + 1, BEAD_P);
    else if (p > 0 && !chainStart_[(size_t)p])
      nextP = c4 + (pp - bead(p - 1, BEAD_C4));  // the last one: its bond in as its bond out
    else
      nextP = c4 + (c4 - pp);
    // As the simulator's nucleotide places its base.
    Nucleotide_Base3Atoms nucleotide, following;
    nucleotide.baseType = type_[(size_t)p];
    nucleotide.atomP.coords = pp;
    nucleotide.atomC4.coords = c4;
    following.atomP.coords = nextP;
    nucleotide.next = &following;
    nucleotide.calcVectors();
    nucleotide.nitrogenLocal = aform_.localBase[type_[(size_t)p]][0];
    nucleotide.C2Local = aform_.localBase[type_[(size_t)p]][1];
    nucleotide.C4C6Local = aform_.localBase[type_[(size_t)p]][2];
    nucleotide.calcGlobalBaseFromLocal();
    bead(p, BEAD_N) = nucleotide.atomNitrogen.coords;
    bead(p, BEAD_C2) = nucleotide.atomC2.coords;
    bead(p, BEAD_C4C6) = nucleotide.atomC4C6.coords;
  }

  static double reliefPenalty(double d) { return d < kReliefDistance ? sqr(kReliefDistance - d) : 0.0; }

  // Turns hinges, one at a time, while two beads of different nucleotides
  // are closer than kClearance: for the first clash that some turn of a
  // hinge between the two eases, the smallest turn of the smallest hinge
  // that parts the two beads and lowers the relief penalty (gentle turns of
  // any hinge before larger ones), or else the turn that lowers the penalty
  // most. When no turn eases any clash, the turn that parts the first
  // clash's two beads at the least cost, and that hinge rests for a few
  // turns. False, with the reason in failure, when the clashes stay.
  bool relieveClashes(std::string* failure) {
    const int count = N_BEADS * n_;
    NeighbourGrid grid;
    grid.allocate(count, kReliefDistance);
    for (int k = count - 1; k >= 0; --k) grid.insert(k, beadAt(k));
    std::vector<int> mark((size_t)count, 0);
    int stamp = 0;
    auto turned = [&](const Hinge& h, int item, double angle) {
      const Point3D a = beadAt(h.axisA);
      return a + rotateAbout(beadAt(item) - a, unit(beadAt(h.axisB) - a), angle);
    };
    // The change of the relief penalty when hinge h turns by angle (and the
    // turn itself when apply): its beads against all others.
    auto change = [&](const Hinge& h, double angle, bool apply) {
      ++stamp;
      h.forEachBead([&](int item) { mark[(size_t)item] = stamp; });
      double delta = 0.0;
      h.forEachBead([&](int item) {
        const Point3D before = beadAt(item), after = turned(h, item, angle);
        auto against = [&](const Point3D& x, double sign) {
          grid.forEachNear(x, [&](int other, const Point3D& y) {
            if (mark[(size_t)other] != stamp && other / N_BEADS != item / N_BEADS)
              delta += sign * reliefPenalty(x.distance(y));
          });
        };
        against(before, -1.0);
        against(after, 1.0);
        if (apply) {
          beadAt(item) = after;
          grid.update(item, after);
        }
      });
      return delta;
    };
    // The hinges that part beads x and y, smallest first.
    auto hingesBetween = [&](int x, int y) {
      std::vector<size_t> list;
      for (size_t h = 0; h < hinges_.size(); ++h)
        if (hinges_[h].moves(x) != hinges_[h].moves(y)) list.push_back(h);
      std::stable_sort(list.begin(), list.end(),
                       [&](size_t u, size_t v) { return hinges_[u].size() < hinges_[v].size(); });
      return list;
    };
    const int maxMoves = 200 + 20 * n_, maxEscapes = 30, rest = 5;
    std::vector<int> restUntil(hinges_.size(), -1);
    std::vector<std::pair<int, int>> clashes;
    int moves = 0, escapes = 0;
    while (moves < maxMoves) {
      clashes.clear();
      for (int k = 0; k < count; ++k)
        grid.forEachNear(beadAt(k), [&](int other, const Point3D& y) {
          if (other > k && other / N_BEADS != k / N_BEADS && beadAt(k).distance(y) < kClearance)
            clashes.push_back({k, other});
        });
      if (clashes.empty()) return true;
      std::sort(clashes.begin(), clashes.end());
      bool eased = false;
      for (size_t c = 0; c < clashes.size() && !eased; ++c) {
        const int x = clashes[c].first, y = clashes[c].second;
        const std::vector<size_t> between = hingesBetween(x, y);
        double best = 0.0, bestAngle = 0.0;
        size_t bestHinge = hinges_.size();
        // The smallest hinge with a turn that parts x and y and lowers the
        // penalty, at the smallest such turn; turns up to kGentleTurn first.
        for (int pass = 0; pass < 2 && bestHinge == hinges_.size(); ++pass)
          for (size_t h = 0; h < between.size() && bestHinge == hinges_.size(); ++h) {
            if (restUntil[between[h]] > moves) continue;
            const Hinge& hinge = hinges_[between[h]];
            const bool movesX = hinge.moves(x);
            for (double degrees : kReliefAngles) {
              if ((std::fabs(degrees) <= kGentleTurn) != (pass == 0)) continue;
              const double angle = degrees * kPi / 180.0;
              if (turned(hinge, movesX ? x : y, angle).distance(beadAt(movesX ? y : x)) < kClearance)
                continue;
              const double d = change(hinge, angle, false);
              if (d < -1e-9) {
                best = d;
                bestAngle = angle;
                bestHinge = between[h];
                break;
              }
            }
          }
        // Else the turn of any of them that lowers the penalty most.
        if (bestHinge == hinges_.size())
          for (size_t h : between) {
            if (restUntil[h] > moves) continue;
            for (double degrees : kReliefAngles) {
              const double angle = degrees * kPi / 180.0, d = change(hinges_[h], angle, false);
              if (d < best - 1e-9) {
                best = d;
                bestAngle = angle;
                bestHinge = h;
              }
            }
          }
        if (bestHinge != hinges_.size()) {
          change(hinges_[bestHinge], bestAngle, true);
          eased = true;
          ++moves;
        }
      }
      if (eased) continue;
      if (escapes == maxEscapes) break;
      const int x = clashes[0].first, y = clashes[0].second;
      double best = 0.0, bestAngle = 0.0;
      size_t bestHinge = hinges_.size();
      for (size_t h : hingesBetween(x, y))
        for (double degrees : kReliefAngles) {
          const double angle = degrees * kPi / 180.0;
          const bool movesX = hinges_[h].moves(x);
          const Point3D moved = turned(hinges_[h], movesX ? x : y, angle);
          if (moved.distance(beadAt(movesX ? y : x)) < kReliefDistance) continue;
          const double d = change(hinges_[h], angle, false);
          if (bestHinge == hinges_.size() || d < best) {
            best = d;
            bestAngle = angle;
            bestHinge = h;
          }
        }
      if (bestHinge == hinges_.size()) break;
      change(hinges_[bestHinge], bestAngle, true);
      restUntil[bestHinge] = moves + rest;
      ++escapes;
      ++moves;
    }
    const int x = clashes[0].first, y = clashes[0].second;
    char text[400];
    snprintf(text, sizeof(text),
             "cannot build a start model without clashes: %s of %s and %s of %s stay %.2f A apart (%zu bead "
             "pairs closer than %.2f A)\n",
             beadName(x).c_str(), describe(x / N_BEADS).c_str(), beadName(y).c_str(),
             describe(y / N_BEADS).c_str(), beadAt(x).distance(beadAt(y)), clashes.size(), kClearance);
    *failure = text;
    return false;
  }

  // Moves the model so that the mean of its beads lies at the origin: its
  // coordinates stay as small as its extent allows, and a model fits the
  // columns of a PDB file (-999.999 to 9999.999) wherever its layout began.
  void centre() {
    Point3D sum;
    for (const NucleotideBeads& beads : beads_)
      for (const Point3D& x : beads) sum = sum + x;
    const Point3D mean = sum / (double)(N_BEADS * n_);
    for (NucleotideBeads& beads : beads_)
      for (Point3D& x : beads) x = x - mean;
  }

  std::string beadName(int index) const {
    const char* const* names = isPurine(type_[(size_t)index / N_BEADS]) ? kPurineBeads : kPyrimidineBeads;
    return names[index % N_BEADS];
  }

  StructureModel toModel() const {
    StructureModel out;
    out.remarks.push_back("coarse-grained RNA start model built from a secondary structure");
    int serial = 1;
    for (int p = 0; p < n_; ++p) {
      if (chainStart_[(size_t)p]) {
        out.chains.emplace_back();
        out.chains.back().id = chainId(p);
      }
      ModelResidue residue;
      residue.name = std::string(1, kBaseLetters[type_[(size_t)p]]);
      residue.number = residue_[(size_t)p];
      const bool purine = isPurine(type_[(size_t)p]);
      for (int b = 0; b < N_BEADS; ++b) {
        ModelAtom atom;
        atom.name = purine ? kPurineBeads[b] : kPyrimidineBeads[b];
        atom.position = beads_[(size_t)p][(size_t)b];
        atom.serial = serial++;
        atom.element = std::string(1, atom.name[0]);
        residue.atoms.push_back(atom);
      }
      out.chains.back().residues.push_back(std::move(residue));
    }
    return out;
  }
};

}  // namespace

StructureModel buildStartModel(const SecondaryStructure& structure, const BuildTemplates& templates) {
  return Builder(structure, templates).build();
}
