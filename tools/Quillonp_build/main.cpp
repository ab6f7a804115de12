// Quillonp_build: writes a coarse-grained RNA model (P, C4', N9/N1, C2, C6/C4
// per nucleotide) of one hairpin or one duplex that the simulator reads.
#include <cstdio>
#include <cstring>
#include <string>

#include "Builder.hpp"
#include "core/Error.hpp"

namespace {

const char* const kDefaultTemplate = "./data/build/aform.template";

[[noreturn]] void usage() {
  fatal(
      "usage: Quillonp_build [-t template] SEQUENCE DOT-BRACKET OUTPUT.pdb\n"
      "       Quillonp_build --derive-template STRUCTURES_FOLDER OUTPUT_TEMPLATE\n"
      "\n"
      "Builds a coarse-grained RNA model of one hairpin (one strand: a single stem closed by a loop of\n"
      "at least 3 nucleotides) or one duplex (two strands separated by '&' in both the sequence and the\n"
      "dot-bracket). Stems are ideal A-form helices, unpaired ends continue their strand's helix and the\n"
      "loop lies on a smooth arc with 3.9 A bonds. Pairs: A-U, G-C and G-U.\n"
      "\n"
      "  -t template   A-form template (default %s, relative to the working directory)\n"
      "\n"
      "examples:\n"
      "  Quillonp_build GGGCGAAAGCCC '((((....))))' hairpin.pdb\n"
      "  Quillonp_build 'GGCAUGCC&GGCAUGCC' '((((((((&))))))))' duplex.pdb\n"
      "\n"
      "--derive-template averages stacked Watson-Crick base-pair steps of the structures in\n"
      "STRUCTURES_FOLDER/rna (weights 1 / cluster size from STRUCTURES_FOLDER/rna_chains.tsv).\n",
      kDefaultTemplate);
}

}  // namespace

static int programMain(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--derive-template") == 0) {
    std::string folder = argv[2], origin;
    AFormTemplate t = deriveTemplate(folder, folder + "/rna_chains.tsv", &origin);
    writeTemplate(argv[3], t, origin);
    fprintf(stderr, "template written to %s (%s)\n", argv[3], origin.c_str());
    return 0;
  }
  std::string templatePath = kDefaultTemplate;
  int a = 1;
  if (a + 1 < argc && strcmp(argv[a], "-t") == 0) {
    templatePath = argv[a + 1];
    a += 2;
  }
  if (argc - a != 3) usage();
  AFormTemplate t = readTemplate(templatePath);
  std::vector<BuiltNucleotide> model = buildModel(t, argv[a], argv[a + 1]);
  writeModelPdb(argv[a + 2], model);
  fprintf(stderr, "wrote %zu nucleotides to %s\n", model.size(), argv[a + 2]);
  return 0;
}

int main(int argc, char** argv) {
  return runMain([&] { return programMain(argc, argv); });
}
