// Builds coarse-grained RNA models: stems as ideal A-form helices stacked with
// the template's step, unpaired ends continuing their strand's helix, and a
// hairpin loop on a circular arc with bonds of 3.9 Å.
#include "Builder.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Error.hpp"
#include "io/PdbWriter.hpp"
#include "state/Nucleotide_Base3Atoms.hpp"

namespace {

// The letters' order fixes the base type numbers used everywhere here (0 A, 1 C, 2 G, 3 U): in the
// model records, the template lines, the atom names and canPair.
const char kBaseLetters[] = "ACGU";
const double kLoopBond = 3.9;  // Å, P-C4' and C4'-P along a loop

int baseTypeOf(char c) {
  const char* p = strchr(kBaseLetters, c);
  // strchr also finds the string's terminating NUL, so the `c` test keeps '\0' from mapping to 4.
  // The match is case-sensitive, which is why buildModel uppercases first. For example, 'G' gives
  // 2 and 'T' gives -1.
  return (p && c) ? (int)(p - kBaseLetters) : -1;
}

// A frame: origin and three orthonormal axes (columns of the rotation).
struct Frame {
  Point3D origin;
  Point3D axis[3];
  Point3D toGlobal(const Point3D& local) const {
    return origin + axis[0] * local.x + axis[1] * local.y + axis[2] * local.z;
  }
  Point3D rotate(const Point3D& v) const { return axis[0] * v.x + axis[1] * v.y + axis[2] * v.z; }
};

// The frame one step further along the stack (forward) or one step back.
Frame stepFrame(const Frame& f, const AFormTemplate& t, bool forward) {
  Frame g;
  const Point3D* r = t.stepRotation;
  if (forward) {
    // Columns of the step rotation, rotated into f.
    for (int c = 0; c < 3; ++c) {
      Point3D col(c == 0   ? r[0].x
                  : c == 1 ? r[0].y
                           : r[0].z,
                  c == 0   ? r[1].x
                  : c == 1 ? r[1].y
                           : r[1].z,
                  c == 0   ? r[2].x
                  : c == 1 ? r[2].y
                           : r[2].z);
      g.axis[c] = f.rotate(col);
    }
    g.origin = f.origin + f.rotate(t.stepShift);
  } else {
    // Inverse step: rotation transposed (its rows become the columns).
    for (int c = 0; c < 3; ++c) g.axis[c] = f.rotate(r[c]);
    // Uses g rather than f, so g.origin + g.rotate(stepShift) equals f.origin, which inverts the
    // forward shift f.origin + f.rotate(stepShift).
    g.origin = f.origin - g.rotate(t.stepShift);
  }
  return g;
}

struct Pairing {
  std::vector<int> partner;  // -1 when unpaired; indices into the concatenated strands
};

// Ends the process through fatal with the tool's prefix and never returns, so callers need no
// error path after it.
[[noreturn]] void refuse(const std::string& message) { fatal("Quillonp_build: %s\n", message.c_str()); }

// Matches brackets with a stack, so every pair is recorded in both directions. Positions in
// messages are 1-based. For example, "((...))" gives partner[0] = 6 and partner[1] = 5, and -1 for
// positions 2 to 4.
Pairing parseDotBracket(const std::string& seq, const std::string& db) {
  if (db.size() != seq.size())
    refuse("the dot-bracket has " + std::to_string(db.size()) + " characters but the sequence has " +
           std::to_string(seq.size()) + " (strands separated by '&' in both)");
  Pairing p;
  p.partner.assign(seq.size(), -1);
  std::vector<int> stack;
  for (size_t k = 0; k < db.size(); ++k) {
    char c = db[k];
    // The '&' must stand at the same index in both strings, so strand boundaries agree before any
    // pairing is read.
    if ((seq[k] == '&') != (c == '&'))
      refuse("the '&' between the strands stands at position " + std::to_string(k + 1) +
             " in one of sequence and dot-bracket but not in the other");
    if (c == '[' || c == ']' || c == '{' || c == '}' || c == '<' || c == '>')
      refuse("pseudoknots (brackets [], {} or <>) cannot be built; give one hairpin or one duplex");
    if (c == '(') {
      stack.push_back((int)k);
    } else if (c == ')') {
      if (stack.empty())
        refuse("unbalanced dot-bracket: ')' at position " + std::to_string(k + 1) + " closes nothing");
      int open = stack.back();
      stack.pop_back();
      p.partner[(size_t)open] = (int)k;
      p.partner[k] = open;
    } else if (c != '.' && c != '&') {
      refuse(std::string("unexpected character '") + c + "' in the dot-bracket at position " +
             std::to_string(k + 1));
    }
  }
  if (!stack.empty())
    refuse("unbalanced dot-bracket: '(' at position " + std::to_string(stack.back() + 1) +
           " is never closed");
  return p;
}

// Lays the loop's inner backbone beads on a circular arc from a to b that
// bulges along up, with m equal chords of kLoopBond.
std::vector<Point3D> arcPoints(const Point3D& a, const Point3D& b, const Point3D& up, int m) {
  Point3D ab = b - a;
  double h = ab.length() / 2.0;
  Point3D e = ab / (2.0 * h);
  Point3D v = up - e * up.dot(e);
  if (v.length() < 1e-6)
    v = e.cross(Point3D(0, 0, 1)).length() > 1e-6 ? e.cross(Point3D(0, 0, 1)) : e.cross(Point3D(0, 1, 0));
  v = v / v.length();
  Point3D mid = (a + b) / 2.0;
  // The arc through the +v side from a to b, for a centre at mid - v s,
  // subtends 2 atan2(h, s); its chord of one step shrinks as s grows.
  auto chord = [&](double s) {
    double radius = std::sqrt(h * h + s * s);
    // The arc subtends 2 atan2(h, s), and one of m equal steps spans 2 radius sin(angle / 2m).
    // That is the chord tested against kLoopBond.
    return 2.0 * radius * std::sin(std::atan2(h, s) / m);
  };
  double lo = -1e4, hi = 1e4;
  // The bisection keeps chord(lo) at least kLoopBond and chord(hi) below it. After 200 halvings of
  // the span of 2e4, the interval is far below any useful precision.
  for (int it = 0; it < 200; ++it) {
    double s = 0.5 * (lo + hi);
    if (chord(s) < kLoopBond)
      hi = s;
    else
      lo = s;
  }
  double s = 0.5 * (lo + hi);
  double radius = std::sqrt(h * h + s * s);
  Point3D centre = mid - v * s;
  Point3D ua = (a - centre) / radius;
  // Tangent at a of the arc through the +v side.
  Point3D ub = (e * s + v * h) / radius;
  double theta = 2.0 * std::atan2(h, s);
  std::vector<Point3D> points;
  // Only the m - 1 interior points are returned, for k = 1 .. m-1, because the ends a and b are
  // existing beads.
  for (int k = 1; k < m; ++k) {
    double phi = theta * k / m;
    points.push_back(centre + ua * (radius * std::cos(phi)) + ub * (radius * std::sin(phi)));
  }
  return points;
}

// Places the base of nucleotide n from its own local frame (its P and C4' and
// the next P), as the simulator's nucleotide does.
void placeBaseFromLocalFrame(const AFormTemplate& t, BuiltNucleotide* n, const Point3D& nextP) {
  Nucleotide_Base3Atoms nuc, following;
  nuc.baseType = n->baseType;
  nuc.atomP.coords = n->beads[BEAD_P];
  nuc.atomC4.coords = n->beads[BEAD_C4];
  following.atomP.coords = nextP;
  nuc.next = &following;
  nuc.calcVectors();
  nuc.nitrogenLocal = t.localBase[n->baseType][0];
  nuc.C2Local = t.localBase[n->baseType][1];
  nuc.C4C6Local = t.localBase[n->baseType][2];
  nuc.calcGlobalBaseFromLocal();
  n->beads[BEAD_N] = nuc.atomNitrogen.coords;
  n->beads[BEAD_C2] = nuc.atomC2.coords;
  n->beads[BEAD_C4C6] = nuc.atomC4C6.coords;
}

void placeOnSide(const AFormTemplate& t, const Frame& f, int side, BuiltNucleotide* n) {
  // All five beads, P included, come from the template for this side and base type, mapped into
  // frame f.
  for (int b = 0; b < N_BEADS; ++b) n->beads[b] = f.toGlobal(t.sideBeads[side][n->baseType][b]);
}

bool canPair(int a, int b) {
  // A-U, G-C and G-U wobble, either way round.
  int lo = a < b ? a : b, hi = a < b ? b : a;
  // The pair is sorted by type index. For example, U-G has types 3 and 2, so lo is 2 and hi is 3,
  // and it is accepted as the wobble pair.
  return (lo == 0 && hi == 3) || (lo == 1 && hi == 2) || (lo == 2 && hi == 3);
}

}  // namespace

