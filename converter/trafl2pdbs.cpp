#include "trafl2pdbs.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "build/AllAtom.hpp"
#include "core/Error.hpp"
#include "core/functions.hpp"
#include "forcefield/DataDir.hpp"
#include "io/OutputFiles.hpp"
#include "io/PdbWriter.hpp"
#include "io/Snapshot.hpp"
#include "io/StructureInput.hpp"
#include "io/Trajectory.hpp"
#include "system/EntireStructure.hpp"

namespace {

// Longest frame-selection word that is looked at.
constexpr int MAX_WORD_LENGTH = 1022;

}  // namespace

int count_semicolons(const char* text) {
  int n = 0;
  for (; *text; text++)
    if (*text == ':') n++;
  return n;
}

namespace {

// The dot that starts the extension of the file name (after the last '/'),
// or null: a dot in a directory name or at the start of the file name (a
// hidden file, "." and "..") starts none.
const char* extensionDot(const char* name) {
  const char* slash = strrchr(name, '/');
  const char* file = slash ? slash + 1 : name;
  const char* dot = strrchr(file, '.');
  return dot && dot != file ? dot : nullptr;
}

}  // namespace

void extract_exten(char* out, char* name) {
  const char* dot = extensionDot(name);
  strcpy(out, dot ? dot + 1 : "");
}

void cutout_exten(char* out, char* name) {
  strcpy(out, name);
  const char* dot = extensionDot(name);
  if (dot) out[dot - name] = '\0';
}

int read_trafl_wo_bonds(std::vector<Tframe>* frames, const char* filename,
                        const std::function<bool(int)>& keep) {
  report("reading frames from file %s\n", filename);
  frames->clear();
  TrajectoryReader reader(filename);
  TrajectoryFrame frame;
  int nFrames = 0, nHeld = 0;
  int firstFrameCount = -1;
  while (reader.nextFrame(&frame)) {
    // Every frame keeps the first frame's point count.
    const int nPoints = (int)frame.points.size();
    if (firstFrameCount < 0) firstFrameCount = nPoints;
    if (nPoints != firstFrameCount)
      report("warning: different number of atoms in frame %d and %d\n", nFrames + 1, nFrames + 2);
    frames->emplace_back();
    Tframe& slot = frames->back();
    if (!keep || keep(nFrames + 1)) {
      try {
        slot.points.resize((size_t)firstFrameCount);
      } catch (const std::bad_alloc&) {
        fatal(
            "out of memory holding frame %d of trajectory %s (%d points) after %d frame(s): select fewer "
            "frames per run\n",
            nFrames + 1, filename, firstFrameCount, nHeld);
      }
      ++nHeld;
      for (int k = 0; k < firstFrameCount; k++) {
        const Point3D p = k < nPoints ? frame.points[(size_t)k] : Point3D();
        slot.points[(size_t)k] = {p.x, p.y, p.z};
      }
    }
    slot.energy = frame.energy;
    slot.frameTemperature = frame.temperature;
    slot.numberOfPoints = firstFrameCount;
    slot.numberOfPointsRead = nPoints;
    nFrames++;
    if (nFrames % 100 == 0) report("reading frames %5d\r", nFrames);
  }
  report("\nDONE\n");
  return nFrames;
}

namespace {

// A selection word of none of the documented forms: it used to be skipped, or
// read as its leading number ("1-5" converted frame 1), with status 0.
[[noreturn]] void refuseSelection(const char* word) {
  fatal(
      "the frame selection '%s' is none of the forms N, A:B, A: and :B (frame numbers from 1; several words "
      "select several frames or ranges)\n",
      word);
}

}  // namespace

bool FrameSelection::selects(long long l) const {
  for (const Item& item : items)
    if (item.range ? l >= item.first && l <= item.last : l == item.first) return true;
  return false;
}

FrameSelection parseFrameSelection(char** argv, int argc) {
  FrameSelection selection;
  char word[MAX_WORD_LENGTH + 1];
  for (int w = 3; w < argc; w++) {
    strncpy(word, argv[w], MAX_WORD_LENGTH);
    word[MAX_WORD_LENGTH] = '\0';

    // The options of the template (--model=N, --drop-incomplete, --cif).
    if (strncmp(word, "--", 2) == 0) continue;
    const int colons = count_semicolons(word);
    FrameSelection::Item item;
    if (colons == 0) {
      if (strcmp(word, "AA") == 0) {
        report("all atom reconstruction flag is set\n");
        selection.allAtom = true;
        continue;
      }
      if (!parseWholeInteger(word, LLONG_MIN, LLONG_MAX, &item.first)) refuseSelection(argv[w]);
      selection.items.push_back(item);
      continue;
    }
    if (colons > 1) refuseSelection(argv[w]);

    char* colon = strchr(word, ':');
    *colon = '\0';
    item.range = true;
    item.first = 1;
    item.last = LLONG_MAX;
    const bool hasA = colon != word;
    const bool hasB = colon[1] != '\0';
    if (hasA && !parseWholeInteger(word, LLONG_MIN, LLONG_MAX, &item.first))
      fatal("error conversion of range parameter %s into range\n", argv[w]);
    if (hasB && !parseWholeInteger(colon + 1, LLONG_MIN, LLONG_MAX, &item.last))
      fatal("error conversion of range parameter %s into range\n", argv[w]);
    if (item.first < 1) item.first = 1;
    selection.items.push_back(item);
  }
  return selection;
}

