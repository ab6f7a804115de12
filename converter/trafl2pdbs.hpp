#ifndef QUILLON_TRAFL2PDBS_HPP
#define QUILLON_TRAFL2PDBS_HPP

// The trajectory converter: reads a .trafl trajectory frame by frame, keeps
// the coordinates of the selected frames only, and writes them as PDB (or
// mmCIF) files through a system built from a structure template. Neither the
// points of a frame nor the frames of a trajectory have a fixed limit: the
// memory a run needs is that of the frames it converts.

#include <array>
#include <functional>
#include <vector>

#include "io/Trajectory.hpp"

// One trajectory frame in memory.
struct Tframe {
  // numberOfPoints (x, y, z), Å; empty for a frame that was not kept.
  std::vector<std::array<double, 3>> points;
  double energy = 0.0;            // fourth header column, kT
  double frameTemperature = 0.0;  // fifth header column, kT; stored only
  int numberOfPoints = 0;         // always the first frame's point count
  int numberOfPointsRead = 0;     // points the frame itself held in the file
};

// Reads every frame of the trajectory into *frames (one entry per frame, in
// file order); the coordinates of frame l (1-based) are kept when keep is
// empty or keep(l) holds. Returns the number of frames read. Errors are
// thrown as Error.
int read_trafl_wo_bonds(std::vector<Tframe>* frames, const char* filename,
                        const std::function<bool(int)>& keep = nullptr);

// The frame-selection words after the second argument, checked for their
// form before the trajectory is read: numbers N, ranges A:B, A: and :B (in
// word order), and the word AA.
struct FrameSelection {
  struct Item {
    bool range = false;
    long long first = 0, last = 0;  // a number: first; a range: first..last (last absent: LLONG_MAX)
  };
  std::vector<Item> items;
  bool allAtom = false;  // the word AA was seen

  // Whether frame l (1-based) is among the frames a trajectory of at least l
  // frames would convert.
  bool selects(long long l) const;
};
FrameSelection parseFrameSelection(char** argv, int argc);

// Sets flags[l - 1] for every frame l of nFrames that the selection names,
// reporting each word; a number beyond the trajectory is an Error.
void applyFrameSelection(const FrameSelection& selection, int* flags, int nFrames);

// Both of the above: sets flags[l - 1] for every frame l selected by the
// words after the second argument; returns 1 when the word AA was seen, else 0.
int parse_params_to_frames_to_convert(int* flags, int nFrames, char** argv, int argc);

// Number of ':' characters in text.
int count_semicolons(const char* text);

// out = the extension of the file name: the text after its last '.' (empty
// when the file name, after the last '/', has none; a leading '.' starts
// none).
void extract_exten(char* out, char* name);

// out = name without the extension of its file name (the whole name when it
// has none), so outputs land beside the trajectory under its name.
void cutout_exten(char* out, char* name);

// The whole program: command line, template, trajectory, selected snapshots.
// Returns the exit status of a normal run; errors end the process.
int trafl2pdbs_main(int argc, char** argv);

#endif