std::vector<BuiltNucleotide> buildModel(const AFormTemplate& t, const std::string& sequenceIn,
                                        const std::string& dotBracket) {
  std::string seq;
  // Uppercasing here lets lowercase sequences through baseTypeOf and makes the pair messages show
  // uppercase letters.
  for (char c : sequenceIn) seq += (char)std::toupper((unsigned char)c);
  size_t amp = seq.find('&');
  // A second '&' after the first means three or more strands.
  if (amp != std::string::npos && seq.find('&', amp + 1) != std::string::npos)
    refuse("at most two strands (one '&') can be built");
  for (size_t k = 0; k < seq.size(); ++k)
    if (seq[k] != '&' && baseTypeOf(seq[k]) < 0)
      refuse(std::string("unexpected letter '") + seq[k] + "' in the sequence at position " +
             std::to_string(k + 1) + "; RNA sequences use A, C, G and U");
  Pairing pairing = parseDotBracket(seq, dotBracket);

  // Strands: [begin, end) of the concatenated text, without the '&'.
  std::vector<std::pair<int, int>> strands;
  if (amp == std::string::npos) {
    strands.push_back({0, (int)seq.size()});
  } else {
    strands.push_back({0, (int)amp});
    strands.push_back({(int)amp + 1, (int)seq.size()});
  }
  for (auto& s : strands)
    if (s.second - s.first < 3) refuse("every strand needs at least 3 nucleotides");

  // The stem: pairs (i0 + k, j0 - k), k = 0 .. n-1, contiguous on both strands.
  std::vector<std::pair<int, int>> pairs;
  for (int k = 0; k < (int)seq.size(); ++k)
    if (pairing.partner[(size_t)k] > k) pairs.push_back({k, pairing.partner[(size_t)k]});
  if (pairs.empty()) refuse("the dot-bracket pairs no bases; give one hairpin or one duplex");
  // Every pair must extend the first by one step inward. For example, "((((...))))" gives (0,10),
  // (1,9), (2,8), (3,7), and any bulge breaks this.
  for (size_t k = 1; k < pairs.size(); ++k)
    if (pairs[k].first != pairs[0].first + (int)k || pairs[k].second != pairs[0].second - (int)k)
      refuse(
          "only one continuous stem can be built (a hairpin, or a duplex); bulges, internal loops and "
          "several stems are not supported");
  const int nPairs = (int)pairs.size();
  const int i0 = pairs[0].first, j0 = pairs[0].second;
  const int iLast = pairs.back().first, jLast = pairs.back().second;
  bool duplex = strands.size() == 2;
  // Checking pair 0 suffices, because the '&' itself can never be paired and the stem is
  // contiguous, so no later pair can step across it.
  if (duplex && !(i0 < (int)amp && j0 > (int)amp)) refuse("in a duplex every pair joins the two strands");
  if (!duplex && jLast - iLast - 1 < 3) refuse("a hairpin loop needs at least 3 unpaired nucleotides");
  for (auto& p : pairs) {
    int a = baseTypeOf(seq[(size_t)p.first]), b = baseTypeOf(seq[(size_t)p.second]);
    if (!canPair(a, b))
      refuse(std::string("positions ") + std::to_string(p.first + 1) + " and " +
             std::to_string(p.second + 1) + " cannot pair (" + seq[(size_t)p.first] + "-" +
             seq[(size_t)p.second] + "); canonical and G-U pairs only");
  }

  // Nucleotide records in sequence order.
  std::vector<BuiltNucleotide> model;
  // Maps positions of the concatenated text to model entries. The '&' slot stays -1 and is never
  // passed to `at`.
  std::vector<int> modelIndex(seq.size(), -1);
  for (size_t s = 0; s < strands.size(); ++s)
    for (int k = strands[s].first; k < strands[s].second; ++k) {
      BuiltNucleotide n;
      // The first strand becomes chain A and the second chain B. Residue numbers restart at 1 on
      // each strand.
      n.chainId = (char)('A' + s);
      n.resSeq = k - strands[s].first + 1;
      n.baseType = baseTypeOf(seq[(size_t)k]);
      modelIndex[(size_t)k] = (int)model.size();
      model.push_back(n);
    }
  auto at = [&](int k) -> BuiltNucleotide& { return model[(size_t)modelIndex[(size_t)k]]; };

  // Frames along the stack; frame k belongs to pair k. Ends beyond the stem
  // continue the helix on their own strand.
  Frame f0;
  f0.axis[0] = Point3D(1, 0, 0);
  f0.axis[1] = Point3D(0, 1, 0);
  f0.axis[2] = Point3D(0, 0, 1);
  // Applies k forward steps to the identity frame, or -k inverse steps when k is negative, so pair
  // 0 sits on the identity and each call costs |k| steps.
  auto frameAt = [&](int k) {
    Frame f = f0;
    for (int s = 0; s < k; ++s) f = stepFrame(f, t, true);
    for (int s = 0; s > k; --s) f = stepFrame(f, t, false);
    return f;
  };
  for (int k = 0; k < nPairs; ++k) {
    Frame f = frameAt(k);
    // Pair k is (i0 + k, j0 - k). Its 5' partner takes side 0 and its 3' partner takes side 1 of
    // the same frame.
    placeOnSide(t, f, 0, &at(i0 + k));
    placeOnSide(t, f, 1, &at(j0 - k));
  }
  // 5' tail of the first strand and 3' tail of the strand that closes pair 0.
  int begin1 = strands[0].first;
  // Unpaired nucleotides before i0 take side 0 of frames behind pair 0, as if the stem went on.
  // For example, with i0 = 2, nucleotide 1 uses frame -1 and nucleotide 0 uses frame -2.
  for (int k = i0 - 1; k >= begin1; --k) placeOnSide(t, frameAt(k - i0), 0, &at(k));
  int end2 = duplex ? strands[1].second : strands[0].second;
  // In a hairpin this is the 3' end of the one strand; in a duplex it is strand B's end. Each
  // nucleotide after j0 takes side 1 of frame j0 - k, which is negative.
  for (int k = j0 + 1; k < end2; ++k) placeOnSide(t, frameAt(j0 - k), 1, &at(k));
  if (duplex) {
    // 3' tail of strand 1 and 5' tail of strand 2 continue beyond the last pair.
    for (int k = iLast + 1; k < strands[0].second; ++k)
      placeOnSide(t, frameAt(nPairs - 1 + (k - iLast)), 0, &at(k));
    for (int k = jLast - 1; k >= strands[1].first; --k)
      placeOnSide(t, frameAt(nPairs - 1 + (jLast - k)), 1, &at(k));
  } else {
    // The loop: backbone beads on an arc from C4'(iLast) to P(jLast), bulging
    // beyond the last pair along the stack.
    int loopLength = jLast - iLast - 1;
    Frame last = frameAt(nPairs - 1), beyond = frameAt(nPairs);
    // One stack step beyond the last pair points away from the stem, so the loop bulges outward.
    Point3D up = beyond.origin - last.origin;
    std::vector<Point3D> arc =
        arcPoints(at(iLast).beads[BEAD_C4], at(jLast).beads[BEAD_P], up, 2 * loopLength + 1);
    for (int q = 0; q < loopLength; ++q) {
      at(iLast + 1 + q).beads[BEAD_P] = arc[(size_t)(2 * q)];
      at(iLast + 1 + q).beads[BEAD_C4] = arc[(size_t)(2 * q + 1)];
    }
    // Runs only after every loop backbone is placed, because each base needs the next nucleotide's
    // P. The last loop nucleotide uses P(jLast), which was placed with the stem.
    for (int q = 0; q < loopLength; ++q)
      placeBaseFromLocalFrame(t, &at(iLast + 1 + q), at(iLast + 2 + q).beads[BEAD_P]);
  }
  return model;
}

