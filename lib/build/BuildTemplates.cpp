/*
 * Reads and writes the builder's two template text files, and derives the A-form step's helix
 * axis. readAFormTemplate parses keyword lines into an AFormTemplate and requires a full set. It
 * then calls setHelixAxis, so a template it returns always carries the axis of its file's step.
 * readLoopTemplate reads the bond and angle lines and the hairpin fragments, each header followed
 * directly by as many nt lines as its length. Any fault ends in fatal with the file and, where it
 * applies, the line. The writers print the keywords and field order that the readers parse.
 */
#include "build/BuildTemplates.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Error.hpp"
#include "io/OutputFiles.hpp"

const char* const kAFormTemplateFile = "build/aform.template";
const char* const kLoopTemplateFile = "build/loops.template";

namespace {

const char kBaseLetters[] = "ACGU";

// Solves a x = b for a 3x3 matrix given by rows (Cramer's rule); false when
// the matrix is singular.
bool solve3(const Point3D* rows, const Point3D& b, Point3D* x) {
  // The triple product rows[0]·(rows[1]×rows[2]) is the determinant; below 1e-12 the matrix counts
  // as singular.
  const double det = rows[0].dot(rows[1].cross(rows[2]));
  if (std::fabs(det) < 1e-12) return false;
  // The columns of the matrix.
  Point3D c0(rows[0].x, rows[1].x, rows[2].x), c1(rows[0].y, rows[1].y, rows[2].y),
      c2(rows[0].z, rows[1].z, rows[2].z);
  // Cramer's rule: each unknown is the determinant with its column replaced by b, written as a
  // triple product of columns, e.g. x = det(b, c1, c2) / det.
  x->x = b.dot(c1.cross(c2)) / det;
  x->y = c0.dot(b.cross(c2)) / det;
  x->z = c0.dot(c1.cross(b)) / det;
  return true;
}

FILE* openForReading(const std::string& path, const char* what) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f) fatal("cannot open the %s %s: %s\n", what, path.c_str(), strerror(errno));
  return f;
}

}  // namespace

int buildBaseType(char letter) {
  // strchr would find the terminator for '\0', so a zero letter is excluded first; 'G' gives 2,
  // and lower case or any other letter gives -1.
  const char* p = letter ? strchr(kBaseLetters, letter) : nullptr;
  return p ? (int)(p - kBaseLetters) : -1;
}

void AFormTemplate::setHelixAxis() {
  // A point with coordinates x in the next pair's frame has coordinates
  // M x + s in this one (M: the step rotation, s: the shift). The axis is the
  // line that this map moves along itself: direction u with M u = u, points p
  // with (I - M) p = s - (s.u) u.
  const Point3D* m = stepRotation;
  // For a rotation matrix, these differences of opposite entries are 2 sin(angle) times the axis;
  // they vanish when the angle is 0 or 180 degrees.
  Point3D u(m[2].y - m[1].z, m[0].z - m[2].x, m[1].x - m[0].y);
  if (u.length() < 1e-9) fatal("the A-form template's step does not turn: no helix axis\n");
  u = u / u.length();
  // Orients the axis so it points along the shift, i.e. along the stack.
  if (u.dot(stepShift) < 0.0) u = u * -1.0;
  // v is the shift without its part along the axis; the axis points must map onto it.
  const Point3D v = stepShift - u * stepShift.dot(u);
  // (I - M + u u^T) p = v has the solution with p.u = 0.
  Point3D rows[3];
  const double uc[3] = {u.x, u.y, u.z};
  for (int r = 0; r < 3; ++r)
    rows[r] = Point3D(r == 0 ? 1.0 : 0.0, r == 1 ? 1.0 : 0.0, r == 2 ? 1.0 : 0.0) - m[r] + u * uc[r];
  if (!solve3(rows, v, &axisPoint)) fatal("the A-form template's step gives no helix axis\n");
  axisDirection = u;
}

const HairpinFragment* LoopTemplate::hairpin(int length) const {
  // At most one fragment per length is found, because the reader refuses a second one.
  for (const HairpinFragment& h : hairpins)
    if (h.length() == length) return &h;
  return nullptr;
}

BuildTemplates loadBuildTemplates(const DataDir& data) {
  BuildTemplates t;
  t.aform = readAFormTemplate(data.file(kAFormTemplateFile));
  t.loops = readLoopTemplate(data.file(kLoopTemplateFile));
  return t;
}