void applyFrameSelection(const FrameSelection& selection, int* flags, int nFrames) {
  for (int l = 0; l < nFrames; l++) flags[l] = 0;
  for (const FrameSelection::Item& item : selection.items) {
    if (!item.range) {
      const long long n = item.first;
      if (n > nFrames || n < 1)
        fatal("specified number of frame to convert %lld is out of the table %d\n", n, nFrames);
      report("converting frame: %lld\n", n);
      flags[n - 1] = 1;
      continue;
    }
    const long long a = item.first, b = std::min<long long>(item.last, nFrames);
    if (a > b) {
      report("no range conversion\n");
      continue;
    }
    report("converting range: %lld %lld\n", a, b);
    for (long long l = a; l <= b; l++) flags[l - 1] = 1;
  }
}

int parse_params_to_frames_to_convert(int* flags, int nFrames, char** argv, int argc) {
  for (int l = 0; l < nFrames; l++) flags[l] = 0;
  if (argc < 4) return 0;
  const FrameSelection selection = parseFrameSelection(argv, argc);
  applyFrameSelection(selection, flags, nFrames);
  return selection.allAtom ? 1 : 0;
}

int trafl2pdbs_main(int argc, char** argv) {
  if (argc < 3) {
    report(
        "usage: Quillonp_trafl2pdbs file_template.pdb file.trafl [AA] range(int|int:int) "
        "[range(int|int:int)] ... [--model=N] [--drop-incomplete] [--cif] [--data DIR]\n");
    report("examp: Quillonp_trafl2pdbs file_template.pdb file.trafl :22 56 103:153 1022:\n");
    fatal(
        "gives you: frames from the beginig to 22, frame 56, frames from 103 to 153, frames from 1022 to the "
        "end\n");
  }

  // The template is read as the simulator read it: the same --model and
  // --drop-incomplete give the same atoms. --cif writes mmCIF files; --data
  // names the data directory as the simulator's option does.
  StructureInput input;
  bool cifRequested = false;
  const char* dataOption = nullptr;
  std::vector<char*> words(argv, argv + 3);
  for (int w = 3; w < argc; w++) {
    const char* word = argv[w];
    if (strncmp(word, "--", 2) != 0) {
      words.push_back(argv[w]);
    } else if (strcmp(word, "--drop-incomplete") == 0) {
      input.prepare.dropIncomplete = true;
    } else if (strcmp(word, "--cif") == 0) {
      cifRequested = true;
    } else if (strcmp(word, "--data") == 0) {
      if (w + 1 >= argc) fatal("--data: give the data directory after it\n");
      dataOption = argv[++w];
    } else if (strncmp(word, "--model=", 8) == 0) {
      char* end = nullptr;
      const long v = strtol(word + 8, &end, 10);
      if (end == word + 8 || *end != '\0' || v < 1 || v > 1000000)
        fatal("%s: give the number of a model of the template, 1 for the first\n", word);
      input.read.model = (int)v;
    } else {
      fatal("unknown option %s: the options are --model=N, --drop-incomplete, --cif and --data DIR\n", word);
    }
  }
  argc = (int)words.size();
  argv = words.data();

  // Like the simulator, the converter runs only where the potentials are found.
  const DataDir dataDir = DataDir::locate(dataOption);

  const char* templateName = argv[1];
  const char* trajectoryName = argv[2];
  std::vector<char> scratch(strlen(argv[1]) + strlen(argv[2]) + 2);
  extract_exten(scratch.data(), argv[2]);
  if (strcmp(scratch.data(), "trafl") != 0)
    report("warning: program expects .trafl file as a second argument\n");

  std::vector<char> outputBase(strlen(argv[2]) + 1);
  cutout_exten(outputBase.data(), argv[2]);

  EntireStructure structure;
  EntireStructure* system = &structure;
  report("\nreading input pdb file: %s\n", templateName);
  const StructureModel templateModel = loadStructure(templateName, input);
  system->createFromModel(templateModel, 0, nullptr);
  report("numberOfChains: %d\n", system->numberOfChains);

  // The selection is checked for its form first; only the frames it names
  // are held in memory.
  const FrameSelection selection = parseFrameSelection(argv, argc);
  std::vector<Tframe> frames;
  const int nFrames =
      read_trafl_wo_bonds(&frames, trajectoryName, [&](int l) { return selection.selects(l); });
  report("%d frame(s) were read\n", nFrames);

  std::vector<int> frameFlags((size_t)(nFrames > 0 ? nFrames : 1));
  int* v_frames_to_convert = frameFlags.data();
  applyFrameSelection(selection, v_frames_to_convert, nFrames);
  if (nFrames == 0) fatal("trajectory %s holds no frame to convert\n", trajectoryName);
  if (std::count(frameFlags.begin(), frameFlags.begin() + nFrames, 1) == 0)
    fatal(
        "no frame of trajectory %s is selected (%d frame(s) read): give frame numbers or ranges, e.g. 5, "
        "2:7 or 1: for every frame\n",
        trajectoryName, nFrames);

  // Every selected frame is checked before the first file is written: a frame
  // that held another number of points than the first one would otherwise be
  // written with coordinates left over from an earlier frame.
  for (int l = 1; l <= nFrames; l++) {
    if (!v_frames_to_convert[l - 1]) continue;
    const Tframe& frame = frames[l - 1];
    if (frame.numberOfPointsRead != frame.numberOfPoints)
      fatal(
          "frame %d in trajectory %s holds %d points, but the first frame holds %d; it cannot be converted\n",
          l, trajectoryName, frame.numberOfPointsRead, frame.numberOfPoints);
    if (frame.numberOfPoints != system->numberOfAtoms)
      fatal("number of atoms %d in file %s doesn't match to number of atoms %d in trajectory %s, frame %d\n",
            system->numberOfAtoms, templateName, frame.numberOfPoints, trajectoryName, l);
  }

  std::string base = outputBase.data();
  if (cifRequested) base += ".cif";
  SnapshotFormat format = chooseSnapshotFormat(&base, system->topology);
  // A coordinate of a selected frame that PDB's eight columns cannot hold
  // (a long molecule reaching beyond -999.999 A) makes every snapshot of the
  // run mmCIF, as identifiers that do not fit do.
  for (int l = 1; l <= nFrames && format == SnapshotFormat::Pdb; l++) {
    if (!v_frames_to_convert[l - 1]) continue;
    for (const std::array<double, 3>& p : frames[l - 1].points) {
      int k = 0;
      while (k < 3 && fitsPdbCoordinate(p[(size_t)k])) ++k;
      if (k == 3) continue;
      report(
          "the %c coordinate %s of frame %d does not fit the PDB format: snapshots are written as mmCIF "
          "(%s-NNNNNN.cif)\n",
          "xyz"[k], pdbCoordinateText(p[(size_t)k]).c_str(), l, base.c_str());
      format = SnapshotFormat::Mmcif;
      break;
    }
  }
  std::vector<char> name(base.size() + 32);
  auto snapshotName = [&](int l) {
    snprintf(name.data(), name.size(), "%s-%06d%s", base.c_str(), l, snapshotExtension(format));
    return std::string(name.data());
  };
  // No snapshot may replace the template or the trajectory (a template that
  // is a snapshot of the same run, run-000001.pdb, is the usual way there).
  InputFiles inputs;
  inputs.add(templateName, "template");
  inputs.add(trajectoryName, "trajectory");
  for (int l = 1; l <= nFrames; l++)
    if (v_frames_to_convert[l - 1]) inputs.refuseOverwrite(snapshotName(l));

  // All atoms: the data directory's backbone fragments and the standard
  // residue each template residue stands for.
  AllAtomRebuilder rebuilder;
  if (selection.allAtom) rebuilder = AllAtomRebuilder(templateModel, dataDir);

  std::vector<Point3D> points;
  for (int l = 1; l <= nFrames; l++) {
    if (!v_frames_to_convert[l - 1]) continue;
    const Tframe& frame = frames[l - 1];
    points.resize((size_t)frame.numberOfPoints);
    for (int j = 0; j < frame.numberOfPoints; j++)
      points[(size_t)j] =
          Point3D(frame.points[(size_t)j][0], frame.points[(size_t)j][1], frame.points[(size_t)j][2]);
    if (!selection.allAtom) {
      writeSnapshot(snapshotName(l), format, SnapshotEnergy{frame.energy}, system->topology, points, {});
      continue;
    }
    const StructureModel model = rebuilder.rebuild(system->topology, points);
    const std::string path = allAtomSnapshotPath(snapshotName(l), format, model);
    if (path != snapshotName(l)) inputs.refuseOverwrite(path);
    writeAllAtomSnapshot(path, frame.energy, model);
  }

  return 0;
}