// Expects entries grouped by chain, as buildModel gives them, because a new chain starts whenever
// the chain letter changes.
StructureModel toStructureModel(const std::vector<BuiltNucleotide>& model) {
  static const char* const kPurine[N_BEADS] = {"P", "C4'", "N9", "C2", "C6"};
  static const char* const kPyrimidine[N_BEADS] = {"P", "C4'", "N1", "C2", "C4"};
  StructureModel out;
  out.remarks.push_back("coarse-grained RNA model written by Quillonp_build");
  int serial = 1;
  for (const BuiltNucleotide& n : model) {
    if (out.chains.empty() || chainLetter(out.chains.back()) != n.chainId) {
      out.chains.emplace_back();
      out.chains.back().id = std::string(1, n.chainId);
    }
    ModelResidue residue;
    residue.name = std::string(1, kBaseLetters[n.baseType]);
    residue.number = n.resSeq;
    // A and G (types 0 and 2) are purines and take N9/C6; C and U take N1/C4. The element is each
    // name's first letter.
    const bool purine = n.baseType == 0 || n.baseType == 2;
    for (int b = 0; b < N_BEADS; ++b) {
      ModelAtom atom;
      atom.name = purine ? kPurine[b] : kPyrimidine[b];
      atom.position = n.beads[b];
      // Serial numbers continue across chains instead of restarting.
      atom.serial = serial++;
      atom.element = std::string(1, atom.name[0]);
      residue.atoms.push_back(atom);
    }
    out.chains.back().residues.push_back(std::move(residue));
  }
  return out;
}