AFormTemplate readAFormTemplate(const std::string& path) {
  FILE* f = openForReading(path, "A-form template");
  AFormTemplate t;
  bool haveRotation = false, haveShift = false;
  int sides = 0, locals = 0;
  char line[1024];
  int lineNumber = 0;
  while (fgets(line, sizeof(line), f)) {
    ++lineNumber;
    char word[32] = {0};
    // Comment lines and blank lines (where sscanf finds no word) are skipped; longer keywords are
    // cut to 31 characters.
    if (line[0] == '#' || sscanf(line, "%31s", word) != 1) continue;
    double v[15];
    bool ok = true;
    if (strcmp(word, "step_rotation") == 0) {
      ok = sscanf(line, "%*s %lf %lf %lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                  &v[6], &v[7], &v[8]) == 9;
      for (int r = 0; r < 3 && ok; ++r) t.stepRotation[r] = Point3D(v[3 * r], v[3 * r + 1], v[3 * r + 2]);
      haveRotation = true;
    } else if (strcmp(word, "step_shift") == 0) {
      ok = sscanf(line, "%*s %lf %lf %lf", &v[0], &v[1], &v[2]) == 3;
      t.stepShift = Point3D(v[0], v[1], v[2]);
      haveShift = true;
    } else if (strcmp(word, "side") == 0 || strcmp(word, "local") == 0) {
      const bool side = word[0] == 's';
      // A side line holds a side index, a base letter and 15 numbers (five beads); a local line
      // holds a base letter and 9 numbers (N, C2, C4/C6).
      int s = 0, count = side ? 15 : 9;
      char base = 0;
      int got = side ? sscanf(line, "%*s %d %c %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf",
                              &s, &base, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                              &v[10], &v[11], &v[12], &v[13], &v[14])
                     : sscanf(line, "%*s %c %lf %lf %lf %lf %lf %lf %lf %lf %lf", &base, &v[0], &v[1], &v[2],
                              &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]);
      const int type = buildBaseType(base);
      // Every field must convert. For local lines s stays 0, so the side range check passes.
      ok = got == count + (side ? 2 : 1) && type >= 0 && s >= 0 && s <= 1;
      for (int b = 0; b < count / 3 && ok; ++b) {
        Point3D p(v[3 * b], v[3 * b + 1], v[3 * b + 2]);
        if (side)
          t.sideBeads[s][type][b] = p;
        else
          t.localBase[type][b] = p;
      }
      // These are line counts; the check after the loop compares their totals with 8 (2 sides × 4
      // types) and 4.
      if (side)
        ++sides;
      else
        ++locals;
    } else if (strcmp(word, "steps") == 0) {
      ok = sscanf(line, "%*s %d", &t.numberOfSteps) == 1;
    }
    // The file is closed before fatal reports the keyword and line.
    if (!ok) {
      fclose(f);
      fatal("A-form template %s, line %d: malformed %s line\n", path.c_str(), lineNumber, word);
    }
  }
  fclose(f);
  // The step must be present before setHelixAxis runs; the steps line is optional.
  if (!haveRotation || !haveShift || sides != 8 || locals != 4)
    fatal("A-form template %s is incomplete (needs step_rotation, step_shift, 8 side and 4 local lines)\n",
          path.c_str());
  t.setHelixAxis();
  return t;
}

void writeAFormTemplate(const std::string& path, const AFormTemplate& t, const std::string& origin) {
  OutputFile f;
  f.open(path);
  f.print("# A-form template of Quillonp_build (Å), %s\n", origin.c_str());
  f.print("# pair frame: origin midway between the C4' atoms, x towards the partner's C4', y towards the\n");
  f.print("# base middle points, z = x cross y; side 0 is the strand read 5'->3' along the stack\n");
  f.print("steps %d\n", t.numberOfSteps);
  const Point3D* r = t.stepRotation;
  f.print("step_rotation %.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f\n", r[0].x, r[0].y, r[0].z, r[1].x,
          r[1].y, r[1].z, r[2].x, r[2].y, r[2].z);
  f.print("step_shift %.4f %.4f %.4f\n", t.stepShift.x, t.stepShift.y, t.stepShift.z);
  // The order is side 0 A C G U, then side 1, then the four local lines, so the counts the reader
  // demands come out exactly.
  for (int s = 0; s < 2; ++s)
    for (int type = 0; type < 4; ++type) {
      f.print("side %d %c", s, kBaseLetters[type]);
      for (int b = 0; b < N_BEADS; ++b) {
        const Point3D& p = t.sideBeads[s][type][b];
        f.print(" %.4f %.4f %.4f", p.x, p.y, p.z);
      }
      f.print("\n");
    }
  for (int type = 0; type < 4; ++type) {
    f.print("local %c", kBaseLetters[type]);
    for (int b = 0; b < 3; ++b)
      f.print(" %.4f %.4f %.4f", t.localBase[type][b].x, t.localBase[type][b].y, t.localBase[type][b].z);
    f.print("\n");
  }
  f.close();
}

