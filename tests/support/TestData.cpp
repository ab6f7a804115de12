// A small, valid potential tree for tests: every loader of the system accepts
// it, every table is tiny and the energies are finite and gently varying.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TestSupport.hpp"

namespace {

void makeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    perror(path.c_str());
    abort();
  }
}

FILE* openOut(const std::string& path) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) {
    perror(path.c_str());
    abort();
  }
  return f;
}

void closeOut(FILE* f, const std::string& path) {
  if (fclose(f) != 0) {
    perror(path.c_str());
    abort();
  }
}

// 1-D profile: header, then one "x y" line per bin (x at the bin centre), a
// shallow parabola with its minimum at wellAt.
void write1D(const std::string& path, double minX, double maxX, int n, double wellAt, double depth) {
  FILE* f = openOut(path);
  fprintf(f, "%g %g %d\n", minX, maxX, n);
  double w = (maxX - minX) / n;
  for (int i = 0; i < n; ++i) {
    double x = minX + (i + 0.5) * w;
    double d = (x - wellAt) / (maxX - minX);
    fprintf(f, "%.6f %.6f\n", x, -depth + 4.0 * depth * d * d);
  }
  closeOut(f, path);
}

// 2-D map in the 6-number form with a few cells set.
void write2D(const std::string& path) {
  FILE* f = openOut(path);
  fputs("0 6.2831855 4 0 6.2831855 4\n", f);
  fputs("0 0 0.5\n1 1 -0.4\n2 1 -0.2\n1 2 -0.3\n3 3 0.2\n", f);
  closeOut(f, path);
}

// 3-D cube of 4 bins of 5 Å from -10 to 10 on each axis, zero outside.
void write3D(const std::string& path, float value) {
  FILE* f = openOut(path);
  fputs("-10 10 -10 10 -10 10 4 5 0\n", f);
  fprintf(f, "1 1 1 %g\n1 2 1 %g\n2 1 2 %g\n2 2 2 %g\n", value, 0.5f * value, 0.5f * value, value);
  closeOut(f, path);
}

void writeConformers(const std::string& path, int base) {
  FILE* f = openOut(path);
  // Points: glycosidic nitrogen, C2, C4 or C6, in the C4' local frame (Å).
  static const double kPoints[3][9] = {
      {0.92, -1.18, 0.35, 2.10, -2.45, 0.62, 0.65, -3.38, 0.41},
      {0.88, -1.21, 0.30, 1.95, -2.58, 0.71, 0.52, -3.30, 0.52},
      {0.95, -1.15, 0.41, 2.22, -2.35, 0.55, 0.72, -3.44, 0.30},
  };
  static const double kAngles[3][2] = {{2.9, 3.7}, {3.1, 4.1}, {0.4, 1.2}};
  double shift = 0.03 * base;  // a slightly different library per base type
  fputs("3\n", f);
  for (int c = 0; c < 3; ++c) {
    fprintf(f, "%.4f %.4f", kAngles[c][0], kAngles[c][1]);
    for (int k = 0; k < 9; ++k) fprintf(f, " %.4f", kPoints[c][k] + shift);
    fputc('\n', f);
  }
  closeOut(f, path);
}

}  // namespace

