// A small RNA model for tests: each chain a single helical strand with
// realistic bead spacing (P-C4' and C4'-P near 3.9 Å), bases pointing inwards.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.hpp"

namespace {

// Cylindrical coordinates about the helix axis, which is the z axis; `toXyz` turns them into
// Cartesian x, y, z.
struct Cyl {
  double r, phi, z;  // Å, radians, Å
};

Xyz toXyz(const Cyl& c) { return {c.r * std::cos(c.phi), c.r * std::sin(c.phi), c.z}; }

double dist(const Xyz& a, const Xyz& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Nucleotide i sits at phi = i * kTwist and z = i * kRise, so the third nucleotide (i = 2) is at
// 65.4° and 5.62 Å.
const double kTwist = 32.7 * M_PI / 180.0;  // per nucleotide
const double kRise = 2.81;                  // Å per nucleotide
const double kRadiusP = 8.7, kRadiusC4 = 7.6;

// Offset (angle, height) of C4' from its own P that puts both backbone bonds near 3.9 Å.
void solveC4Offset(double* dphi, double* dz) {
  // Grid search over about 400 angles in [-1, 1] rad and 300 heights in [-3, 3] Å. Every P lies on
  // the same helix, so one offset serves every nucleotide. p0 and p1 are the P atoms of one
  // nucleotide and the next.
  double best = 1e9;
  for (double a = -1.0; a <= 1.0; a += 0.005)
    for (double b = -3.0; b <= 3.0; b += 0.02) {
      Xyz p0 = toXyz({kRadiusP, 0.0, 0.0});
      Xyz c = toXyz({kRadiusC4, a, b});
      Xyz p1 = toXyz({kRadiusP, kTwist, kRise});
      // The sum of both bonds' deviations from 3.9 Å. The strict `<` keeps the first grid point
      // among equal minima.
      double e = std::fabs(dist(p0, c) - 3.9) + std::fabs(dist(c, p1) - 3.9);
      if (e < best) {
        best = e;
        *dphi = a;
        *dz = b;
      }
    }
}

void atomLine(std::string* out, int serial, const char* name, const char* res, char chain, int resSeq,
              const Xyz& p) {
  char line[128];
  // Fixed PDB columns: serial in 7-11, atom name from 13, residue in 18-20, chain in 22, residue
  // number in 23-26, then x, y and z as %8.3f from column 31. `atomCoordinates` reads them back at
  // offsets 30, 38 and 46.
  snprintf(line, sizeof(line), "ATOM  %5d %-4s %3s %c%4d    %8.3f%8.3f%8.3f  1.00  0.00\n", serial, name, res,
           chain, resSeq, p.x, p.y, p.z);
  *out += line;
}

}  // namespace

std::string makeTestRnaPdb(const std::vector<std::string>& sequences) {
  double dphi = 0, dz = 0;
  // The offset is solved on every call, before any chain is laid out.
  solveC4Offset(&dphi, &dz);
  std::string out;
  int serial = 1;
  for (size_t c = 0; c < sequences.size(); ++c) {
    // Chain IDs follow the sequence index ('A', 'B', ...). Serial numbers keep counting across
    // chains.
    char chain = (char)('A' + c);
    // Chains side by side, 25 Å apart, so that they do not overlap.
    double shiftX = 25.0 * (double)c;
    const std::string& seq = sequences[c];
    for (size_t i = 0; i < seq.size(); ++i) {
      double phi = kTwist * (double)i, z = kRise * (double)i;
      char base = seq[i];
      // A and G take the atom names N9 and C6; every other letter takes N1 and C4.
      bool purine = base == 'A' || base == 'G';
      char res[4] = {base, 0, 0, 0};
      Xyz p = toXyz({kRadiusP, phi, z});
      Xyz c4 = toXyz({kRadiusC4, phi + dphi, z + dz});
      // The base atoms sit at radii of 6.2, 3.6 and 4.4 Å, inside the backbone radii, so the bases
      // point towards the axis.
      Xyz n = toXyz({6.2, phi + dphi + 0.25, z + dz + 0.3});
      Xyz c2 = toXyz({3.6, phi + dphi + 0.35, z + dz + 0.4});
      Xyz c46 = toXyz({4.4, phi + dphi + 0.65, z + dz + 0.4});
      // The shift comes after the helix is built, so every chain has the same shape and chain c is
      // only moved 25c Å along x.
      for (Xyz* q : {&p, &c4, &n, &c2, &c46}) q->x += shiftX;
      int resSeq = (int)i + 1;
      // Five atoms per nucleotide in the same order each time; `bentAt` relies on this layout.
      atomLine(&out, serial++, "P", res, chain, resSeq, p);
      atomLine(&out, serial++, "C4'", res, chain, resSeq, c4);
      atomLine(&out, serial++, purine ? "N9" : "N1", res, chain, resSeq, n);
      atomLine(&out, serial++, "C2", res, chain, resSeq, c2);
      atomLine(&out, serial++, purine ? "C6" : "C4", res, chain, resSeq, c46);
    }
    // TER closes each chain and END follows the last one.
    out += "TER\n";
  }
  out += "END\n";
  return out;
}

// Only lines beginning exactly with "ATOM  " are read, so TER and END lines are skipped.
std::vector<Xyz> atomCoordinates(const std::string& pdb) {
  std::vector<Xyz> points;
  std::istringstream in(pdb);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 6, "ATOM  ") == 0)
      points.push_back({std::atof(line.substr(30, 8).c_str()), std::atof(line.substr(38, 8).c_str()),
                        std::atof(line.substr(46, 8).c_str())});
  return points;
}

std::string trajectoryFrame(int number, int replica, double energy, double temperature,
                            const std::vector<Xyz>& points, int decimals) {
  char buffer[128];
  // The energy is printed twice, then the temperature, each with %lf's six decimals.
  snprintf(buffer, sizeof(buffer), "%d %d %lf %lf %lf\n", number, replica, energy, energy, temperature);
  std::string text = buffer;
  for (const Xyz& p : points) {
    // Every point goes on one line, each value preceded by a space. With decimals = 3, chain A's
    // first P (8.7, 0, 0) gives " 8.700 0.000 0.000".
    snprintf(buffer, sizeof(buffer), " %.*f %.*f %.*f", decimals, p.x, decimals, p.y, decimals, p.z);
    text += buffer;
  }
  return text + "\n";
}
