/*
 * Loads each group of potential tables from the data directory the first time it is asked for,
 * then returns the cached object on every later call. Each loader fills a fresh struct and stores
 * it in its member only after every file has loaded. An error thrown midway therefore leaves the
 * member empty and drops the partial tables with the local unique_ptr.
 */
#include "forcefield/ForceField.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/Error.hpp"
#include "core/Point3D.hpp"
#include "core/functions.hpp"
#include "forcefield/aa_sc_pseudo_conv.hpp"

namespace {

// The conformer library of each base type, in the order A, C, G, U.
const char* const kConformerFiles[4] = {"A_conformers", "C_conformers", "G_conformers", "U_conformers"};

}  // namespace

void ProteinTables::deriveGates() {
  for (int a = 0; a < N_PS_TYPES; ++a) {
    for (int b = 0; b < N_PS_TYPES; ++b) {
      cntDistsSqr[a][b] = sqr(cntDists[a][b]);
      // The minimum gate is shrunk to 90 %: minDists 4.0 gives 3.6² = 12.96, and cntDists 5.0
      // gives 25.
      minDistsSqr[a][b] = sqr(0.9 * minDists[a][b]);
    }
  }
}

ForceField::ForceField(DataDir dir) : dir_(std::move(dir)) {}

ForceField::~ForceField() = default;

const RnaTables& ForceField::rna() {
  // Later calls skip all file reads and reuse the same tables.
  if (rna_) return *rna_;
  auto t = std::make_unique<RnaTables>();
  t->distPC.initialize(dir_.file("rna/dist_PC.data.new_hist").c_str());
  t->distCP.initialize(dir_.file("rna/dist_CP.data.new_hist").c_str());
  t->anglePCP.initialize(dir_.file("rna/angle_PCP.data.new_hist").c_str());
  t->angleCPC.initialize(dir_.file("rna/angle_CPC.data.new_hist").c_str());
  t->etaTheta.initialize(dir_.file("rna/eta_theta.data.new_hist").c_str());

  report("reweighting term eta_theta by %lf, default value\n", RnaTables::ETA_THETA_WEIGHT);
  // This runs once per process because rna_ caches the result, so the table is never scaled twice.
  t->etaTheta.scale((float)RnaTables::ETA_THETA_WEIGHT);
  report("eta-theta term was reweighted by factor %lf provided by the user\n", RnaTables::ETA_THETA_WEIGHT);

  for (int b = 0; b < 4; ++b)
    t->conformers[b] = std::make_unique<RNAConformers_ReadAndStore>(
        dir_.file(std::string("rna/") + kConformerFiles[b]).c_str(), 5, 5);
  // Entries of the list file are resolved through dir_.listed, so they may be absolute or carry a
  // data/ prefix.
  t->grids = std::make_unique<Histograms3D_ReadAndStore>(dir_.file("rna/histograms3D_3.list").c_str(), dir_);
  t->ellipsoids =
      std::make_unique<Ellipsoids_ReadAndStore>(dir_.file("rna/ellipsoids_for_SS_3.data").c_str());
  // The member is set only after every RNA table has loaded.
  rna_ = std::move(t);
  return *rna_;
}

const ProteinTables& ForceField::protein() {
  if (protein_) return *protein_;
  auto t = std::make_unique<ProteinTables>();
  t->torsR14.resize(ProteinTables::N_TYPE_PAIRS);
  t->torsFwR13.resize(ProteinTables::N_TYPE_PAIRS);
  t->torsBwR13.resize(ProteinTables::N_TYPE_PAIRS);
  report("loading local terms for PROTEIN\n");
  char name[64];
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 20; ++j) {
      // The pair (i, j) lands at i * 20 + j, so i = 1 and j = 2 go to slot 22 of the 400. The file
      // names are built from the two one-letter residue codes.
      const char x = res_index_to_fastaName(i), y = res_index_to_fastaName(j);
      snprintf(name, sizeof(name), "protein/_%c%c_.Tors_x_R14.grid2D", x, y);
      t->torsR14[i * 20 + j].initialize(dir_.file(name).c_str());
      snprintf(name, sizeof(name), "protein/%c_%c_.TorsFw_x_R13.grid2D", x, y);
      t->torsFwR13[i * 20 + j].initialize(dir_.file(name).c_str());
      snprintf(name, sizeof(name), "protein/_%c_%c.TorsBw_x_R13.grid2D", x, y);
      t->torsBwR13[i * 20 + j].initialize(dir_.file(name).c_str());
    }
  }
  report("DONE\n");

  struct MatrixFile {
    const char* name;
    double (*matrix)[ProteinTables::N_PS_TYPES];
  };
  const MatrixFile files[3] = {{"protein/sisj_psA_interact_vals.matrix", t->interactVals},
                               {"protein/sisj_psA_cnt_dists.matrix", t->cntDists},
                               {"protein/sisj_psA_min_dists.matrix", t->minDists}};
  for (const MatrixFile& f : files) {
    const std::string path = dir_.file(f.name);
    report("reading matrix: %s ", path.c_str());
    double* rows[ProteinTables::N_PS_TYPES];
    // read_matrix takes row pointers, so each 64-wide row of the fixed array is passed by its
    // address.
    for (int r = 0; r < ProteinTables::N_PS_TYPES; ++r) rows[r] = f.matrix[r];
    read_matrix(rows, path.c_str(), ProteinTables::N_PS_TYPES, ProteinTables::N_PS_TYPES);
    report("DONE\n");
  }
  // This must follow the matrix reads, because the gates derive from minDists and cntDists.
  t->deriveGates();
  protein_ = std::move(t);
  return *protein_;
}

const RnaProteinTables& ForceField::rnaProtein() {
  if (rnaProtein_) return *rnaProtein_;
  auto t = std::make_unique<RnaProteinTables>();
  report("loading 3D grids for RNA-protein interactions\n");
  char name[64];
  for (int k = 0; k < ProteinTables::N_PS_TYPES; k++) {
    // For example, k = 7 reads "protein-rna/P__psAtom07.grid3D". The slot equals the pseudo-atom
    // type that RnaProteinTerm looks up.
    snprintf(name, sizeof(name), "protein-rna/P__psAtom%02d.grid3D", k);
    t->grids[k].initialize(dir_.file(name).c_str());
  }
  report("DONE\n");
  rnaProtein_ = std::move(t);
  return *rnaProtein_;
}

const PairProfiles& ForceField::pairProfiles() {
  if (pairProfiles_) return *pairProfiles_;
  auto t = std::make_unique<PairProfiles>();
  const struct {
    const char* name;
    Histogram* profile;
  } files[] = {{"rna/profile_C4C4.data", &t->c4c4},
               {"rna/profile_PP.data", &t->pp},
               {"rna/profile_bases.data", &t->bases},
               {"rna/profile_baseC4.data", &t->baseC4},
               {"rna/profile_baseP.data", &t->baseP}};
  // All five files are checked before any is read, so a missing profile fails with the advice
  // message and nothing is half-loaded.
  for (const auto& f : files)
    if (access(dir_.file(f.name).c_str(), R_OK) != 0)
      fatal(
          "PROFILE_CORRECTION_WEIGHT needs the RNA pair profiles, and %s is missing: derive them with "
          "scripts/refine_profiles.py (scripts/derive_potentials.sh does), or leave the key out\n",
          dir_.file(f.name).c_str());
  report("reading the RNA pair profiles\n");
  // The struct is cached only after all five profiles have loaded.
  for (const auto& f : files) f.profile->initialize(dir_.file(f.name).c_str());
  pairProfiles_ = std::move(t);
  return *pairProfiles_;
}
