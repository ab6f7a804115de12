#include "io/read_pdb.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Error.hpp"
#include "core/functions.hpp"

namespace {

// Atom-name alternatives ("C4'|C4*") are cut into a table of this size; the
// fourth item already ends the process.
constexpr int MAX_N_ITEMS = 4;
constexpr int INITIAL_ATOM_CAPACITY = 16000;
constexpr int LINE_BUFFER_SIZE = 1024;  // at most 1023 characters per read

// Copies the 1-based columns first..last of line into field; false when the
// line (of length len) ends before the last column.
bool copyColumns(char* field, const char* line, int len, int first, int last) {
  if (len < last) return false;
  int n = last - first + 1;
  memcpy(field, line + first - 1, n);
  field[n] = '\0';
  return true;
}

// Base-10 integer of a fixed-width field; a field without digits gives 0.
int fieldToInt(const char* field) { return static_cast<int>(strtol(field, nullptr, 10)); }

// Decimal number of a fixed-width field; false when it holds no number (not a
// number and infinity included).
bool fieldToDouble(const char* field, double* value) {
  return sscanf(field, "%lf", value) == 1 && std::isfinite(*value);
}

// Whether a fixed-width field holds one number and nothing but blanks (line
// feed and carriage return included) around it.
bool wholeNumber(const std::string& field, double* value) {
  const char* text = field.c_str();
  char* end = nullptr;
  *value = strtod(text, &end);
  if (end == text) return false;
  while (*end != '\0' && isspace((unsigned char)*end)) ++end;
  return *end == '\0';
}

bool isBlank(const std::string& field) {
  for (char c : field)
    if (!isspace((unsigned char)c)) return false;
  return true;
}

}  // namespace

std::string pdbCoordinateProblem(const std::string& line) {
  static const char* const kAxes[] = {"x", "y", "z"};
  const char* const kLayout = " (x, y and z are numbers in columns 31-38, 39-46 and 47-54)";
  const std::string kRunOn =
      "; a value below -999.999 or from 10000 on is wider than the eight columns of a PDB coordinate: "
      "write such a structure as mmCIF";
  // The columns the line shows, without its line end.
  size_t shown = line.size();
  while (shown > 0 && (line[shown - 1] == '\n' || line[shown - 1] == '\r')) --shown;
  auto field = [&](int first, int last) {
    return line.substr((size_t)first - 1, (size_t)(last - first + 1));
  };
  auto startsNumber = [](char c) { return isdigit((unsigned char)c) || c == '.'; };
  char text[160];
  for (int k = 0; k < 3; ++k) {
    const int first = 31 + 8 * k, last = first + 7;
    if (line.size() < (size_t)last) {
      snprintf(text, sizeof(text),
               "the line ends after column %zu, before the %s coordinate (columns %d-%d) ends", shown,
               kAxes[k], first, last);
      return text + std::string(kLayout);
    }
    const std::string f = field(first, last);
    double value = 0.0;
    if (isBlank(f)) {
      snprintf(text, sizeof(text), "the %s coordinate (columns %d-%d) is blank", kAxes[k], first, last);
      return text + std::string(kLayout);
    }
    if (!wholeNumber(f, &value)) {
      snprintf(text, sizeof(text), "the %s coordinate (columns %d-%d) holds \"%s\", which is not a number",
               kAxes[k], first, last, f.c_str());
      // The previous field filled to its first column and this one starting
      // with a digit: the previous value ran on into this field.
      if (k > 0 && !isspace((unsigned char)line[(size_t)first - 9]) && startsNumber(f[0]))
        return text + std::string("; the ") + kAxes[k - 1] + " value runs on into it" + kRunOn;
      return text + std::string(kLayout);
    }
    if (!std::isfinite(value)) {
      snprintf(text, sizeof(text),
               "the %s coordinate (columns %d-%d) holds \"%s\", which is not a finite number", kAxes[k],
               first, last, f.c_str());
      return text + std::string(kLayout);
    }
  }
  // z ran on when the occupancy's columns start with a digit and hold no
  // number of their own (a line either ends after column 54 or gives the
  // occupancy in columns 55-60).
  if (shown > 54 && startsNumber(line[54])) {
    double value = 0.0;
    const std::string occupancy = line.substr(54, 6);
    if (shown < 60 || !wholeNumber(occupancy, &value)) {
      snprintf(text, sizeof(text), "the z value runs on into the occupancy's columns 55-60 (\"%s\")",
               occupancy.c_str());
      return text + kRunOn;
    }
  }
  return "";
}

