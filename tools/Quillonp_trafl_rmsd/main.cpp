// Quillonp_trafl_rmsd: energy and RMSD to a reference structure for every
// frame of a trajectory, with an optional SVG plot of both.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TraflRmsd.hpp"
#include "core/Error.hpp"
#include "core/Superposition.hpp"
#include "io/OutputFiles.hpp"
#include "io/Trajectory.hpp"

namespace {

const char* const kUsage =
    "usage: Quillonp_trafl_rmsd [--svg plot.svg] [--model N] [--drop-incomplete] template trajectory.trafl "
    "reference\n"
    "\n"
    "Prints one line per trajectory frame: frame, replica, energy (kT), temperature (kT) and the\n"
    "RMSD (A) of the frame's RNA to the reference over the five beads of every nucleotide\n"
    "(P, C4', N9|N1, C2, C6|C4) after optimal superposition. Protein pseudo-atoms are skipped.\n"
    "\n"
    "  template          the simulator's input (PDB or mmCIF, gzipped or not): read as the\n"
    "                    simulator reads it, it fixes the order of the trajectory's points\n"
    "  trajectory.trafl  the trajectory written by Quillon\n"
    "  reference         the structure to compare with (PDB or mmCIF, gzipped or not); its RNA\n"
    "                    chains are matched to the template's by chain identifier, nucleotides\n"
    "                    by position in the chain\n"
    "  --svg plot.svg    also write a plot of energy and RMSD against the frame number\n"
    "  --model N, --drop-incomplete\n"
    "                    read the template as the simulator's options of the same names did\n"
    "                    (--drop-incomplete the reference too)\n";

// Prints the usage text with no problem line before it.
[[noreturn]] void usage() { fatal("%s", kUsage); }

}  // namespace

static int programMain(int argc, char** argv) {
  const char* svgPath = nullptr;
  StructureInput templateInput;
  std::vector<const char*> files;
  for (int a = 1; a < argc; ++a) {
    // --help anywhere returns at once, even after other arguments.
    if (strcmp(argv[a], "--help") == 0 || strcmp(argv[a], "-h") == 0) {
      fputs(kUsage, stdout);
      return 0;
    }
    if (strcmp(argv[a], "--svg") == 0) {
      // A second --svg, or one with no file after it, is a usage error.
      if (svgPath || a + 1 >= argc) usage();
      svgPath = argv[++a];
    } else if (readStructureOption(argc, argv, &a, &templateInput)) {
      continue;
    } else if (argv[a][0] == '-' && argv[a][1] != '\0') {
      usage();
    } else {
      files.push_back(argv[a]);
    }
  }
  // Exactly the template, the trajectory and the reference, in that order.
  if (files.size() != 3) usage();
  const char* templatePath = files[0];
  const char* traflPath = files[1];
  const char* referencePath = files[2];

  // The plot must not replace an input: refused before anything is read or
  // written.
  if (svgPath) {
    checkOutputBaseName(svgPath, "--svg");
    InputFiles inputs;
    inputs.add(templatePath, "template");
    inputs.add(traflPath, "trajectory");
    inputs.add(referencePath, "reference");
    inputs.refuseOverwrite(svgPath);
  }

  // The trajectory is checked before the structures are read and prepared.
  checkReadableFile("trajectory", traflPath);
  const FrameLayout layout = readFrameLayout("template", templatePath, templateInput);
  // --drop-incomplete reads the reference alike; --model names a model of
  // the template only.
  StructureInput referenceInput;
  // The reference takes only the prepare setting, so --model never selects a model of the
  // reference.
  referenceInput.prepare = templateInput.prepare;
  const FrameLayout referenceLayout = readFrameLayout("reference", referencePath, referenceInput);
  std::vector<int> rnaPoints;
  std::vector<Point3D> reference;
  // rnaPoints and reference come out in the same order, which is what lets a frame's gathered
  // beads be superposed on reference directly.
  matchRnaBeads(layout, referenceLayout, &rnaPoints, &reference);
  // Sized once and refilled for every frame.
  std::vector<Point3D> mobile(rnaPoints.size());

  TrajectoryReader reader(traflPath);
  TrajectoryFrame frame;
  std::vector<RmsdRow> rows;
  while (reader.nextFrame(&frame)) {
    // A frame must have exactly the template's point count, otherwise the bead indices would not
    // fit that frame's layout.
    if ((int)frame.points.size() != layout.nPoints)
      fatal("trajectory %s, frame %d (frame number %d): %d points, the template %s implies %d\n", traflPath,
            frame.position, frame.frameNumber, (int)frame.points.size(), templatePath, layout.nPoints);
    // Picks out the frame's RNA beads in the order of the reference beads.
    for (size_t i = 0; i < rnaPoints.size(); ++i) mobile[i] = frame.points[(size_t)rnaPoints[i]];
    RmsdRow row;
    row.frameNumber = frame.frameNumber;
    row.replica = frame.replica;
    row.energy = frame.energy;
    row.temperature = frame.temperature;
    row.rmsd = superposedRmsd(mobile, reference);
    // The column header is printed once, just before the first row, so a trajectory with no frames
    // writes nothing to standard output before the fatal below.
    if (rows.empty()) printf("# frame replica energy temperature rmsd\n");
    printf("%d %d %.6f %.6f %.6f\n", row.frameNumber, row.replica, row.energy, row.temperature, row.rmsd);
    rows.push_back(row);
  }
  if (rows.empty()) fatal("trajectory %s holds no frames\n", traflPath);
  // The flush is checked so that a failed write to standard output ends with an error rather than
  // with success.
  if (fflush(stdout) != 0) fatal("cannot write standard output: %s\n", strerror(errno));
  // The bead count is five times the template's nucleotides: 20 nucleotides give 100 beads, since
  // matchRnaBeads pairs every template RNA nucleotide.
  report("%d frame(s); RMSD over %d nucleotides (%d beads) of %s to %s\n", (int)rows.size(),
         layout.nucleotideCount(), (int)rnaPoints.size(), traflPath, referencePath);

  // The plot is written only after every row is known; rows cannot be empty here, because an empty
  // trajectory has already ended the program.
  if (svgPath) {
    std::string title = std::string("Energy and RMSD: ") + traflPath;
    writeRmsdPlot(svgPath, title.c_str(), rows);
    report("plot written to %s\n", svgPath);
  }
  return 0;
}

int main(int argc, char** argv) {
  return runMain([&] { return programMain(argc, argv); });
}
