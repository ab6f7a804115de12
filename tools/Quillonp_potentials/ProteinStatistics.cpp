// Protein tables: the pseudo-torsion x distance maps of residue-type pairs and
// the three 64 x 64 pseudo-atom matrices (contact energy, contact distance,
// minimum distance). Torsions through Point3D::torsionalAngle, pseudo-atoms as
// the centroids of the library's heavy-atom groups.
#include <algorithm>
#include <cmath>

#include "Potentials.hpp"
#include "forcefield/aa_sc_pseudo_conv.hpp"

namespace {

const double kTwoPi = 6.283185307179586;
// The weight of the per-type table in Sippl's mix: with m observations the type gets m/50 / (1 +
// m/50) of the result, so 50 observations give it exactly half.
const double kSippl = 1.0 / 50.0;
const double kTorsCap = 8.0;       // kT
const double kLinkCA = 4.2;        // Å: consecutive C-alpha closer than this are linked
// 20 Å squared, compared with squaredDistance so that no square root is taken per residue pair.
const double kPairCA2 = 400.0;     // Å²: residue pairs the pair term visits
const double kRadialMax = 12.0;    // Å
const double kRadialBin = 0.1;     // Å
const double kMinPlausible = 1.0;  // Å: closer pseudo-atoms are modelling errors
const double kContactMax = 8.0;    // Å
const double kInteractCap = 3.0;   // kT

// 36 periodic bins of 2π/36 rad (10°) from 0; binOf wraps any angle outside [0, 2π) back into the
// axis.
Axis torsionAxis() {
  Axis a;
  a.lower = 0.0;
  a.bins = 36;
  a.binWidth = kTwoPi / a.bins;
  a.periodic = true;
  return a;
}

// Non-periodic axis of equal bins; for example (4, 12, 16) gives 0.5 Å bins and (4, 8, 16) gives
// 0.25 Å bins.
Axis distanceAxis(double lo, double hi, int bins) {
  Axis a;
  a.lower = lo;
  a.bins = bins;
  a.binWidth = (hi - lo) / bins;
  return a;
}

}  // namespace

class ProteinStatistics {
 public:
  // One table per ordered pair of residue types, indexed type1 * 20 + type2. r14 is keyed by
  // residues i and i+1, fw by i-1 and i+1, and bw by i and i+2.
  CountTable r14[400], fw[400], bw[400];
  // Per pseudo-atom type pair: 120 bins of 0.1 Å up to 12 Å. addStructure swaps types so that A <=
  // B, so the A > B rows stay zero and write reads only the A <= B half.
  std::vector<std::vector<double>> radial;  // [A*64+B], A <= B
  // Counts every pair that passes the C-alpha gate, the implausibly close pairs and those beyond
  // 12 Å included, so it is the m of the Sippl mix in write.
  std::vector<double> pairsCounted;         // [A*64+B]
  // 1e9 marks a type pair never seen; write takes any value of 1e8 or more as unseen and uses 3.0
  // Å instead.
  std::vector<double> minDist;
  long residuesUsed = 0, residuesSkipped = 0, implausible = 0;

  ProteinStatistics()
      : radial(64 * 64, std::vector<double>((size_t)std::lround(kRadialMax / kRadialBin), 0.0)),
        pairsCounted(64 * 64, 0.0),
        minDist(64 * 64, 1e9) {
    const Axis t = torsionAxis();
    for (int i = 0; i < 400; ++i) {
      r14[i] = CountTable({t, distanceAxis(4.0, 12.0, 16)});
      fw[i] = CountTable({t, distanceAxis(4.0, 8.0, 16)});
      bw[i] = CountTable({t, distanceAxis(4.0, 8.0, 16)});
    }
  }

  void addStructure(const StructureRead& st);
  bool write(const std::string& outDir, Manifest* manifest, std::string* readme);
};

