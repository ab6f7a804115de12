// Derives the builder's templates from the derive clusters of the training
// structures: the A-form step and pair from stacked Watson-Crick pairs (their
// P placed at the mean bond lengths of the stacks), the backbone bonds and
// angles and the hairpin loop fragments from single chains.
#include "TemplateDerivation.hpp"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "TrainingStructures.hpp"
#include "core/Error.hpp"
#include "state/Nucleotide_Base3Atoms.hpp"

namespace {

const int kMinHairpin = 3, kMaxHairpin = 12;
// Loops of one length needed for a fragment, and their summed chain weights
// (clusters' worth).
const int kMinLoops = 10;
const double kMinWeight = 5.0;

// Gram-Schmidt on the rows of an averaged rotation.
void orthonormalise(Point3D* rows) {
  rows[0] = rows[0] / rows[0].length();
  rows[1] = rows[1] - rows[0] * rows[1].dot(rows[0]);
  rows[1] = rows[1] / rows[1].length();
  rows[2] = rows[0].cross(rows[1]);
}

// The derive chains of one file as read, with their weights and names.
struct ReadFile {
  std::vector<std::vector<TrainingNucleotide>> chains;
  std::vector<double> weights;
  std::vector<std::string> names;
};

template <class Visit>
int forEachDeriveFile(const std::string& folder, Visit visit) {
  const std::vector<TrainingFile> files = trainingFiles(readTrainingChains(folder), true);
  for (const TrainingFile& file : files) {
    TrainingStructure st = readTrainingStructure(folder + "/" + file.path, file.chainNames());
    ReadFile read;
    for (const TrainingChain& c : file.chains) {
      auto at = st.chains.find(c.chain);
      if (at == st.chains.end() || at->second.empty()) continue;
      read.chains.push_back(at->second);
      read.weights.push_back(c.weight);
      read.names.push_back(c.chain);
    }
    visit(file.path, read);
  }
  return (int)files.size();
}

struct HairpinLoop {
  std::vector<NucleotideBeads> beads;  // in the closing pair's frame
  std::string sequence, source;
  double weight;
};

// Root-mean-square distance of P and C4' between two loops of one length in
// their closing pairs' frames.
double backboneRmsd(const HairpinLoop& a, const HairpinLoop& b) {
  double sum = 0.0;
  for (size_t k = 0; k < a.beads.size(); ++k)
    for (int bead : {BEAD_P, BEAD_C4})
      sum += a.beads[k][(size_t)bead].squaredDistance(b.beads[k][(size_t)bead]);
  return std::sqrt(sum / (2.0 * (double)a.beads.size()));
}

// The point nearest to p at distance r1 from c1 and r2 from c2 (on the
// circle where the two spheres meet); p itself when they do not meet.
Point3D nearestAtDistances(const Point3D& p, const Point3D& c1, double r1, const Point3D& c2, double r2) {
  const double d = c1.distance(c2);
  if (d >= r1 + r2 || d <= std::fabs(r1 - r2)) return p;
  const Point3D e = (c2 - c1) / d;
  const double along = (d * d + r1 * r1 - r2 * r2) / (2.0 * d);
  const Point3D centre = c1 + e * along;
  Point3D radial = (p - centre) - e * (p - centre).dot(e);
  if (radial.length() < 1e-9) return p;
  return centre + radial * (std::sqrt(r1 * r1 - along * along) / radial.length());
}

// Averaged positions shorten the bonds between them: each P moves to the
// nearest point at the mean P-C4' distance from its own C4' and the mean
// C4'-P distance from the C4' bonded to it one step along its strand (side
// 0: the pair before, side 1: the pair after).
void placePhosphates(AFormTemplate* t, double bondPC, double bondCP) {
  const Point3D* m = t->stepRotation;
  for (int side = 0; side < 2; ++side) {
    Point3D c4;  // the mean C4' of the side, in its own pair frame
    for (int type = 0; type < 4; ++type) c4 = c4 + t->sideBeads[side][type][BEAD_C4] / 4.0;
    // That C4' one step along the strand, in this pair frame: the pair
    // after has x' -> M x' + s, the pair before x' -> M^T (x' - s).
    Point3D bonded;
    if (side == 0) {
      const Point3D d = c4 - t->stepShift;
      bonded = Point3D(m[0].x * d.x + m[1].x * d.y + m[2].x * d.z, m[0].y * d.x + m[1].y * d.y + m[2].y * d.z,
                       m[0].z * d.x + m[1].z * d.y + m[2].z * d.z);
    } else {
      bonded = Point3D(m[0].dot(c4), m[1].dot(c4), m[2].dot(c4)) + t->stepShift;
    }
    for (int type = 0; type < 4; ++type) {
      Point3D* beads = t->sideBeads[side][type];
      beads[BEAD_P] = nearestAtDistances(beads[BEAD_P], beads[BEAD_C4], bondPC, bonded, bondCP);
    }
  }
}

}  // namespace