void writeTestDataDir(const std::string& dir) {
  const std::string data = dir + "/data";
  const std::string rna = data + "/rna/";
  const std::string protein = data + "/protein/";
  const std::string proteinRna = data + "/protein-rna/";
  makeDir(data);
  makeDir(rna);
  makeDir(protein);
  makeDir(proteinRna);

  // The builder's templates: the project's own, as they are.
  makeDir(data + "/build");
  for (const char* name : {"aform.template", "loops.template"}) {
    const std::string from = std::string(QUILLON_SOURCE_DIR) + "/data/build/" + name;
    const std::string to = data + "/build/" + name;
    FILE* in = fopen(from.c_str(), "rb");
    if (!in) {
      perror(from.c_str());
      abort();
    }
    FILE* out = openOut(to);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) fwrite(buffer, 1, n, out);
    fclose(in);
    closeOut(out, to);
  }

  // RNA profiles, eta-theta map, conformer libraries.
  write1D(rna + "dist_PC.data.new_hist", 2.0, 6.0, 8, 3.9, 1.0);
  write1D(rna + "dist_CP.data.new_hist", 2.0, 6.0, 8, 3.9, 1.0);
  write1D(rna + "angle_PCP.data.new_hist", 0.0, M_PI, 6, 1.7, 0.8);
  write1D(rna + "angle_CPC.data.new_hist", 0.0, M_PI, 6, 1.7, 0.8);
  write2D(rna + "eta_theta.data.new_hist");
  // Pair profiles, 0-20 A in bins of 0.5 A: C4'-C4' 0.01 per bin, P-P 0.1
  // per bin from -1, the closest base beads -0.02 per bin.
  const struct {
    const char* name;
    double first, step;
  } profiles[] = {{"profile_C4C4.data", 0.0, 0.01}, {"profile_PP.data", -1.0, 0.1}, {"profile_bases.data", 0.0, -0.02}};
  for (const auto& profile : profiles) {
    const std::string path = rna + profile.name;
    FILE* f = openOut(path);
    fputs("0 20 40\n", f);
    for (int b = 0; b < 40; ++b) fprintf(f, "%.6f %.6f\n", 0.5 * b, profile.first + profile.step * b);
    closeOut(f, path);
  }
  // Backbone beads around a base, 0-12 A in the plane (bins of 1 A) by -6 to
  // 6 A in height (bins of 2 A): C4' 0.1 per in-plane bin + 0.01 per height
  // bin, P -0.05 per in-plane bin - 0.002 per height bin.
  const struct {
    const char* name;
    double perX, perY;
  } maps[] = {{"profile_baseC4.data", 0.1, 0.01}, {"profile_baseP.data", -0.05, -0.002}};
  for (const auto& map : maps) {
    const std::string path = rna + map.name;
    FILE* f = openOut(path);
    fputs("0 12 12 -6 6 6\n", f);
    for (int x = 0; x < 12; ++x)
      for (int y = 0; y < 6; ++y) fprintf(f, "%d %d %.6f\n", x, y, map.perX * x + map.perY * y);
    closeOut(f, path);
  }
  const char* bases = "ACGU";
  for (int b = 0; b < 4; ++b) writeConformers(rna + bases[b] + "_conformers", b);

  // Base-base and base-backbone grids, and their list.
  {
    const std::string listPath = rna + "histograms3D_3.list";
    FILE* list = openOut(listPath);
    char name[64];
    for (int x = 0; x < 4; ++x) {
      for (int y = 0; y < 4; ++y) {
        snprintf(name, sizeof(name), "%c%c3.hist", bases[x], bases[y]);
        write3D(rna + name, -0.5f - 0.1f * (float)(x + y));
        fprintf(list, "rna/%s\n", name);
      }
      snprintf(name, sizeof(name), "%c-C4_3.hist", bases[x]);
      write3D(rna + name, -0.2f);
      fprintf(list, "rna/%s\n", name);
      snprintf(name, sizeof(name), "%c-P_3.hist", bases[x]);
      write3D(rna + name, -0.2f);
      fprintf(list, "rna/%s\n", name);
      snprintf(name, sizeof(name), "%c_3_exvol.hist", bases[x]);
      write3D(rna + name, 1.0f);
      fprintf(list, "rna/%s\n", name);
    }
    closeOut(list, listPath);
  }

  // Ellipsoids (read and linked, never evaluated).
  {
    const std::string path = rna + "ellipsoids_for_SS_3.data";
    FILE* f = openOut(path);
    const char* names[] = {"N_AU_N", "N_UA_N", "N_GC_N", "N_CG_N", "N_GC_N"};
    for (int i = 0; i < 5; ++i)
      fprintf(f, "%s 1.0 0.5 %.1f 0.0 1 0 0 0 1 0 0 0 1 6.0 1.0\n", names[i], 0.1 * i);
    closeOut(f, path);
  }

  // Protein torsion maps, 20 x 20 of each of the three kinds.
  {
    const char* codes = "GASCVTIPMDNLKEQRHFYW";
    char name[128];
    for (int i = 0; i < 20; ++i)
      for (int j = 0; j < 20; ++j) {
        const char* forms[3] = {"%s_%c%c_.Tors_x_R14.grid2D", "%s%c_%c_.TorsFw_x_R13.grid2D",
                                "%s_%c_%c.TorsBw_x_R13.grid2D"};
        for (int k = 0; k < 3; ++k) {
          snprintf(name, sizeof(name), forms[k], protein.c_str(), codes[i], codes[j]);
          FILE* f = openOut(name);
          fputs("-3.1415927 3.1415927 4 0 20 4\n", f);
          fputs("0 0 0.3\n1 1 -0.2\n2 2 -0.1\n", f);
          closeOut(f, name);
        }
      }
  }

  // Pseudo-atom pair matrices, 64 x 64.
  {
    const char* files[3] = {"sisj_psA_interact_vals.matrix", "sisj_psA_cnt_dists.matrix",
                            "sisj_psA_min_dists.matrix"};
    const char* values[3] = {"-0.1", "6.0", "3.0"};
    for (int k = 0; k < 3; ++k) {
      std::string path = protein + files[k];
      FILE* f = openOut(path);
      for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < 64; ++c) fprintf(f, c ? " %s" : "%s", values[k]);
        fputc('\n', f);
      }
      closeOut(f, path);
    }
  }

  // RNA-protein grids, one per pseudo-atom type.
  for (int k = 0; k < 64; ++k) {
    char name[64];
    snprintf(name, sizeof(name), "P__psAtom%02d.grid3D", k);
    write3D(proteinRna + name, -0.3f);
  }
}

ForceField& testForceField() {
  static TempDir dir;
  static const bool written = (writeTestDataDir(dir.path()), true);
  static ForceField forceField(DataDir(dir.path() + "/data"));
  (void)written;
  return forceField;
}