// Pointers in all point into st's residues, so they are valid only while st is alive, that is, for
// this call.
void ProteinStatistics::addStructure(const StructureRead& st) {
  std::vector<const ProteinResidueRead*> all;
  for (const ProteinChainRead& chain : st.proteinChains) {
    const auto& r = chain.residues;
    const int n = (int)r.size();
    // The bounds checks make linked(i - 1) false for the first residue and linked(i + 1) false for
    // the last two, so those residues give no torsion.
    auto linked = [&](int i) {  // i and i + 1
      return i >= 0 && i + 1 < n && r[i].complete && r[i + 1].complete &&
             r[i].CA.distance(r[i + 1].CA) < kLinkCA;
    };
    for (int i = 0; i < n; ++i) {
      if (!r[i].complete) {
        ++residuesSkipped;
        continue;
      }
      ++residuesUsed;
      all.push_back(&r[i]);
      // Torsion of C-alpha i-1, i, i+1, i+2 with its three distances.
      if (!(linked(i - 1) && linked(i) && linked(i + 1))) continue;
      // All four residues i-1..i+2 are complete and consecutively linked here, so i + 2 < n is
      // guaranteed.
      const Point3D &a = r[i - 1].CA, &b = r[i].CA, &c = r[i + 1].CA, &d = r[i + 2].CA;
      const double tau = a.torsionalAngle(b, c, d);
      const int t0 = r[i - 1].residueType, t1 = r[i].residueType, t2 = r[i + 1].residueType,
                t3 = r[i + 2].residueType;
      const double x14[2] = {tau, a.distance(d)};
      r14[t1 * 20 + t2].add(x14, 1.0);
      const double xf[2] = {tau, a.distance(c)};
      fw[t0 * 20 + t2].add(xf, 1.0);
      const double xb[2] = {tau, b.distance(d)};
      bw[t1 * 20 + t3].add(xb, 1.0);
    }
  }
  // Pseudo-atom pairs of residues whose C-alpha lie within 20 Å, sequence
  // neighbours included, as the pair term visits them.
  const size_t nb = radial[0].size();
  // Pairs span all chains of the file, each unordered pair once (l > j), and a residue is never
  // paired with itself.
  for (size_t j = 0; j < all.size(); ++j)
    for (size_t l = j + 1; l < all.size(); ++l) {
      if (all[j]->CA.squaredDistance(all[l]->CA) >= kPairCA2) continue;
      for (size_t p = 0; p < all[j]->psAtoms.size(); ++p)
        for (size_t q = 0; q < all[l]->psAtoms.size(); ++q) {
          int A = all[j]->psAtomTypes[p], B = all[l]->psAtomTypes[q];
          if (A > B) std::swap(A, B);
          const double dist = all[j]->psAtoms[p].distance(all[l]->psAtoms[q]);
          const int key = A * 64 + B;
          // Incremented before the plausibility test, so a pair closer than 1 Å still counts
          // towards m but adds no radial count and sets no minimum.
          pairsCounted[key] += 1.0;
          if (dist < kMinPlausible) {
            ++implausible;
            continue;
          }
          minDist[key] = std::min(minDist[key], dist);
          // Truncates: for example 5.37 Å goes to bin 53. Pairs at 12 Å or beyond are counted in
          // pairsCounted and minDist but fall outside the histogram.
          const size_t bin = (size_t)(dist / kRadialBin);
          if (bin < nb) radial[key][bin] += 1.0;
        }
    }
}

