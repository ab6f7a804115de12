// Quillonp_potentials: derives every potential table of data/ from a folder of
// experimental structures (PDB or mmCIF, gzipped or not).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Potentials.hpp"
#include "core/Error.hpp"

#ifndef QUILLON_POTENTIALS_VERSION
// Used when the build defines no version; it is written as the first line of MANIFEST.
#define QUILLON_POTENTIALS_VERSION "0"
#endif

namespace fs = std::filesystem;

namespace {

const char* kUsage =
    "usage: Quillonp_potentials [--subset <list file>] <structures folder> <output folder>\n"
    "\n"
    "Derives the potential tables the simulator loads (rna/, protein/, protein-rna/)\n"
    "plus MANIFEST and README.md from the structures of the folder: every file\n"
    "below rna/, rna-protein/, ribosome/, examples/ and protein/, with the RNA chains\n"
    "listed in rna_chains.tsv (path, chain, length, cluster, cluster size, ...),\n"
    "each weighted by 1 / cluster size.\n"
    "\n"
    "  --subset <file>  read only the files named in <file>, one relative path a line\n"
    "  --help           this text\n"
    "\n"
    "Energies are in kT, E = -ln(P_obs / P_ref), with these reference states:\n"
    "  dist_PC, dist_CP        uniform in space (r^2)\n"
    "  angle_PCP, angle_CPC    uniform on the sphere (sin theta)\n"
    "  eta_theta               uniform on the torus\n"
    "  XY3.hist, X-C4_3.hist, X-P_3.hist\n"
    "                          uniform density over the cells the energy looks up\n"
    "  X_3_exvol.hist          a tenth of the mean density within 7 A (repulsive only)\n"
    "  torsion maps            uniform in the torsion, r (1-3) or r^2 (1-4) in distance\n"
    "  pseudo-atom matrices    all pairs pooled over the types, same distance range\n"
    "  P__psAtomNN.grid3D      uniform density in the 3.6-10 A phosphate shell\n"
    "Per-type tables are mixed with the pooled table by Sippl's rule (sigma 1/50),\n"
    "smoothed by a Gaussian of one bin, given pseudo-counts and capped.\n";

// Only these subfolders of the structures folder are scanned. The order here does not affect the
// result, because the file list is sorted afterwards.
const char* kFolders[] = {"rna", "rna-protein", "ribosome", "examples", "protein"};

bool isStructureFile(const std::string& name) {
  for (const char* ext : {".pdb", ".pdb.gz", ".cif", ".cif.gz", ".ent", ".ent.gz"}) {
    const size_t n = std::strlen(ext);
    // The name must be longer than the extension, so a file named just ".pdb" is not taken.
    // "x.pdb.gz" matches through ".pdb.gz".
    if (name.size() > n && name.compare(name.size() - n, n, ext) == 0) return true;
  }
  return false;
}

}  // namespace

