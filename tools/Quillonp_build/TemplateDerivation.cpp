// Derives the A-form template from experimental structures: every stacked
// pair of canonical Watson-Crick base pairs gives one step, seen from both
// strands; bead positions and steps are averaged with the chain weights
// 1 / cluster size.
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Builder.hpp"
#include "core/Error.hpp"
#include "state/Nucleotide_Base3Atoms.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <gemmi/gz.hpp>
#include <gemmi/mmread.hpp>
#pragma GCC diagnostic pop

namespace {

struct Residue {
  int baseType;
  Point3D beads[N_BEADS];
  Point3D c1, pairN;  // C1', and N1 (purines) or N3 (pyrimidines)
  Point3D o3;
  bool hasO3;
  double weight;
  int chain;
};

Point3D toPoint(const gemmi::Position& p) { return Point3D(p.x, p.y, p.z); }

// Reads the residues of the first model that carry every atom the template needs.
std::vector<Residue> readResidues(const std::string& path, const std::map<std::string, double>& weights,
                                  const std::string& key) {
  std::vector<Residue> out;
  gemmi::Structure st = gemmi::read_structure(gemmi::MaybeGzipped(path));
  if (st.models.empty()) return out;
  int chainIndex = 0;
  for (const gemmi::Chain& chain : st.models[0].chains) {
    auto w = weights.find(key + "\t" + chain.name);
    double weight = w == weights.end() ? 0.0 : w->second;
    ++chainIndex;
    if (weight <= 0.0) continue;
    for (const gemmi::Residue& r : chain.residues) {
      static const std::string letters = "ACGU";
      if (r.name.size() != 1 || letters.find(r.name[0]) == std::string::npos) continue;
      Residue res;
      res.baseType = (int)letters.find(r.name[0]);
      bool purine = res.baseType == 0 || res.baseType == 2;
      const char* names[N_BEADS] = {"P", "C4'", purine ? "N9" : "N1", "C2", purine ? "C6" : "C4"};
      bool complete = true;
      for (int b = 0; b < N_BEADS && complete; ++b) {
        const gemmi::Atom* a = r.find_atom(names[b], '*');
        if (a)
          res.beads[b] = toPoint(a->pos);
        else
          complete = false;
      }
      const gemmi::Atom* c1 = r.find_atom("C1'", '*');
      const gemmi::Atom* pn = r.find_atom(purine ? "N1" : "N3", '*');
      const gemmi::Atom* o3 = r.find_atom("O3'", '*');
      if (!complete || !c1 || !pn) continue;
      res.c1 = toPoint(c1->pos);
      res.pairN = toPoint(pn->pos);
      res.hasO3 = o3 != nullptr;
      if (o3) res.o3 = toPoint(o3->pos);
      res.weight = weight;
      res.chain = chainIndex;
      out.push_back(res);
    }
  }
  return out;
}

bool linked(const Residue& a, const Residue& b) {
  return a.chain == b.chain && a.hasO3 && a.o3.distance(b.beads[BEAD_P]) < 2.0;
}

bool watsonCrick(const Residue& a, const Residue& b) {
  int lo = std::min(a.baseType, b.baseType), hi = std::max(a.baseType, b.baseType);
  if (!((lo == 0 && hi == 3) || (lo == 1 && hi == 2))) return false;
  double d = a.pairN.distance(b.pairN);
  double c = a.c1.distance(b.c1);
  return d > 2.5 && d < 3.2 && c > 9.8 && c < 11.3;
}

struct PairFrame {
  Point3D origin, axis[3];
  bool valid;
};

Point3D middlePoint(const Residue& r) { return (r.beads[BEAD_N] + r.beads[BEAD_C4C6]) / 2.0; }

PairFrame pairFrame(const Residue& a, const Residue& b) {
  PairFrame f;
  f.origin = (a.beads[BEAD_C4] + b.beads[BEAD_C4]) / 2.0;
  Point3D x = b.beads[BEAD_C4] - a.beads[BEAD_C4];
  x = x / x.length();
  Point3D y = (middlePoint(a) + middlePoint(b)) / 2.0 - f.origin;
  y = y - x * y.dot(x);
  f.valid = y.length() > 0.5;
  y = y / y.length();
  f.axis[0] = x;
  f.axis[1] = y;
  f.axis[2] = x.cross(y);
  return f;
}

Point3D toLocal(const PairFrame& f, const Point3D& p) {
  Point3D d = p - f.origin;
  return Point3D(d.dot(f.axis[0]), d.dot(f.axis[1]), d.dot(f.axis[2]));
}

std::map<std::string, double> readWeights(const std::string& table) {
  std::map<std::string, double> w;
  std::ifstream in(table);
  if (!in) fatal("Quillonp_build: cannot read the chain table %s\n", table.c_str());
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string path, chain, length, cluster, size;
    if (!std::getline(ss, path, '\t') || !std::getline(ss, chain, '\t') || !std::getline(ss, length, '\t') ||
        !std::getline(ss, cluster, '\t') || !std::getline(ss, size, '\t'))
      continue;
    double n = atof(size.c_str());
    if (n > 0) w[path + "\t" + chain] = 1.0 / n;
  }
  return w;
}

// Gram-Schmidt on the rows of an averaged rotation.
void orthonormalise(Point3D* rows) {
  rows[0] = rows[0] / rows[0].length();
  rows[1] = rows[1] - rows[0] * rows[1].dot(rows[0]);
  rows[1] = rows[1] / rows[1].length();
  rows[2] = rows[0].cross(rows[1]);
}

}  // namespace