bool ProteinStatistics::write(const std::string& outDir, Manifest* manifest, std::string* readme) {
  const std::string dir = outDir + "/protein/";
  char buf[4096];
  bool ok = true;
  const char* codes = v_fasta_names_indexOrdered;

  // Torsion maps: reference uniform in the torsion and in space for the
  // distance (r for the 1-3 distance at fixed bonds, r^2 for the 1-4 one).
  struct Kind {
    CountTable* t;
    const char* format;
    int power;
  } kinds[3] = {{r14, "%s_%c%c_.Tors_x_R14.grid2D", 2},
                {fw, "%s%c_%c_.TorsFw_x_R13.grid2D", 1},
                {bw, "%s_%c_%c.TorsBw_x_R13.grid2D", 1}};
  double obsTotal[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    // A copy of table 0 with the other 399 added cell by cell, so every table must share the same
    // axes, which the constructor guarantees.
    CountTable pool = kinds[k].t[0];
    for (int i = 1; i < 400; ++i)
      for (size_t c = 0; c < pool.size(); ++c) pool.counts[c] += kinds[k].t[i].counts[c];
    pool.smooth(1.0);
    const Axis &ax = pool.axes[0], &ay = pool.axes[1];
    std::vector<double> ref(pool.size());
    double refSum = 0.0;
    // The reference depends only on the distance bin centre, raised to the power (r² for the 1-4
    // distance, r for the 1-3 distance), and is then normalised to sum to 1 over the whole grid.
    for (int i = 0; i < ax.bins; ++i)
      for (int j = 0; j < ay.bins; ++j)
        refSum += ref[(size_t)i * ay.bins + j] = std::pow(ay.center(j), kinds[k].power);
    for (double& v : ref) v /= refSum;
    for (int a = 0; a < 20; ++a)
      for (int b = 0; b < 20; ++b) {
        // Copied so that the smoothing below leaves the accumulated counts untouched. obsTotal
        // sums the raw counts before the smoothing.
        CountTable t = kinds[k].t[a * 20 + b];
        obsTotal[k] += t.sum();
        t.smooth(1.0);
        std::vector<double> f = sipplMix(t, pool, kSippl);
        std::vector<double> e(f.size());
        for (size_t c = 0; c < f.size(); ++c)
          e[c] = std::min(kTorsCap, -std::log((f[c] + 0.01 * ref[c]) / ref[c]));
        std::snprintf(buf, sizeof buf, kinds[k].format, dir.c_str(), codes[a], codes[b]);
        // Because of the && short-circuit, once one write2D call fails, none of the remaining maps
        // of any kind is written, though the loops still run.
        ok = ok && write2D(buf, ax, ay, e);
      }
  }
  std::snprintf(
      buf, sizeof buf,
      "## protein/*.grid2D (1,200 maps)\n\nPseudo-torsion of four consecutive linked C-alpha (linked: "
      "closer than %.1f A) against a C-alpha distance: Tors_x_R14 by the types of the two middle residues "
      "with the 1-4 distance (%.0f observations), TorsFw_x_R13 by the types of residues i-1 and i+1 with "
      "their distance (%.0f), TorsBw_x_R13 by the types of i and i+2 with theirs (%.0f). 36 torsion bins "
      "of 10 deg (periodic) x 16 distance bins (4-12 A for R14, 4-8 A for R13), Gaussian smoothing of one "
      "bin, Sippl's mixing with the pool of all 400 type pairs, reference uniform in the torsion and in "
      "space for the distance (r^2 for 1-4, r for 1-3 at fixed bond lengths), pseudo-count 1 %%, capped "
      "at %.0f kT.\n",
      kLinkCA, obsTotal[0], obsTotal[1], obsTotal[2], kTorsCap);
  *readme += buf;

  // Pseudo-atom matrices.
  const size_t nb = radial[0].size();
  std::vector<double> poolRadial(nb, 0.0);
  double poolPairs = 0.0;
  for (int key = 0; key < 64 * 64; ++key) {
    for (size_t i = 0; i < nb; ++i) poolRadial[i] += radial[key][i];
    poolPairs += pairsCounted[key];
  }
  auto smoothRadial = [&](const std::vector<double>& v) {
    CountTable t({distanceAxis(0.0, kRadialMax, (int)nb)});
    t.counts = v;
    t.smooth(2.0);
    return t.counts;
  };
  const std::vector<double> poolSmooth = smoothRadial(poolRadial);
  // 20³ Å³: used with the window's cube volume as a fallback reference fraction, (c³ - (0.9
  // minD)³) / 20³, when the pool has no pairs in the window.
  const double sampleVolume = 20.0 * 20.0 * 20.0;  // ratio of volumes: (r / 20 Å)^3
  std::vector<double> interact(64 * 64), cnt(64 * 64), mind(64 * 64);
  for (int A = 0; A < 64; ++A)
    for (int B = A; B < 64; ++B) {
      const int key = A * 64 + B;
      const double m = pairsCounted[key];
      const std::vector<double> s = smoothRadial(radial[key]);
      // A type pair never observed gets a minimum distance of 3 Å.
      double minD = minDist[key] < 1e8 ? minDist[key] : 3.0;
      // Mixed shape of the distance distribution, as counts per pair.
      std::vector<double> f(nb);
      for (size_t i = 0; i < nb; ++i) {
        const double ft = m > 0.0 ? s[i] / m : 0.0, fp = poolSmooth[i] / poolPairs;
        // For example m = 100 gives m * kSippl = 2, so f = fp/3 + 2 ft/3. With m = 0, f is the
        // pool shape alone.
        f[i] = fp / (1.0 + m * kSippl) + m * kSippl * ft / (1.0 + m * kSippl);
      }
      // First peak of g(r) = f / r^2 beyond the minimum distance, and the
      // contact distance where g falls to half of it.
      size_t peak = (size_t)(minD / kRadialBin);
      for (size_t i = peak; i < nb && (i + 0.5) * kRadialBin < kContactMax; ++i) {
        const double r = (i + 0.5) * kRadialBin, rp = (peak + 0.5) * kRadialBin;
        if (f[i] / (r * r) > f[peak] / (rp * rp)) peak = i;
      }
      const double rPeak = (peak + 0.5) * kRadialBin;
      const double gPeak = f[peak] / (rPeak * rPeak);
      // Default when g never drops below half its peak at least 0.5 Å beyond it: 2.5 Å past the
      // peak, but no more than 8 Å.
      double contact = std::min(kContactMax, rPeak + 2.5);
      for (size_t i = peak; i < nb; ++i) {
        const double r = (i + 0.5) * kRadialBin;
        if (r >= rPeak + 0.5 && f[i] / (r * r) < 0.5 * gPeak) {
          contact = std::min(contact, r);
          break;
        }
      }
      // Keeps the well at least 0.5 Å wide beyond the minimum distance, even when the peak search
      // ended early.
      contact = std::max(contact, minD + 0.5);
      // Contact energy: fraction of the pairs inside the well against the
      // fraction of all pairs (every type pair pooled) in the same well. A
      // uniform density as reference would make nearly every contact
      // attractive and reward any compaction of the chain.
      double inWell = 0.0, refFraction = 0.0;
      for (size_t i = 0; i < nb; ++i) {
        const double r = (i + 0.5) * kRadialBin;
        if (r > 0.9 * minD && r < contact) {
          inWell += f[i];
          refFraction += poolSmooth[i] / poolPairs;
        }
      }
      if (refFraction <= 0.0) refFraction = (std::pow(contact, 3) - std::pow(0.9 * minD, 3)) / sampleVolume;
      // For example inWell twice refFraction gives -ln(2.01), about -0.70 kT. Equal fractions give
      // about -0.01 kT.
      double e = -std::log((inWell + 0.01 * refFraction) / refFraction);
      e = std::max(-kInteractCap, std::min(kInteractCap, e));
      // Both orders of the type pair get the same values, so the written matrices are symmetric.
      for (int key2 : {A * 64 + B, B * 64 + A}) {
        interact[key2] = e;
        cnt[key2] = contact;
        mind[key2] = minD;
      }
    }
  // Writes 64 lines of 64 space-separated values, row A and column B. It returns true whatever the
  // file operations did.
  auto writeMatrix = [&](const char* name, const std::vector<double>& v) {
    OutputFile f;
    f.open(dir + name);
    for (int A = 0; A < 64; ++A) {
      std::string line;
      for (int B = 0; B < 64; ++B) line += (B ? " " : "") + fmt4(v[A * 64 + B]);
      f.write(line + "\n");
    }
    f.close();
    return true;
  };
  ok = ok && writeMatrix("sisj_psA_interact_vals.matrix", interact);
  ok = ok && writeMatrix("sisj_psA_cnt_dists.matrix", cnt);
  ok = ok && writeMatrix("sisj_psA_min_dists.matrix", mind);
  std::snprintf(
      buf, sizeof buf,
      "\n## protein/sisj_psA_*.matrix\n\nEvery pair of pseudo-atoms of two residues whose C-alpha lie "
      "within 20 A (sequence neighbours included, as the pair term visits them); %.0f pairs, %ld closer "
      "than %.1f A ignored as modelling errors. min_dists: the smallest distance observed for the type "
      "pair (so no training protein clashes under 0.9 x min); cnt_dists: where g(r) = n(r)/r^2 (smoothed "
      "0.2 A, Sippl-mixed with the pool) first falls below half its first peak, at least 0.5 A past the "
      "peak, at most %.1f A; interact_vals: -ln of the fraction of the pairs between 0.9 x min and the "
      "contact distance over the fraction of all pairs (pooled over the types) in the same range, capped at "
      "+-%.0f "
      "kT.\n",
      poolPairs, implausible, kMinPlausible, kContactMax, kInteractCap);
  *readme += buf;
  std::snprintf(buf, sizeof buf, "protein totals\tresidues used %ld\tincomplete or non-standard skipped %ld",
                residuesUsed, residuesSkipped);
  manifest->add(buf);
  return ok;
}

ProteinStatistics* newProteinStatistics() { return new ProteinStatistics(); }
// The manifest is not used for protein structures; ProteinStatistics::addStructure takes none.
void proteinAddStructure(ProteinStatistics* s, const StructureRead& st, Manifest*) { s->addStructure(st); }
bool proteinWrite(ProteinStatistics* s, const std::string& outDir, Manifest* manifest, std::string* readme) {
  return s->write(outDir, manifest, readme);
}
void deleteProteinStatistics(ProteinStatistics* s) { delete s; }