int T_read_pdb::fill_atom_strc(PdbAtom* atom, char* line) {
  int len = static_cast<int>(strlen(line));
  char field[16];
  if (len < 6) return 0;
  if (strncmp(line, "ATOM  ", 6) != 0 && strncmp(line, "HETATM", 6) != 0) return 0;

  if (!copyColumns(field, line, len, 7, 11)) return 0;
  atom->serial = fieldToInt(field);
  if (!copyColumns(atom->name, line, len, 13, 16)) return 0;
  if (!copyColumns(atom->resName, line, len, 18, 20)) return 0;

  if (len < 25) return 0;
  atom->chainId = line[21];
  copyColumns(field, line, len, 23, len < 26 ? 25 : 26);
  atom->resSeq = fieldToInt(field);

  // Coordinates that cannot be read (a field cut short, blank, not wholly one
  // finite number) make no atom: read_file refuses such a record.
  if (!pdbCoordinateProblem(line).empty()) return 0;
  copyColumns(field, line, len, 31, 38);
  fieldToDouble(field, &atom->coords.x);
  copyColumns(field, line, len, 39, 46);
  fieldToDouble(field, &atom->coords.y);
  copyColumns(field, line, len, 47, 54);
  fieldToDouble(field, &atom->coords.z);

  // Occupancy and B-factor when the line reaches their columns; a blank field
  // counts as an absent one.
  atom->occupancy = 1.0;
  atom->bfactor = 0.0;
  if (len >= 60) {
    copyColumns(field, line, len, 55, 60);
    if (!fieldToDouble(field, &atom->occupancy)) atom->occupancy = 1.0;
    if (len >= 66) {
      copyColumns(field, line, len, 61, 66);
      if (!fieldToDouble(field, &atom->bfactor)) atom->bfactor = 0.0;
    }
  }
  return 1;
}

int T_read_pdb::read_file(const char* filename) {
  atomTable.reserve(INITIAL_ATOM_CAPACITY);
  FILE* file = fopen(filename, "r");
  if (!file) fatal("error reading file: %s\n", filename);

  char line[LINE_BUFFER_SIZE];
  PdbAtom scratch;
  int lineNumber = 0;
  bool lineStart = true;  // the piece read starts a line (a longer line comes in pieces)
  while (fgets(line, LINE_BUFFER_SIZE, file)) {
    char* record = line;
    if (lineStart) {
      ++lineNumber;
      // A byte-order mark before a line's first record is dropped.
      if (strncmp(record, kByteOrderMark, 3) == 0) record += 3;
    }
    lineStart = strchr(line, '\n') != nullptr;
    if (fill_atom_strc(&scratch, record)) {
      atomTable.push_back(scratch);
      n_atoms++;
    } else if (strncmp(record, "ATOM  ", 6) == 0 || strncmp(record, "HETATM", 6) == 0) {
      // An atom record whose coordinates cannot be read would otherwise be
      // skipped, and its atom reported missing.
      const std::string problem = pdbCoordinateProblem(record);
      fclose(file);
      fatal("PDB file %s, line %d: the coordinates of this atom record cannot be read: %s\n", filename,
            lineNumber, problem.c_str());
    }
  }
  fclose(file);

  if (n_atoms == 0) fatal("\ninput file: %s, contains no atoms, a proper pdb file is required\n", filename);

  // Residues: a new one wherever resSeq changes, and where the chain
  // identifier changes, so that a chain starting with the number its
  // predecessor ended with does not lose its first residue to it.
  residueTable.clear();
  residueTable.push_back(T_residue_pointer{0, 1});
  for (int i = 1; i < n_atoms; i++) {
    if (atomTable[i].resSeq != atomTable[i - 1].resSeq || atomTable[i].chainId != atomTable[i - 1].chainId)
      residueTable.push_back(T_residue_pointer{i, 1});
    else
      residueTable.back().nAtoms++;
  }
  n_residues = static_cast<int>(residueTable.size());

  // Chains: a new one wherever the chain identifier of a residue's first atom
  // differs from the previous residue's.
  chainTable.clear();
  chainTable.push_back(T_chain_pointer{0, 1, 0});
  for (int j = 1; j < n_residues; j++) {
    char previous = atomTable[residueTable[j - 1].firstAtom].chainId;
    char current = atomTable[residueTable[j].firstAtom].chainId;
    if (current != previous)
      chainTable.push_back(T_chain_pointer{residueTable[j].firstAtom, 1, j});
    else
      chainTable.back().nResidues++;
  }
  n_chains = static_cast<int>(chainTable.size());

  selectedChain = 0;
  return n_atoms;
}

char T_read_pdb::get_chain_id(int chainIndex) {
  if (chainIndex < 0 || chainIndex >= n_chains)
    fatal(
        "char T_read_pdb::get_chain_id(int): request getting number of residues of chain %d which is out of "
        "the table size 0-%d\n",
        chainIndex, n_chains - 1);
  return atomTable[chainTable[chainIndex].firstAtom].chainId;
}

