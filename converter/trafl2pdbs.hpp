#ifndef QUILLON_TRAFL2PDBS_HPP
#define QUILLON_TRAFL2PDBS_HPP

// The trajectory converter: reads every frame of a .trafl trajectory into
// memory and writes selected frames as PDB files through a system built from
// a PDB template.

#include "io/Trajectory.hpp"

// Frame slots of the frame table (one fewer can be filled); the points a
// frame can hold are the trajectory reader's MAX_POINTS.
constexpr int MAX_FRAMES = 150000;

// One trajectory frame in memory.
struct Tframe {
  double (*points)[3] = nullptr;  // owned: numberOfPoints (x, y, z), Å
  double energy = 0.0;            // fourth header column, kT
  double frameTemperature = 0.0;  // fifth header column, kT; stored only
  int numberOfPoints = 0;         // always the first frame's point count
  int numberOfPointsRead = 0;     // points the frame itself held in the file

  Tframe() = default;
  ~Tframe() { delete[] points; }
  Tframe(const Tframe&) = delete;
  Tframe& operator=(const Tframe&) = delete;
};

// Reads every frame of the trajectory into frames (MAX_FRAMES slots); returns
// the number of frames read. Errors end the process.
int read_trafl_wo_bonds(Tframe* frames, const char* filename);

// Sets flags[l - 1] for every frame l selected by the words after the second
// argument; returns 1 when the word AA was seen, else 0.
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