AFormTemplate deriveTemplate(const std::string& folder, const std::string& chainsTable, std::string* origin) {
  std::map<std::string, double> weights = readWeights(chainsTable);
  std::vector<std::string> files;
  DIR* dir = opendir((folder + "/rna").c_str());
  if (!dir) fatal("Quillonp_build: cannot open the folder %s/rna\n", folder.c_str());
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.find(".pdb") != std::string::npos || name.find(".cif") != std::string::npos)
      files.push_back(name);
  }
  closedir(dir);
  std::sort(files.begin(), files.end());

  AFormTemplate t;
  double rotationSum[3][3] = {{0}}, weightSum = 0.0;
  Point3D shiftSum;
  Point3D beadSum[2][4][N_BEADS];
  double beadWeight[2][4] = {{0}};
  Point3D localSum[4][3];
  double localWeight[4] = {0};
  int steps = 0, usedFiles = 0;

  for (const std::string& name : files) {
    std::vector<Residue> res = readResidues(folder + "/rna/" + name, weights, "rna/" + name);
    if (res.empty()) continue;
    bool used = false;
    // Partner of each residue in a canonical pair (first found).
    std::vector<int> partner(res.size(), -1);
    for (size_t a = 0; a < res.size(); ++a)
      for (size_t b = a + 1; b < res.size(); ++b)
        if (partner[a] < 0 && partner[b] < 0 && watsonCrick(res[a], res[b])) {
          partner[a] = (int)b;
          partner[b] = (int)a;
        }
    for (size_t a = 0; a + 1 < res.size(); ++a) {
      int b = partner[a];
      if (b < 1 || !linked(res[a], res[a + 1]) || partner[a + 1] != b - 1 ||
          !linked(res[(size_t)b - 1], res[(size_t)b]))
        continue;
      // The step (a, b) -> (a+1, b-1) seen from strand a, and (b-1, a+1) -> (b, a) seen from strand b.
      const Residue *s0a = &res[a], *s0b = &res[(size_t)b], *s1a = &res[a + 1], *s1b = &res[(size_t)b - 1];
      for (int view = 0; view < 2; ++view) {
        const Residue *p0 = view == 0 ? s0a : s1b, *q0 = view == 0 ? s0b : s1a;
        const Residue *p1 = view == 0 ? s1a : s0b, *q1 = view == 0 ? s1b : s0a;
        PairFrame f0 = pairFrame(*p0, *q0), f1 = pairFrame(*p1, *q1);
        if (!f0.valid || !f1.valid) continue;
        double w = p0->weight;
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) rotationSum[r][c] += w * f0.axis[r].dot(f1.axis[c]);
        shiftSum = shiftSum + toLocal(f0, f1.origin) * w;
        weightSum += w;
        for (int b2 = 0; b2 < N_BEADS; ++b2) {
          beadSum[0][p0->baseType][b2] = beadSum[0][p0->baseType][b2] + toLocal(f0, p0->beads[b2]) * w;
          beadSum[1][q0->baseType][b2] = beadSum[1][q0->baseType][b2] + toLocal(f0, q0->beads[b2]) * w;
        }
        beadWeight[0][p0->baseType] += w;
        beadWeight[1][q0->baseType] += w;
        // The base of p0 in its own local frame (its P, C4' and the next P).
        Nucleotide_Base3Atoms nuc, following;
        nuc.baseType = p0->baseType;
        nuc.atomP.coords = p0->beads[BEAD_P];
        nuc.atomC4.coords = p0->beads[BEAD_C4];
        nuc.atomNitrogen.coords = p0->beads[BEAD_N];
        nuc.atomC2.coords = p0->beads[BEAD_C2];
        nuc.atomC4C6.coords = p0->beads[BEAD_C4C6];
        following.atomP.coords = p1->beads[BEAD_P];
        nuc.next = &following;
        nuc.calcVectors();
        nuc.calcLocalBaseFromGlobal();
        localSum[p0->baseType][0] = localSum[p0->baseType][0] + nuc.nitrogenLocal * w;
        localSum[p0->baseType][1] = localSum[p0->baseType][1] + nuc.C2Local * w;
        localSum[p0->baseType][2] = localSum[p0->baseType][2] + nuc.C4C6Local * w;
        localWeight[p0->baseType] += w;
        ++steps;
        used = true;
      }
    }
    if (used) ++usedFiles;
    fprintf(stderr, "template: %s, %d steps so far\r", name.c_str(), steps);
  }
  fprintf(stderr, "\n");
  if (weightSum <= 0.0)
    fatal("Quillonp_build: no stacked canonical base pairs found under %s\n", folder.c_str());
  for (int r = 0; r < 3; ++r)
    t.stepRotation[r] = Point3D(rotationSum[r][0], rotationSum[r][1], rotationSum[r][2]) / weightSum;
  orthonormalise(t.stepRotation);
  t.stepShift = shiftSum / weightSum;
  for (int s = 0; s < 2; ++s)
    for (int type = 0; type < 4; ++type) {
      if (beadWeight[s][type] <= 0.0)
        fatal("Quillonp_build: no base pair with a %c on side %d\n", "ACGU"[type], s);
      for (int b = 0; b < N_BEADS; ++b) t.sideBeads[s][type][b] = beadSum[s][type][b] / beadWeight[s][type];
    }
  for (int type = 0; type < 4; ++type)
    for (int b = 0; b < 3; ++b) t.localBase[type][b] = localSum[type][b] / localWeight[type];
  t.numberOfSteps = steps;
  char text[256];
  snprintf(text, sizeof(text),
           "derived from %d views of stacked Watson-Crick pair steps in %d files of %s/rna", steps, usedFiles,
           "structures");
  *origin = text;
  return t;
}
