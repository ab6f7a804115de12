// Quillonp_build: writes a coarse-grained RNA start model (P, C4', N9/N1, C2,
// C6/C4 per nucleotide) of any secondary structure that the simulator reads;
// derives the builder's templates and measures its baseline.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Baseline.hpp"
#include "TemplateDerivation.hpp"
#include "build/BuildTemplates.hpp"
#include "build/DotBracket.hpp"
#include "build/StartModelBuilder.hpp"
#include "core/Error.hpp"
#include "io/MmcifWriter.hpp"
#include "io/OutputFiles.hpp"
#include "io/PdbWriter.hpp"

namespace {

// fatal does not return, which lets usage be declared noreturn and called where a value is
// expected.
[[noreturn]] void usage() {
  fatal(
      "usage: Quillonp_build [--data DIR] [-t TEMPLATE] SEQUENCE DOT-BRACKET OUTPUT.pdb|OUTPUT.cif\n"
      "       Quillonp_build --derive-template STRUCTURES_FOLDER OUTPUT_TEMPLATE\n"
      "       Quillonp_build --derive-fragments STRUCTURES_FOLDER OUTPUT_LOOP_TEMPLATE\n"
      "       Quillonp_build [--data DIR] --baseline STRUCTURES_FOLDER [--derive-clusters]\n"
      "\n"
      "Builds a coarse-grained RNA model of any secondary structure: stems, hairpin loops (at least 3\n"
      "nucleotides), bulges, internal and multi-branch loops, unpaired ends, several chains separated by\n"
      "'&' in both the sequence and the dot-bracket (chains A, B, ...). Pairs '(' ')': A-U, G-C and G-U;\n"
      "pseudoknot pairs ('[' ']', '{' '}', '<' '>') are ignored. Stems are A-form helices, hairpin loops\n"
      "derived fragments, other loops arcs and circles with the mean bond lengths; no two beads of\n"
      "different nucleotides closer than 3.0 A. The model is centred at the origin and written as PDB, or\n"
      "as mmCIF when OUTPUT ends in .cif or when PDB columns cannot hold it (then to OUTPUT with .cif for\n"
      "its .pdb, said on standard error).\n"
      "\n"
      "  --data DIR    the data directory with build/aform.template and build/loops.template (otherwise\n"
      "                $QUILLON_DATA, ./data or the installed copy)\n"
      "  -t TEMPLATE   another A-form template than the data directory's\n"
      "\n"
      "examples:\n"
      "  Quillonp_build GGGCGAAAGCCC '((((....))))' hairpin.pdb\n"
      "  Quillonp_build 'GGCAUGCC&GGCAUGCC' '((((((((&))))))))' duplex.pdb\n"
      "\n"
      "--derive-template and --derive-fragments derive the A-form template and the loop template from the\n"
      "chains of the derive clusters (STRUCTURES_FOLDER/split.tsv) listed in\n"
      "STRUCTURES_FOLDER/rna_chains.tsv, weighted 1 / cluster size. --baseline builds one chain of 20-100\n"
      "nt of every validate cluster (with --derive-clusters: of every derive cluster, in-sample) from its "
      "own\n"
      "canonical pairs and prints the RMSD of the model to the chain.\n");
}

}  // namespace

static int programMain(int argc, char** argv) {
  // The two derive modes are recognised only as exactly three arguments after the program name,
  // with the flag first. No other option may accompany them.
  if (argc == 4 && strcmp(argv[1], "--derive-template") == 0) {
    std::string origin;
    writeAFormTemplate(argv[3], deriveAFormTemplate(argv[2], &origin), origin);
    fprintf(stderr, "written to %s (%s)\n", argv[3], origin.c_str());
    return 0;
  }
  if (argc == 4 && strcmp(argv[1], "--derive-fragments") == 0) {
    std::string origin;
    writeLoopTemplate(argv[3], deriveLoopTemplate(argv[2], &origin), origin);
    fprintf(stderr, "written to %s (%s)\n", argv[3], origin.c_str());
    return 0;
  }
  const char* dataOption = nullptr;
  const char* templateOption = nullptr;
  const char* baselineFolder = nullptr;
  bool deriveClusters = false;
  std::vector<const char*> arguments;
  // Options may appear anywhere. A valued option given as the last argument has no value, so it
  // falls through as a positional argument, and the check below then rejects the argument count.
  for (int a = 1; a < argc; ++a) {
    const bool valued = a + 1 < argc;
    if (strcmp(argv[a], "--derive-clusters") == 0)
      deriveClusters = true;
    else if (valued && strcmp(argv[a], "--data") == 0)
      dataOption = argv[++a];
    else if (valued && strcmp(argv[a], "-t") == 0)
      templateOption = argv[++a];
    else if (valued && strcmp(argv[a], "--baseline") == 0)
      baselineFolder = argv[++a];
    else
      arguments.push_back(argv[a]);
  }
  // Baseline mode takes no positional arguments and no -t. Build mode needs exactly sequence,
  // dot-bracket and output, and refuses --derive-clusters. --data is accepted in both.
  if (baselineFolder ? !arguments.empty() || templateOption : arguments.size() != 3 || deriveClusters)
    usage();
  const DataDir data = DataDir::locate(dataOption);
  BuildTemplates templates = loadBuildTemplates(data);
  // The data directory's templates are loaded first, so its loop template is still needed; -t
  // replaces only the A-form part.
  if (templateOption) templates.aform = readAFormTemplate(templateOption);
  // The last argument is true unless --derive-clusters is given.
  if (baselineFolder) return measureBaseline(baselineFolder, templates, !deriveClusters);

  const SecondaryStructure structure = parseDotBracket(arguments[0], arguments[1]);
  // The timing covers only buildStartModel, not parsing or writing.
  const auto start = std::chrono::steady_clock::now();
  const StructureModel model = buildStartModel(structure, templates);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // mmCIF when the name asks for it or when PDB columns cannot hold the
  // model (a long stem reaches beyond -999.999 A): never a value that does
  // not fit its format.
  std::string output = arguments[2];
  auto endsWith = [&](const char* suffix) {
    const size_t n = strlen(suffix);
    // The name must be longer than the suffix, so an output named just ".cif" does not select
    // mmCIF.
    return output.size() > n && output.compare(output.size() - n, n, suffix) == 0;
  };
  bool mmcif = endsWith(".cif");
  const std::string exceeded = mmcif ? "" : pdbColumnsExceeded(model);
  if (!exceeded.empty()) {
    const std::string requested = output;
    // "model.pdb" becomes "model.cif", while "model.out" becomes "model.out.cif".
    output = (endsWith(".pdb") ? output.substr(0, output.size() - 4) : output) + ".cif";
    mmcif = true;
    fprintf(stderr, "the %s does not fit the PDB columns: the model is written as mmCIF to %s, not to %s\n",
            exceeded.c_str(), output.c_str(), requested.c_str());
  }
  InputFiles inputs;
  if (templateOption) inputs.add(templateOption, "A-form template (-t)");
  inputs.add(data.file(kAFormTemplateFile), "A-form template");
  inputs.add(data.file(kLoopTemplateFile), "loop template");
  // Every input file is registered before refuseOverwrite checks the output name, and nothing has
  // been written yet at that point.
  inputs.refuseOverwrite(output);
  if (mmcif)
    writeStructureMmcif(output, model);
  else
    writeStructurePdb(output, model);
  fprintf(stderr, "wrote %d nucleotides to %s (built in %.1f ms)\n", structure.length(), output.c_str(), ms);
  return 0;
}

int main(int argc, char** argv) {
  return runMain([&] { return programMain(argc, argv); });
}