void writeModelPdb(const std::string& path, const std::vector<BuiltNucleotide>& model) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) fatal("Quillonp_build: cannot open output file %s for writing\n", path.c_str());
  const bool written = writeStructurePdb(f, toStructureModel(model));
  // The file is always closed, and both a failed close and a failed write end the process.
  if (fclose(f) != 0 || !written) fatal("Quillonp_build: error writing output file %s\n", path.c_str());
}

// Reads the text that writeTemplate produces. Lines starting with '#' and blank lines are skipped,
// and lines with other keywords are ignored.
AFormTemplate readTemplate(const std::string& path) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f)
    fatal("Quillonp_build: cannot open the A-form template %s (make it with --derive-template, or give -t)\n",
          path.c_str());
  AFormTemplate t;
  bool haveRotation = false, haveShift = false;
  int sides = 0, locals = 0;
  char line[1024];
  int lineNumber = 0;
  while (fgets(line, sizeof(line), f)) {
    ++lineNumber;
    char word[32] = {0};
    if (line[0] == '#' || sscanf(line, "%31s", word) != 1) continue;
    double v[15];
    if (strcmp(word, "step_rotation") == 0) {
      if (sscanf(line, "%*s %lf %lf %lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                 &v[6], &v[7], &v[8]) != 9)
        fatal("Quillonp_build: template %s, line %d: step_rotation needs 9 numbers\n", path.c_str(),
              lineNumber);
      // The nine numbers are row-major, filling stepRotation's rows as writeTemplate prints them.
      for (int r = 0; r < 3; ++r) t.stepRotation[r] = Point3D(v[3 * r], v[3 * r + 1], v[3 * r + 2]);
      haveRotation = true;
    } else if (strcmp(word, "step_shift") == 0) {
      if (sscanf(line, "%*s %lf %lf %lf", &v[0], &v[1], &v[2]) != 3)
        fatal("Quillonp_build: template %s, line %d: step_shift needs 3 numbers\n", path.c_str(), lineNumber);
      t.stepShift = Point3D(v[0], v[1], v[2]);
      haveShift = true;
    } else if (strcmp(word, "side") == 0 || strcmp(word, "local") == 0) {
      // Only "side" starts with 's' of the two keywords accepted here.
      bool side = word[0] == 's';
      // A side line holds five beads (15 numbers) after a side index and a letter. A local line
      // holds three beads (9 numbers) after a letter.
      int s = 0, count = side ? 15 : 9;
      char base = 0;
      int got = side ? sscanf(line, "%*s %d %c %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf",
                              &s, &base, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                              &v[10], &v[11], &v[12], &v[13], &v[14])
                     : sscanf(line, "%*s %c %lf %lf %lf %lf %lf %lf %lf %lf %lf", &base, &v[0], &v[1], &v[2],
                              &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]);
      int type = baseTypeOf(base);
      // s stays 0 on local lines, so the side range test passes for them.
      if (got != count + (side ? 2 : 1) || type < 0 || s < 0 || s > 1)
        fatal("Quillonp_build: template %s, line %d: malformed %s line\n", path.c_str(), lineNumber, word);
      for (int b = 0; b < count / 3; ++b) {
        Point3D p(v[3 * b], v[3 * b + 1], v[3 * b + 2]);
        if (side)
          t.sideBeads[s][type][b] = p;
        else
          t.localBase[type][b] = p;
      }
      if (side)
        ++sides;
      else
        ++locals;
    } else if (strcmp(word, "steps") == 0) {
      // The steps line is optional; without a number, numberOfSteps stays 0.
      sscanf(line, "%*s %d", &t.numberOfSteps);
    }
  }
  fclose(f);
  // Eight side lines cover 2 sides × 4 base types; four local lines cover the 4 base types.
  if (!haveRotation || !haveShift || sides != 8 || locals != 4)
    fatal(
        "Quillonp_build: template %s is incomplete (needs step_rotation, step_shift, 8 side and 4 local "
        "lines)\n",
        path.c_str());
  return t;
}

