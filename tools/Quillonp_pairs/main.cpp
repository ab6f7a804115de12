// Quillonp_pairs: writes the sequence and the canonical base pairs of the RNA
// chains of a structure file, one FASTA record per chain with its
// dot-bracket line: the input Quillon's -s folds, and the -S of a run on
// the structure itself.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Error.hpp"
#include "io/BasePairs.hpp"
#include "io/StructureInput.hpp"

namespace {

const char* const kUsage =
    "usage: Quillonp_pairs [--model N] [--chain ID] [--drop-incomplete] <structure file>\n"
    "\n"
    "Prints on standard output one FASTA record per RNA chain of the structure (PDB or\n"
    "mmCIF, gzipped or not, prepared as Quillon prepares its input): '>' and the chain\n"
    "identifier, the sequence of the standard parents, and a dot-bracket line of the\n"
    "canonical pairs (Watson-Crick A-U and G-C, wobble G-U) found from hydrogen-bond\n"
    "distances of at most 3.5 A; brackets () for the nested pairs and [], {}, <> for the\n"
    "pseudoknotted ones, matched over all chains in order.\n"
    "\n"
    "  --model N          the model to read (default 1)\n"
    "  --chain ID         this chain only (the option may be repeated)\n"
    "  --drop-incomplete  drop residues that lack atoms of the coarse-grained model\n"
    "  --help             this text\n";

[[noreturn]] void usage(const char* problem) { fatal("%s%s", problem, kUsage); }

}  // namespace

static int programMain(int argc, char** argv) {
  StructureInput input;
  std::string path;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--drop-incomplete") {
      input.prepare.dropIncomplete = true;
    } else if (a == "--model") {
      // --model must be followed by its value. strtol must consume the whole word, and the model
      // must be from 1 to 1000000. An empty word leaves end at the terminator with value 0, and
      // the lower bound rejects it.
      if (i + 1 >= argc) usage("--model needs a number\n");
      char* end = nullptr;
      const long model = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || model < 1 || model > 1000000) usage("--model needs a number from 1\n");
      input.read.model = (int)model;
    } else if (a == "--chain") {
      if (i + 1 >= argc) usage("--chain needs a chain identifier\n");
      only.push_back(argv[++i]);
    } else if (!a.empty() && a[0] == '-') {
      usage(("unknown option " + a + "\n").c_str());
    } else if (path.empty()) {
      path = a;
    } else {
      usage("one structure file only\n");
    }
  }
  if (path.empty()) usage("no structure file given\n");
  StructureModel model = loadStructure(path, input);
  // Each requested chain must exist before any chain is removed. The remaining chains keep the
  // file's order, and a chain named twice is harmless.
  if (!only.empty()) {
    for (const std::string& id : only)
      if (std::none_of(model.chains.begin(), model.chains.end(),
                       [&](const ModelChain& c) { return c.id == id; }))
        fatal("structure file %s has no chain %s\n", path.c_str(), id.c_str());
    model.chains.erase(std::remove_if(model.chains.begin(), model.chains.end(),
                                      [&](const ModelChain& c) {
                                        return std::find(only.begin(), only.end(), c.id) == only.end();
                                      }),
                       model.chains.end());
  }
  const std::vector<ChainSequence> chains = rnaChainSequences(model);
  if (chains.empty()) fatal("structure file %s has no RNA chain\n", path.c_str());
  // One dot-bracket line covers all chains, so pseudoknot brackets are matched across chains.
  const std::string dotBracket = dotBracketOf(canonicalPairs(model), chains);
  size_t at = 0;
  for (const ChainSequence& chain : chains) {
    std::printf(">%s\n%s\n%s\n", chain.id.c_str(), chain.sequence.c_str(),
                dotBracket.substr(at, chain.sequence.size()).c_str());
    // The line has one separator character after each chain. For chains of 8 and 6 nucleotides,
    // the second chain's slice therefore starts at position 9.
    at += chain.sequence.size() + 1;
  }
  // fflush reports write errors of the data still buffered, and ferror catches errors left by
  // earlier writes.
  if (std::fflush(stdout) != 0)
    fatal("cannot write the pairs to standard output: %s\n", std::strerror(errno));
  if (std::ferror(stdout)) fatal("cannot write the pairs to standard output\n");
  return 0;
}

int main(int argc, char** argv) {
  return runMain([&] { return programMain(argc, argv); });
}