AFormTemplate deriveAFormTemplate(const std::string& folder, std::string* origin) {
  AFormTemplate t;
  double rotationSum[3][3] = {{0}}, weightSum = 0.0;
  Point3D shiftSum;
  Point3D beadSum[2][4][N_BEADS];
  double beadWeight[2][4] = {{0}};
  Point3D localSum[4][3];
  double localWeight[4] = {0};
  double bondPC = 0.0, bondCP = 0.0;
  int steps = 0, usedFiles = 0;

  const int files = forEachDeriveFile(folder, [&](const std::string&, const ReadFile& read) {
    // Every chain of the file joined, so that pairs between chains count.
    std::vector<TrainingNucleotide> res;
    std::vector<double> weight;
    for (size_t c = 0; c < read.chains.size(); ++c)
      for (const TrainingNucleotide& n : read.chains[c]) {
        res.push_back(n);
        weight.push_back(read.weights[c]);
      }
    const std::vector<int> partner = pairPartners(res, false);
    bool used = false;
    for (size_t a = 0; a + 1 < res.size(); ++a) {
      const int b = partner[a];
      if (b <= (int)a + 1 || !res[a].linkedToNext || partner[a + 1] != b - 1 ||
          !res[(size_t)b - 1].linkedToNext)
        continue;
      const TrainingNucleotide *s0a = &res[a], *s0b = &res[(size_t)b], *s1a = &res[a + 1],
                               *s1b = &res[(size_t)b - 1];
      if (!s0a->hasP || !s0b->hasP || !s1a->hasP || !s1b->hasP) continue;
      // The step (a, b) -> (a+1, b-1) seen from strand a, and (b-1, a+1) -> (b, a) seen from strand b.
      for (int view = 0; view < 2; ++view) {
        const TrainingNucleotide *p0 = view == 0 ? s0a : s1b, *q0 = view == 0 ? s0b : s1a;
        const TrainingNucleotide *p1 = view == 0 ? s1a : s0b, *q1 = view == 0 ? s1b : s0a;
        PairFrame f0, f1;
        if (!pairFrame(*p0, *q0, &f0) || !pairFrame(*p1, *q1, &f1)) continue;
        const double w = weight[view == 0 ? a : (size_t)b - 1];
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) rotationSum[r][c] += w * f0.axis[r].dot(f1.axis[c]);
        shiftSum = shiftSum + f0.toLocal(f1.origin) * w;
        weightSum += w;
        for (int bead = 0; bead < N_BEADS; ++bead) {
          Point3D& side0 = beadSum[0][p0->baseType][bead];
          Point3D& side1 = beadSum[1][q0->baseType][bead];
          side0 = side0 + f0.toLocal(p0->beads[(size_t)bead]) * w;
          side1 = side1 + f0.toLocal(q0->beads[(size_t)bead]) * w;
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
        Point3D* sum = localSum[p0->baseType];
        sum[0] = sum[0] + nuc.nitrogenLocal * w;
        sum[1] = sum[1] + nuc.C2Local * w;
        sum[2] = sum[2] + nuc.C4C6Local * w;
        localWeight[p0->baseType] += w;
        bondPC += w * p0->beads[BEAD_P].distance(p0->beads[BEAD_C4]);
        bondCP += w * p0->beads[BEAD_C4].distance(p1->beads[BEAD_P]);
        ++steps;
        used = true;
      }
    }
    if (used) ++usedFiles;
  });
  if (weightSum <= 0.0)
    fatal("no stacked Watson-Crick base pairs found in the derive clusters of %s\n", folder.c_str());
  for (int r = 0; r < 3; ++r)
    t.stepRotation[r] = Point3D(rotationSum[r][0], rotationSum[r][1], rotationSum[r][2]) / weightSum;
  orthonormalise(t.stepRotation);
  t.stepShift = shiftSum / weightSum;
  for (int s = 0; s < 2; ++s)
    for (int type = 0; type < 4; ++type) {
      if (beadWeight[s][type] <= 0.0) fatal("no base pair with a %c on side %d\n", "ACGU"[type], s);
      for (int b = 0; b < N_BEADS; ++b) t.sideBeads[s][type][b] = beadSum[s][type][b] / beadWeight[s][type];
    }
  for (int type = 0; type < 4; ++type)
    for (int b = 0; b < 3; ++b) t.localBase[type][b] = localSum[type][b] / localWeight[type];
  t.numberOfSteps = steps;
  t.setHelixAxis();
  placePhosphates(&t, bondPC / weightSum, bondCP / weightSum);
  char text[256];
  snprintf(
      text, sizeof(text),
      "derived from %d views of stacked Watson-Crick pair steps in %d of the %d files of the derive clusters "
      "of structures/rna_chains.tsv",
      steps, usedFiles, files);
  *origin = text;
  return t;
}