int T_read_pdb::get_n_residues_in_chain(int chainIndex) {
  if (chainIndex < 0 || chainIndex >= n_chains)
    fatal(
        "T_read_pdb::get_n_residues_in_chain(int): request getting number of residues of chain %d which is "
        "out of the table size 0-%d\n",
        chainIndex, n_chains - 1);
  return chainTable[chainIndex].nResidues;
}

int T_read_pdb::select_chain_for_reading(int chainIndex) {
  if (chainIndex < 0 || chainIndex >= n_chains)
    fatal(
        "T_read_pdb::select_chain_for_reading(int): reference to the chain %d which is                    "
        "outside the table size 0-%d\n",
        chainIndex, n_chains - 1);
  selectedChain = chainIndex;
  return selectedChain;
}

int T_read_pdb::get_atom_from_selected_chain(PdbAtom* out, int r, const char* names) {
  const T_chain_pointer& chain = chainTable[selectedChain];
  if (r < 0 || r >= chain.nResidues)
    fatal(
        "T_read_pdb::get_atom_from_selected_chain(Tatom*,int,const char*): request getting residue nr %d of "
        "chain %d which is outside the table size 0-%d for this chain\n",
        r, selectedChain, chain.nResidues - 1);
  return get_atom(out, chain.firstResidue + r, names);
}

int T_read_pdb::get_atom(PdbAtom* out, int residueIndex, const char* names) {
  if (residueIndex < 0 || residueIndex >= n_residues)
    fatal(
        "T_read_pdb::get_atom(Tatom,int,const char): request getting residue %d which is out of the residue "
        "table size 0-%d\n",
        residueIndex, n_residues - 1);

  // A name with blanks is one raw, blank-padded field; otherwise it is a list
  // of "|"-separated alternatives compared with the blank-free atom name.
  const bool raw = are_there_spaces(names);
  char rawName[32];
  std::string alternatives;
  char* items[MAX_N_ITEMS];
  int nItems = 0;
  if (raw) {
    strncpy(rawName, names, 31);
    rawName[31] = '\0';
  } else {
    alternatives = names;
    nItems = split_string(items, &alternatives[0], "|", MAX_N_ITEMS);
  }

  const T_residue_pointer& residue = residueTable[residueIndex];
  int count = 0;
  for (int i = residue.firstAtom; i < residue.firstAtom + residue.nAtoms; i++) {
    const PdbAtom& atom = atomTable[i];
    bool match = false;
    if (raw) {
      match = strcmp(atom.name, rawName) == 0;
    } else {
      char plainName[sizeof(atom.name)];
      del_spaces(plainName, atom.name);
      for (int k = 0; k < nItems && !match; k++) match = strcmp(plainName, items[k]) == 0;
    }
    if (!match) continue;
    if (count == 0) *out = atom;
    count++;
  }
  return count;
}

StructureModel T_read_pdb::toModel(const char* source) const {
  StructureModel model;
  model.source = source ? source : "";
  for (const T_chain_pointer& c : chainTable) {
    ModelChain chain;
    chain.id = std::string(1, atomTable[c.firstAtom].chainId);
    for (int r = c.firstResidue; r < c.firstResidue + c.nResidues; r++) {
      const T_residue_pointer& rp = residueTable[r];
      ModelResidue residue;
      char name[sizeof(PdbAtom::name)];
      del_spaces(name, atomTable[rp.firstAtom].resName);
      residue.name = name;
      residue.number = atomTable[rp.firstAtom].resSeq;
      for (int i = rp.firstAtom; i < rp.firstAtom + rp.nAtoms; i++) {
        const PdbAtom& a = atomTable[i];
        ModelAtom atom;
        del_spaces(name, a.name);
        atom.name = name;
        atom.position = a.coords;
        atom.occupancy = a.occupancy;
        atom.bfactor = a.bfactor;
        atom.serial = a.serial;
        residue.atoms.push_back(atom);
      }
      chain.residues.push_back(std::move(residue));
    }
    model.chains.push_back(std::move(chain));
  }
  return model;
}

StructureModel readPdbModel(const char* filename) {
  T_read_pdb reader;
  reader.read_file(filename);
  return reader.toModel(filename);
}

int split_string(char** items, char* text, const char* delimiters, int max_n_items) {
  int count = 0;
  char* p = text;
  while (true) {
    p += strspn(p, delimiters);
    if (*p == '\0') return count;
    char* end = p + strcspn(p, delimiters);
    // Items beyond the caller's table are not stored (the limit below stops
    // the process before a fourth item is used anyway).
    if (count < max_n_items) items[count] = p;
    count++;
    if (count >= MAX_N_ITEMS) {
      report(
          "too many items in output list from parsing in function split_string(char*,const "
          "char*,char**,int)\n");
      fatal("increase constant MAX_N_ITEMS and recompile\n");
    }
    if (*end == '\0') return count;
    *end = '\0';
    p = end + 1;
  }
}

int are_there_spaces(const char* s) { return strchr(s, ' ') != nullptr ? 1 : 0; }