// Fixed formats and a fixed line order make the same template give the same text. The header lines
// begin with '#', so readTemplate skips them.
void writeTemplate(const std::string& path, const AFormTemplate& t, const std::string& origin) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) fatal("Quillonp_build: cannot open %s for writing\n", path.c_str());
  fprintf(f, "# A-form template of Quillonp_build (Å), %s\n", origin.c_str());
  fprintf(f,
          "# pair frame: origin midway between the C4' atoms, x towards the partner's C4', y towards the\n");
  fprintf(f, "# base middle points, z = x cross y; side 0 is the strand read 5'->3' along the stack\n");
  fprintf(f, "steps %d\n", t.numberOfSteps);
  const Point3D* r = t.stepRotation;
  // Rotation values get five decimals, while shifts and bead coordinates get four.
  fprintf(f, "step_rotation %.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f\n", r[0].x, r[0].y, r[0].z, r[1].x,
          r[1].y, r[1].z, r[2].x, r[2].y, r[2].z);
  fprintf(f, "step_shift %.4f %.4f %.4f\n", t.stepShift.x, t.stepShift.y, t.stepShift.z);
  for (int s = 0; s < 2; ++s)
    for (int type = 0; type < 4; ++type) {
      fprintf(f, "side %d %c", s, kBaseLetters[type]);
      for (int b = 0; b < N_BEADS; ++b) {
        const Point3D& p = t.sideBeads[s][type][b];
        fprintf(f, " %.4f %.4f %.4f", p.x, p.y, p.z);
      }
      fprintf(f, "\n");
    }
  for (int type = 0; type < 4; ++type) {
    fprintf(f, "local %c", kBaseLetters[type]);
    for (int b = 0; b < 3; ++b)
      fprintf(f, " %.4f %.4f %.4f", t.localBase[type][b].x, t.localBase[type][b].y, t.localBase[type][b].z);
    fprintf(f, "\n");
  }
  if (fclose(f) != 0) fatal("Quillonp_build: error writing %s\n", path.c_str());
}