static int programMain(int argc, char** argv) {
  std::string subsetPath;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--subset") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "option --subset needs a file name\n%s", kUsage);
        return 1;
      }
      subsetPath = argv[++i];
      continue;
    }
    // A lone "-" is taken as a positional argument; anything longer that starts with '-' and was
    // not matched above is rejected.
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "unknown option: %s\n%s", a.c_str(), kUsage);
      return 1;
    }
    positional.push_back(a);
  }
  if (positional.size() != 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  const std::string inDir = positional[0], outDir = positional[1];
  if (!fs::is_directory(inDir)) {
    std::fprintf(stderr, "structures folder not found: %s\n", inDir.c_str());
    return 1;
  }

  // The RNA chain table.
  const std::string tsvPath = inDir + "/rna_chains.tsv";
  // The chain table is required even when --subset limits the files.
  std::ifstream tsv(tsvPath);
  if (!tsv) {
    std::fprintf(stderr, "cannot open the RNA chain table %s\n", tsvPath.c_str());
    return 1;
  }
  std::map<std::string, std::map<std::string, ChainListing>> rnaChains;
  std::string line;
  int lineNo = 0;
  while (std::getline(tsv, line)) {
    ++lineNo;
    if (lineNo == 1 || line.empty()) continue;
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    ChainListing cl;
    // Only the path, chain, cluster and cluster-size columns are used; extra columns are ignored.
    // A cluster size below 1 is rejected because each chain is weighted by 1 / cluster size.
    if (cols.size() < 5 || std::sscanf(cols[3].c_str(), "%d", &cl.cluster) != 1 ||
        std::sscanf(cols[4].c_str(), "%d", &cl.clusterSize) != 1 || cl.clusterSize < 1) {
      std::fprintf(stderr, "%s, line %d: expected path, chain, length, cluster, cluster size\n",
                   tsvPath.c_str(), lineNo);
      return 1;
    }
    // Keyed by file path, then chain ID. If a row repeats a path and chain, the last one wins.
    rnaChains[cols[0]][cols[1]] = cl;
  }

  // The files, in a fixed order.
  std::vector<std::string> files;
  if (!subsetPath.empty()) {
    std::ifstream sub(subsetPath);
    if (!sub) {
      std::fprintf(stderr, "cannot open the subset list %s\n", subsetPath.c_str());
      return 1;
    }
    while (std::getline(sub, line))
      if (!line.empty() && line[0] != '#') files.push_back(line);
    // Every listed file is checked before any is read, so a misspelt path stops the run at once.
    for (const std::string& f : files)
      if (!fs::is_regular_file(inDir + "/" + f)) {
        std::fprintf(stderr, "file of the subset list not found: %s/%s\n", inDir.c_str(), f.c_str());
        return 1;
      }
  } else {
    for (const char* folder : kFolders) {
      const std::string d = inDir + "/" + folder;
      if (!fs::is_directory(d)) continue;
      // The scan is not recursive, and folders that are absent are skipped without a message.
      for (const auto& e : fs::directory_iterator(d))
        if (e.is_regular_file() && isStructureFile(e.path().filename().string()))
          files.push_back(std::string(folder) + "/" + e.path().filename().string());
    }
  }
  // Sorting and removing duplicates makes the processing order, and hence MANIFEST, independent of
  // directory order. It also drops paths listed twice in a subset file.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no structure files found in %s\n", inDir.c_str());
    return 1;
  }

  // An error code is used instead of an exception so the failure can be reported with the folder's
  // name.
  std::error_code ec;
  for (const char* sub : {"rna", "protein", "protein-rna"}) {
    fs::create_directories(outDir + "/" + sub, ec);
    if (ec) {
      std::fprintf(stderr, "cannot create %s/%s: %s\n", outDir.c_str(), sub, ec.message().c_str());
      return 1;
    }
  }

  Manifest manifest;
  manifest.add(std::string("Quillonp_potentials version ") + QUILLON_POTENTIALS_VERSION);
  manifest.add("structures\t" + std::to_string(files.size()) + " files" +
               (subsetPath.empty() ? std::string() : "\tsubset " + fs::path(subsetPath).filename().string()));
  manifest.add(
      "parameters\tfirst model, first alternate location; RNA: A/C/G/U with P, C4', N9/N1, C2, C6/C4, "
      "linked when O3'-P < 2.0 A; chain weight 1/cluster size; protein: the twenty types with every "
      "listed heavy atom, linked when CA-CA < 4.2 A; Sippl sigma 1/50; smoothing 1 bin");
  RnaStatistics* rna = newRnaStatistics();
  ProteinStatistics* protein = newProteinStatistics();
  FragmentStatistics* fragments = newFragmentStatistics();
  // An empty chain listing, passed for files that have no rows in the chain table.
  const std::map<std::string, ChainListing> none;
  size_t done = 0;
  for (const std::string& f : files) {
    ++done;
    auto listed = rnaChains.find(f);
    StructureRead st;
    std::string reason;
    // A file that cannot be read is recorded in MANIFEST with its reason and left out of every
    // statistic; the run continues.
    if (!readStructure(inDir, f, listed == rnaChains.end() ? none : listed->second, true, &st, &reason,
                       &manifest)) {
      manifest.add("skipped\t" + f + "\t" + reason);
      progress("[%zu/%zu] %s skipped: %s\n", done, files.size(), f.c_str(), reason.c_str());
      continue;
    }
    // Listed chains that the read did not return are recorded as skipped.
    if (listed != rnaChains.end())
      for (const auto& c : listed->second) {
        bool found = false;
        for (const RnaChainRead& rc : st.rnaChains) found = found || rc.chainId == c.first;
        if (!found) manifest.add("skipped\t" + f + "\t" + c.first + "\tlisted chain not in the first model");
      }
    progress("[%zu/%zu] %s: %zu RNA, %zu protein chains\n", done, files.size(), f.c_str(),
             st.rnaChains.size(), st.proteinChains.size());
    // Each structure is added to all three accumulators; the accumulators then hold all the state
    // until the writers run.
    rnaAddStructure(rna, st, &manifest);
    proteinAddStructure(protein, st, &manifest);
    fragmentsAddStructure(fragments, st, &manifest);
  }

  std::string readme =
      "# Potentials\n\nDerived by `Quillonp_potentials` (scripts/derive_potentials.sh) from the training "
      "structures; inputs, weights and skipped chains are listed in MANIFEST. Energies in kT, E = "
      "-ln(P_obs/P_ref).\n\n";
  progress("writing RNA and RNA-protein tables\n");
  bool ok = rnaWrite(rna, outDir, &manifest, &readme);
  progress("writing protein tables\n");
  readme += "\n";
  // Each writer call comes before "&& ok", so it runs even after an earlier writer has failed.
  ok = proteinWrite(protein, outDir, &manifest, &readme) && ok;
  progress("writing the backbone fragments\n");
  ok = fragmentsWrite(fragments, outDir, &manifest, &readme) && ok;
  deleteFragmentStatistics(fragments);
  deleteRnaStatistics(rna);
  deleteProteinStatistics(protein);

  const std::string validation = outDir + "/VALIDATION.md";
  // A VALIDATION.md already present in the output folder is appended to the README.
  if (fs::is_regular_file(validation)) {
    std::ifstream v(validation);
    std::stringstream ss;
    ss << v.rdbuf();
    readme += "\n" + ss.str();
  }
  // MANIFEST and README.md are written even when a table failed to write; only after that does the
  // exit code report the failure.
  OutputFile m;
  m.open(outDir + "/MANIFEST");
  for (const std::string& l : manifest.lines) m.write(l + "\n");
  m.close();
  OutputFile r;
  r.open(outDir + "/README.md");
  r.write(readme);
  r.close();
  if (!ok) {
    std::fprintf(stderr, "error writing the tables in %s\n", outDir.c_str());
    return 1;
  }
  progress("DONE\n");
  return 0;
}

int main(int argc, char** argv) {
  return runMain([&] { return programMain(argc, argv); });
}
