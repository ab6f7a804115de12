// Quillonp_sidechains: derives the mean positions of the side-chain heavy
// atoms in the backbone frame (lib/forcefield/SideChainGeometry.cpp) from a
// folder of experimental protein structures.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SideChainStatistics.hpp"
#include "core/Error.hpp"
#include "io/OutputFiles.hpp"
#include "io/StructureReader.hpp"

namespace fs = std::filesystem;

namespace {

const char* const kUsage =
    "usage: Quillonp_sidechains [--subset <list file>] <structures folder> <output .cpp>\n"
    "\n"
    "Writes the C++ source of the mean positions of the side-chain heavy atoms of the\n"
    "twenty amino acids in the backbone frame of their residue (origin CA, x towards N,\n"
    "C in the x-y plane at y > 0, z = x cross y), where completeSideChain puts the\n"
    "side-chain atoms a residue lacks. Reads every PDB or mmCIF file of the folder\n"
    "(gzipped or not; first model, one alternate location per residue) and counts the\n"
    "residues of the twenty types with no HETATM record and no alternate location that\n"
    "hold N, C and every heavy atom of the coarse-grained model's residue tables. The\n"
    "same inputs give the same bytes.\n"
    "\n"
    "  --subset <file>  read only the files named in <file>, one name a line\n"
    "  --help           this text\n"
    "\n"
    "The table of the repository is derived, from the repository's root, by\n"
    "  Quillonp_sidechains ../shared/structures/protein lib/forcefield/SideChainGeometry.cpp\n";

// Matches by suffix only, compressed files included; the length must exceed the suffix, so a file
// named just ".pdb" is not taken.
bool isStructureFile(const std::string& name) {
  for (const char* ext : {".pdb", ".pdb.gz", ".cif", ".cif.gz", ".ent", ".ent.gz"}) {
    const size_t n = std::strlen(ext);
    if (name.size() > n && name.compare(name.size() - n, n, ext) == 0) return true;
  }
  return false;
}

// Called with an empty problem, it prints the usage text alone.
[[noreturn]] void usage(const char* problem) { fatal("%s%s", problem, kUsage); }

}  // namespace

static int programMain(int argc, char** argv) {
  std::string subsetPath;
  std::vector<std::string> positional;
  // The command line is rebuilt word by word for the header of the generated source, for example
  // "Quillonp_sidechains --subset list.txt pdb out.cpp"; --help returns before it matters.
  std::string command = "Quillonp_sidechains";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    command += " " + a;
    if (a == "--subset") {
      if (i + 1 >= argc) usage("option --subset needs a file name\n");
      subsetPath = argv[++i];
      command += " " + subsetPath;
    } else if (a.size() > 1 && a[0] == '-') {
      usage(("unknown option: " + a + "\n").c_str());
    } else {
      positional.push_back(a);
    }
  }
  // Exactly the folder and the output file are required; anything else prints only the usage text.
  if (positional.size() != 2) usage("");
  const std::string folder = positional[0], outPath = positional[1];
  if (!fs::is_directory(folder)) fatal("structures folder not found: %s\n", folder.c_str());

  // The files, in a fixed order.
  std::vector<std::string> files;
  // In the subset list, blank lines and lines starting with '#' are skipped; every other line must
  // name a regular file inside the folder, or the program ends with that line's number.
  if (!subsetPath.empty()) {
    std::ifstream list(subsetPath);
    if (!list) fatal("cannot open the subset list %s\n", subsetPath.c_str());
    std::string line;
    int lineNo = 0;
    while (std::getline(list, line)) {
      ++lineNo;
      if (line.empty() || line[0] == '#') continue;
      if (!fs::is_regular_file(folder + "/" + line))
        fatal("%s, line %d: file %s/%s not found\n", subsetPath.c_str(), lineNo, folder.c_str(),
              line.c_str());
      files.push_back(line);
    }
  } else {
    // Without a subset, every structure file directly in the folder is taken; subfolders are not
    // entered.
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file() && isStructureFile(e.path().filename().string()))
        files.push_back(e.path().filename().string());
  }
  // The directory order is unspecified, so sorting gives a fixed reading order and the same bytes
  // for the same inputs; unique then drops names a subset list repeats.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  if (files.empty()) fatal("no structure files found in %s\n", folder.c_str());

  SideChainStatistics statistics;
  for (const std::string& f : files) {
    // Only Error is caught: a file that fails to read or add is listed as skipped and the run goes
    // on, while other exceptions end the program.
    try {
      statistics.addModel(readStructureFile(folder + "/" + f));
      // A file is recorded as read only after addModel has returned.
      statistics.filesRead.push_back(f);
    } catch (const Error& e) {
      // Trailing newlines are stripped so that each "name: reason" entry stays on one line in the
      // generated header.
      std::string reason = e.what();
      while (!reason.empty() && reason.back() == '\n') reason.pop_back();
      statistics.filesSkipped.push_back(f + ": " + reason);
      report("skipped %s\n", reason.c_str());
    }
  }

  const std::string source = sideChainSource(statistics, command, folder);
  OutputFile out;
  out.open(outPath);
  out.write(source);
  out.close();
  // The residue count is summed over all residue types.
  int total = 0;
  for (int n : statistics.residues) total += n;
  report("%zu files read, %d residues counted: %s\n", statistics.filesRead.size(), total, outPath.c_str());
  return 0;
}

int main(int argc, char** argv) {
  return runMain([&] { return programMain(argc, argv); });
}