LoopTemplate deriveLoopTemplate(const std::string& folder, std::string* origin) {
  LoopTemplate t;
  double pc = 0.0, cp = 0.0, bondWeight = 0.0, pcp = 0.0, cpc = 0.0, angleWeight = 0.0;
  int bonds = 0;
  std::map<int, std::vector<HairpinLoop>> loops;  // by length
  const int files = forEachDeriveFile(folder, [&](const std::string& path, const ReadFile& read) {
    for (size_t c = 0; c < read.chains.size(); ++c) {
      const std::vector<TrainingNucleotide>& chain = read.chains[c];
      const double w = read.weights[c];
      const int n = (int)chain.size();
      for (int k = 0; k + 1 < n; ++k)
        if (chain[(size_t)k].linkedToNext && chain[(size_t)k].hasP) {
          pc += w * chain[(size_t)k].beads[BEAD_P].distance(chain[(size_t)k].beads[BEAD_C4]);
          cp += w * chain[(size_t)k].beads[BEAD_C4].distance(chain[(size_t)k + 1].beads[BEAD_P]);
          bondWeight += w;
          ++bonds;
          if (k + 2 < n && chain[(size_t)k + 1].linkedToNext) {
            const Point3D& p0 = chain[(size_t)k].beads[BEAD_P];
            const Point3D& c0 = chain[(size_t)k].beads[BEAD_C4];
            const Point3D& p1 = chain[(size_t)k + 1].beads[BEAD_P];
            const Point3D& c1 = chain[(size_t)k + 1].beads[BEAD_C4];
            pcp += w * (p0 - c0).anglePrecise(p1 - c0);
            cpc += w * (c0 - p1).anglePrecise(c1 - p1);
            angleWeight += w;
          }
        }
      const std::vector<int> partner = pairPartners(chain, true);
      for (int a = 1; a < n; ++a) {
        const int b = partner[(size_t)a], length = b - a - 1;
        if (length < kMinHairpin || length > kMaxHairpin || b + 1 >= n || partner[(size_t)a - 1] != b + 1)
          continue;
        bool ok = chain[(size_t)a - 1].linkedToNext && chain[(size_t)b].linkedToNext;
        for (int k = a; k < b && ok; ++k) ok = chain[(size_t)k].linkedToNext;
        for (int k = a + 1; k < b && ok; ++k) ok = partner[(size_t)k] < 0 && chain[(size_t)k].hasP;
        PairFrame frame;
        if (!ok || !pairFrame(chain[(size_t)a], chain[(size_t)b], &frame)) continue;
        HairpinLoop loop;
        loop.weight = w;
        loop.source = path + ":" + read.names[c] + ":" + std::to_string(chain[(size_t)a + 1].number);
        for (int k = a + 1; k < b; ++k) {
          NucleotideBeads beads;
          for (int bead = 0; bead < N_BEADS; ++bead)
            beads[(size_t)bead] = frame.toLocal(chain[(size_t)k].beads[(size_t)bead]);
          loop.beads.push_back(beads);
          loop.sequence += "ACGU"[chain[(size_t)k].baseType];
        }
        loops[length].push_back(loop);
      }
    }
  });
  if (bondWeight <= 0.0) fatal("no linked nucleotides found in the derive clusters of %s\n", folder.c_str());
  t.bondPC = pc / bondWeight;
  t.bondCP = cp / bondWeight;
  t.anglePCP = pcp / angleWeight * 180.0 / M_PI;
  t.angleCPC = cpc / angleWeight * 180.0 / M_PI;
  int used = 0;
  for (const auto& entry : loops) {
    const std::vector<HairpinLoop>& list = entry.second;
    double weight = 0.0;
    for (const HairpinLoop& loop : list) weight += loop.weight;
    if ((int)list.size() < kMinLoops || weight < kMinWeight) continue;
    size_t best = 0;
    double bestSum = 0.0;
    for (size_t a = 0; a < list.size(); ++a) {
      double sum = 0.0;
      for (size_t b = 0; b < list.size(); ++b) sum += list[b].weight * backboneRmsd(list[a], list[b]);
      if (a == 0 || sum < bestSum) {
        best = a;
        bestSum = sum;
      }
    }
    HairpinFragment h;
    h.sequence = list[best].sequence;
    h.instances = (int)list.size();
    h.weight = weight;
    h.source = list[best].source;
    h.beads = list[best].beads;
    t.hairpins.push_back(h);
    used += (int)list.size();
  }
  char text[320];
  snprintf(
      text, sizeof(text),
      "derived from %d linked nucleotide steps and %d hairpin loops (%d-%d nucleotides, medoids of lengths "
      "with at least %d loops of %.0f clusters' weight) in the %d files of the derive clusters of "
      "structures/rna_chains.tsv",
      bonds, used, kMinHairpin, kMaxHairpin, kMinLoops, kMinWeight, files);
  *origin = text;
  return t;
}