LoopTemplate readLoopTemplate(const std::string& path) {
  FILE* f = openForReading(path, "loop template");
  LoopTemplate t;
  bool haveBonds = false, haveAngles = false;
  // open is set right after each push_back, so growth of hairpins never leaves it pointing at a
  // moved element.
  HairpinFragment* open = nullptr;  // the fragment whose nucleotide lines follow
  int expected = 0;
  char line[1024];
  int lineNumber = 0;
  auto malformed = [&](const char* what) {
    fclose(f);
    fatal("loop template %s, line %d: %s\n", path.c_str(), lineNumber, what);
  };
  while (fgets(line, sizeof(line), f)) {
    ++lineNumber;
    char word[32] = {0};
    if (line[0] == '#' || sscanf(line, "%31s", word) != 1) continue;
    // A fragment's nt lines must follow its header directly. For example, "hairpin 4 GAAA ..."
    // followed by three nt lines and then "bonds" is refused here.
    if (open && (int)open->beads.size() < expected && strcmp(word, "nt") != 0)
      malformed("a hairpin fragment has fewer nt lines than its length");
    if (strcmp(word, "bonds") == 0) {
      // The negated range tests also refuse NaN, which fails every comparison.
      if (sscanf(line, "%*s %lf %lf", &t.bondPC, &t.bondCP) != 2 || !(t.bondPC > 3.0 && t.bondPC < 5.0) ||
          !(t.bondCP > 3.0 && t.bondCP < 5.0))
        malformed("bonds needs the P-C4' and C4'-P distances (between 3 and 5 A)");
      haveBonds = true;
    } else if (strcmp(word, "angles") == 0) {
      if (sscanf(line, "%*s %lf %lf", &t.anglePCP, &t.angleCPC) != 2 ||
          !(t.anglePCP > 60 && t.anglePCP < 150) || !(t.angleCPC > 60 && t.angleCPC < 150))
        malformed("angles needs the P-C4'-P and C4'-P-C4' angles (between 60 and 150 degrees)");
      haveAngles = true;
    } else if (strcmp(word, "hairpin") == 0) {
      int length = 0;
      char sequence[64] = {0}, source[512] = {0};
      HairpinFragment h;
      // The sequence is read as at most 63 characters, so a loop longer than 63 cannot match its
      // length.
      if (sscanf(line, "%*s %d %63s %d %lf %511s", &length, sequence, &h.instances, &h.weight, source) != 5 ||
          length < 1 || (int)strlen(sequence) != length)
        malformed("hairpin needs the loop length, its sequence, instances, weight and source");
      // The earlier fragments are complete (checked above), so their bead count equals their
      // declared length, and this finds a duplicate length.
      if (t.hairpin(length)) malformed("a second hairpin fragment of the same length");
      h.sequence = sequence;
      h.source = source;
      t.hairpins.push_back(h);
      open = &t.hairpins.back();
      expected = length;
    } else if (strcmp(word, "nt") == 0) {
      double v[15];
      char base = 0;
      // Refuses an nt line before any header, or one beyond the open fragment's length.
      if (!open || (int)open->beads.size() >= expected) malformed("an nt line outside a hairpin fragment");
      if (sscanf(line, "%*s %c %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &base, &v[0],
                 &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
                 &v[13], &v[14]) != 16 ||
          base != open->sequence[open->beads.size()])
        malformed("an nt line needs its base (as in the fragment's sequence) and five beads");
      NucleotideBeads beads;
      for (int b = 0; b < N_BEADS; ++b) beads[(size_t)b] = Point3D(v[3 * b], v[3 * b + 1], v[3 * b + 2]);
      open->beads.push_back(beads);
    } else {
      malformed("unknown line");
    }
  }
  fclose(f);
  // The check inside the loop only fires on a following line, so an incomplete last fragment is
  // caught after end of file.
  if (open && (int)open->beads.size() < expected)
    fatal("loop template %s: the last hairpin fragment has fewer nt lines than its length\n", path.c_str());
  // Both lines are required, even though LoopTemplate has default values.
  if (!haveBonds || !haveAngles) fatal("loop template %s needs a bonds and an angles line\n", path.c_str());
  return t;
}

void writeLoopTemplate(const std::string& path, const LoopTemplate& t, const std::string& origin) {
  OutputFile f;
  f.open(path);
  f.print("# Loop template of Quillonp_build (Å), %s\n", origin.c_str());
  f.print("# bonds: mean P(i)-C4'(i) and C4'(i)-P(i+1) of linked nucleotides\n");
  f.print("bonds %.4f %.4f\n", t.bondPC, t.bondCP);
  f.print("# angles: mean P(i)-C4'(i)-P(i+1) and C4'(i)-P(i+1)-C4'(i+1) in degrees\n");
  f.print("angles %.2f %.2f\n", t.anglePCP, t.angleCPC);
  f.print("# hairpin LENGTH SEQUENCE INSTANCES WEIGHT SOURCE: the medoid of the hairpin loops of LENGTH\n");
  f.print("# nucleotides closed by a canonical pair stacked on another, then one nt line per loop\n");
  f.print("# nucleotide: its base and its P, C4', N9/N1, C2, C6/C4 in the closing pair's frame (the\n");
  f.print("# A-form template's pair frame, the closing pair's 5' nucleotide on side 0)\n");
  // Each header is followed by its nt lines in 5' to 3' order, with the loop length taken from the
  // bead count. This is the sequence readLoopTemplate checks.
  for (const HairpinFragment& h : t.hairpins) {
    f.print("hairpin %d %s %d %.3f %s\n", h.length(), h.sequence.c_str(), h.instances, h.weight,
            h.source.c_str());
    for (int k = 0; k < h.length(); ++k) {
      f.print("nt %c", h.sequence[(size_t)k]);
      for (const Point3D& p : h.beads[(size_t)k]) f.print(" %.3f %.3f %.3f", p.x, p.y, p.z);
      f.print("\n");
    }
  }
  f.close();
}
