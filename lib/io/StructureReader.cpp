// Reading PDB and mmCIF (PDBx) files, gzipped or not, into a structure model
// with gemmi. The gemmi headers are included here only: they are slow to
// compile.
#include "io/StructureReader.hpp"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <gemmi/cif.hpp>
#include <gemmi/mmcif.hpp>
#include <gemmi/pdb.hpp>
#include <string>
#include <vector>

#include "core/Error.hpp"
#include "io/Snapshot.hpp"
#include "io/read_pdb.hpp"

namespace {

// The chain-end atoms a file records (ChainEndAtom), gathered as read, then
// put on the residues they adjoin.
class ChainEndList {
 public:
  void add(const ChainEndAtom& atom) { atoms_.push_back(atom); }

  // Each atom onto its residue; an atom whose residue the model lacks, or
  // given twice, is refused.
  void attachTo(StructureModel* model) const {
    for (const ChainEndAtom& a : atoms_) {
      const std::string residue =
          std::to_string(a.residueNumber) + (a.insertionCode == ' ' ? "" : std::string(1, a.insertionCode));
      const char* chain = a.chainId.empty() ? " " : a.chainId.c_str();
      ModelResidue* target = nullptr;
      for (ModelChain& c : model->chains)
        if (c.id == a.chainId)
          for (ModelResidue& r : c.residues)
            if (r.number == a.residueNumber && r.insertionCode == a.insertionCode) target = &r;
      if (target == nullptr)
        fatal(
            "structure file %s: the chain-end atom %s beside chain %s, residue %s adjoins no residue of the "
            "file; correct the chain or the residue number, or remove it\n",
            model->source.c_str(), a.name.c_str(), chain, residue.c_str());
      if (target->endAtom(a.name.c_str()) != nullptr)
        fatal("structure file %s: the chain-end atom %s beside chain %s, residue %s is given twice; keep one\n",
              model->source.c_str(), a.name.c_str(), chain, residue.c_str());
      ModelAtom atom;
      atom.name = a.name;
      atom.position = a.position;
      target->endAtoms.push_back(atom);
    }
  }

 private:
  std::vector<ChainEndAtom> atoms_;
};

// --- the bytes of the file ----------------------------------------------------

// The whole content of the file, uncompressed when it is gzip data (told by
// zlib from the content, not from the extension); *compressed says which.
std::string readContent(const std::string& path, bool* compressed) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    fatal("cannot open structure file %s: %s\n", path.c_str(), strerror(errno));
  if (S_ISDIR(info.st_mode))
    fatal("structure file %s is a directory: give the path of a PDB or mmCIF file\n", path.c_str());
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) fatal("cannot open structure file %s: %s\n", path.c_str(), strerror(errno));
  std::string text;
  std::vector<char> buffer(1 << 16);
  int n = 0;
  while ((n = gzread(file, buffer.data(), (unsigned)buffer.size())) > 0)
    text.append(buffer.data(), (size_t)n);
  int status = Z_OK;
  const char* message = gzerror(file, &status);
  const std::string zlibMessage = message ? message : "";
  *compressed = gzdirect(file) == 0;
  gzclose(file);
  if (n < 0 || status != Z_OK)
    fatal(
        "structure file %s cannot be read (%s): check that it is a whole PDB or mmCIF file, gzipped or not\n",
        path.c_str(), zlibMessage.empty() ? "read error" : zlibMessage.c_str());
  return text;
}

bool startsWithNoCase(const std::string& text, size_t at, const char* prefix) {
  for (size_t k = 0; prefix[k] != '\0'; ++k) {
    if (at + k >= text.size()) return false;
    if (tolower((unsigned char)text[at + k]) != tolower((unsigned char)prefix[k])) return false;
  }
  return true;
}

// Where the first character that is neither blank nor inside a '#' comment
// line stands; text.size() when there is none.
size_t firstContent(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    if (isspace((unsigned char)text[i])) {
      ++i;
    } else if (text[i] == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else {
      break;
    }
  }
  return i;
}

// mmCIF starts with a data block (or, cut short, with a loop or a tag) or
// holds the atom table; anything else is read as PDB.
bool isMmcif(const std::string& text, size_t start) {
  if (startsWithNoCase(text, start, "data_") || startsWithNoCase(text, start, "loop_") || text[start] == '_')
    return true;
  return text.find("\n_atom_site.") != std::string::npos;
}

// --- PDB ----------------------------------------------------------------------

// The 1-based columns first..last of a line of length lineLength (its line
// feed counted), as the project's strict PDB reader cuts them; false when the
// line ends before the last column.
bool pdbField(const std::string& line, size_t lineLength, int first, int last, std::string* field) {
  if (lineLength < (size_t)last) return false;
  *field = line.substr((size_t)first - 1, (size_t)(last - first + 1));
  return true;
}

// A decimal number of a field as the strict reader reads it (sscanf);
// false when it holds none or not a finite one.
bool pdbNumber(const std::string& field, double* value) {
  return sscanf(field.c_str(), "%lf", value) == 1 && std::isfinite(*value);
}

// Overwrites the 1-based columns first..last of line with text, padding the
// line with blanks when it is shorter.
void putColumns(std::string& line, int first, const char* text) {
  const size_t end = (size_t)first - 1 + strlen(text);
  if (line.size() < end) line.resize(end, ' ');
  line.replace((size_t)first - 1, strlen(text), text);
}

// The text of a PDB file as gemmi is given it, and the file's MODRES list.
// Atom records are read the way the project's strict PDB reader reads them, so
// that a clean file gives the same model through either reader:
// - an occupancy the strict reader does not find (the line ends before
//   column 60, or the field holds no number) is written as 1.00, a B-factor
//   it does not find (before column 66, or no number) as 0.00; gemmi would
//   give 0 and 20;
// - a record whose coordinates cannot be read (a field cut short, blank, not
//   wholly one finite number, or run into by a value wider than its
//   columns) is refused with its line number and what is wrong (gemmi would
//   place the atom at the origin, or read the digits that ran on as the
//   next coordinate);
// - END records are left out: the strict reader reads on after them (files
//   put together with cat), gemmi would stop;
// - the charge columns 79-80 are blanked (not used; gemmi refuses some
//   malformed ones) and ANISOU records are left out (not used; gemmi refuses
//   them out of place).
// *elements says whether any atom record gives its element (columns 77-78).
// The chain-end atoms a snapshot records (chainEndRemark) are read into
// *chainEnds.
std::string preparePdbText(const std::string& text, const std::string& path,
                           std::map<std::string, std::string>* modified, bool* elements,
                           ChainEndList* chainEnds) {
  *elements = false;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t start = 0;
  int lineNumber = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool hasLineFeed = end != std::string::npos;
    if (!hasLineFeed) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    const size_t lineLength = line.size() + (hasLineFeed ? 1 : 0);  // as fgets sees it

    if (startsWithNoCase(line, 0, "ANIS")) continue;
    ChainEndAtom chainEnd;
    if (readChainEndRemark(line, path, lineNumber, &chainEnd)) {
      chainEnds->add(chainEnd);
      continue;
    }
    if (startsWithNoCase(line, 0, "END") && (line.size() == 3 || isspace((unsigned char)line[3]))) continue;
    if (startsWithNoCase(line, 0, "MODRES") && line.size() >= 27) {
      // MODRES: the residue name in columns 13-15, its standard parent in 25-27.
      const std::string name = gemmi::pdb_impl::read_string(line.c_str() + 12, 3);
      const std::string parent = gemmi::pdb_impl::read_string(line.c_str() + 24, 3);
      if (!name.empty() && !parent.empty()) modified->emplace(name, parent);
    }
    if (startsWithNoCase(line, 0, "ATOM") || startsWithNoCase(line, 0, "HETA")) {
      const std::string problem = pdbCoordinateProblem(hasLineFeed ? line + '\n' : line);
      if (!problem.empty())
        fatal("structure file %s, line %d: the coordinates of this atom record cannot be read: %s\n",
              path.c_str(), lineNumber, problem.c_str());
      std::string field;
      double value = 0.0;
      const bool occupancy = pdbField(line, lineLength, 55, 60, &field) && pdbNumber(field, &value);
      const bool bfactor = pdbField(line, lineLength, 61, 66, &field) && pdbNumber(field, &value);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!occupancy) putColumns(line, 55, "  1.00");
      if (!bfactor) putColumns(line, 61, "  0.00");
      for (size_t k = 78; k < 80 && k < line.size(); ++k) line[k] = ' ';
      for (size_t k = 76; k < 78 && k < line.size(); ++k)
        *elements = *elements || isalpha((unsigned char)line[k]);
    }
    out += line;
    out += '\n';
  }
  return out;
}

// --- mmCIF --------------------------------------------------------------------

// The chain-end atoms of a snapshot, rows of kChainEndCategory.
void readChainEnds(gemmi::cif::Block& block, const std::string& path, ChainEndList* chainEnds) {
  const std::string category = kChainEndCategory;
  for (auto row : block.find(category, {"auth_asym_id", "auth_seq_id", "?pdbx_PDB_ins_code", "atom_id",
                                        "Cartn_x", "Cartn_y", "Cartn_z"})) {
    ChainEndAtom atom;
    atom.chainId = row.str(0);
    atom.name = row.str(3);
    double xyz[3];
    char* stop = nullptr;
    const std::string number = row.str(1);
    const long residue = strtol(number.c_str(), &stop, 10);
    bool ok = stop != number.c_str() && *stop == '\0' && (atom.name == "P" || atom.name == "C4'" || atom.name == "CA");
    for (int k = 0; k < 3 && ok; ++k) ok = pdbNumber(row.str(4 + k), &xyz[k]);
    if (!ok)
      fatal("structure file %s: a row of %s cannot be read (chain %s, residue %s, atom %s); correct or remove it\n",
            path.c_str(), category.c_str(), atom.chainId.c_str(), number.c_str(), atom.name.c_str());
    atom.residueNumber = (int)residue;
    atom.insertionCode = row.has2(2) && !row.str(2).empty() ? row.str(2)[0] : ' ';
    atom.position = Point3D(xyz[0], xyz[1], xyz[2]);
    chainEnds->add(atom);
  }
}

// The loop of the _atom_site category in the block, or null.
gemmi::cif::Loop* atomSiteLoop(gemmi::cif::Block& block) {
  for (gemmi::cif::Item& item : block.items)
    if (item.type == gemmi::cif::ItemType::Loop && !item.loop.tags.empty() &&
        startsWithNoCase(item.loop.tags[0], 0, "_atom_site."))
      return &item.loop;
  return nullptr;
}

// Adds a column of one value to a loop that lacks the tag.
void addColumnIfMissing(gemmi::cif::Loop& loop, const std::string& tag, const std::string& value) {
  if (loop.has_tag(tag)) return;
  const size_t width = loop.width(), length = loop.length();
  std::vector<std::string> values;
  values.reserve((width + 1) * length);
  for (size_t row = 0; row < length; ++row) {
    for (size_t col = 0; col < width; ++col) values.push_back(std::move(loop.values[row * width + col]));
    values.push_back(value);
  }
  loop.tags.push_back(tag);
  loop.values = std::move(values);
}

// Fills in what gemmi needs and minimal mmCIF files (written by modelling
// programs) may leave out: an occupancy of 1 and a B-factor of 0 for atoms
// that give none (gemmi would give a B-factor of 50), no alternate locations
// and unknown elements when those columns are missing.
void completeAtomSite(gemmi::cif::Block& block) {
  gemmi::cif::Loop* loop = atomSiteLoop(block);
  if (!loop) return;
  addColumnIfMissing(*loop, "_atom_site.type_symbol", "?");
  addColumnIfMissing(*loop, "_atom_site.label_alt_id", ".");
  addColumnIfMissing(*loop, "_atom_site.occupancy", "1");
  addColumnIfMissing(*loop, "_atom_site.B_iso_or_equiv", "0");
  const int b = loop->find_tag("_atom_site.B_iso_or_equiv");
  const size_t width = loop->width();
  for (size_t row = 0; row < loop->length(); ++row) {
    std::string& v = loop->values[row * width + (size_t)b];
    if (gemmi::cif::is_null(v)) v = "0";
  }
}

// The file's list of modified residues, _pdbx_struct_mod_residue: the
// residue name (label or author) and its parent.
void readModifiedResidues(gemmi::cif::Block& block, std::map<std::string, std::string>* modified) {
  for (auto row :
       block.find("_pdbx_struct_mod_residue.", {"parent_comp_id", "?label_comp_id", "?auth_comp_id"})) {
    const int nameColumn = row.has2(1) ? 1 : 2;
    if (!row.has2(0) || !row.has2(nameColumn)) continue;
    modified->emplace(row.str(nameColumn), row.str(0));
  }
}

// --- from gemmi's structure to the model -------------------------------------

int atomCount(const gemmi::Model& model) {
  int n = 0;
  for (const gemmi::Chain& chain : model.chains)
    for (const gemmi::Residue& residue : chain.residues) n += (int)residue.atoms.size();
  return n;
}

// "A 12" or "A 12B": chain, number and insertion code.
std::string residueLabel(const std::string& chainId, const gemmi::Residue& residue) {
  std::string label = chainId + " " + std::to_string(residue.seqid.num.value);
  if (residue.seqid.icode != ' ') label += residue.seqid.icode;
  return label;
}

// The conformer of a residue to keep: the alternate location whose atoms have
// the highest mean occupancy, the first in file order on a tie; '\0' when the
// residue has none. *conformers is the number of alternate locations.
char chooseAlternateLocation(const std::vector<const gemmi::Residue*>& group, int* conformers) {
  std::vector<char> order;
  std::vector<double> sum;
  std::vector<int> count;
  for (const gemmi::Residue* residue : group)
    for (const gemmi::Atom& atom : residue->atoms) {
      if (!atom.altloc) continue;
      size_t k = 0;
      while (k < order.size() && order[k] != atom.altloc) ++k;
      if (k == order.size()) {
        order.push_back(atom.altloc);
        sum.push_back(0.0);
        count.push_back(0);
      }
      sum[k] += atom.occ;
      ++count[k];
    }
  *conformers = (int)order.size();
  if (order.empty()) return '\0';
  size_t best = 0;
  for (size_t k = 1; k < order.size(); ++k)
    if (sum[k] / count[k] > sum[best] / count[best] + 1e-6) best = k;
  return order[best];
}

// A name without blanks, inner ones included, as the strict reader keeps
// names ("N A" of a haem is "NA").
std::string withoutBlanks(std::string name) {
  name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
  return name;
}

// Occupancy and B-factor are kept as float by gemmi: from a PDB file they are
// rounded back to the two decimals of their columns, which gives exactly the
// double a decimal parse of the column gives.
double fromFloat(float value, bool pdb) {
  return pdb ? std::round((double)value * 100.0) / 100.0 : (double)value;
}

// Appends the atoms of a residue that have no alternate location or altloc;
// their elements when the file gives elements (a PDB file without element
// columns gives none).
void appendAtoms(const gemmi::Residue& residue, char altloc, bool pdb, bool elements, const std::string& path,
                 const std::string& label, ModelResidue* out) {
  for (const gemmi::Atom& atom : residue.atoms) {
    if (atom.altloc && atom.altloc != altloc) continue;
    ModelAtom a;
    a.name = withoutBlanks(atom.name);
    a.position = Point3D(atom.pos.x, atom.pos.y, atom.pos.z);
    if (!std::isfinite(a.position.x) || !std::isfinite(a.position.y) || !std::isfinite(a.position.z))
      fatal("structure file %s: atom %s of residue %s %s has no coordinates; give x, y and z of every atom\n",
            path.c_str(), atom.name.c_str(), label.c_str(), residue.name.c_str());
    a.occupancy = std::isfinite(atom.occ) ? fromFloat(atom.occ, pdb) : 1.0;
    a.bfactor = std::isfinite(atom.b_iso) ? fromFloat(atom.b_iso, pdb) : 0.0;
    // An atom of one of several conformers has an occupancy below 1 only
    // because the conformers share the site. The conformer taken is the one
    // kept, and the position restraints of the simulator (-P) read the
    // occupancy (0 frozen, between 0 and 1 restrained), so its atoms get 1.
    if (atom.altloc && a.occupancy > 0.0 && a.occupancy < 1.0) a.occupancy = 1.0;
    a.serial = atom.serial;
    a.altLoc = atom.altloc ? atom.altloc : ' ';
    a.hetero = residue.het_flag == 'H';
    if (elements && atom.element != gemmi::El::X) a.element = atom.element.uname();
    out->atoms.push_back(std::move(a));
  }
}

// The residue named by 'named' with the atoms of sources (itself, or every
// residue at its position) that have no alternate location or altloc.
ModelResidue toModelResidue(const gemmi::Residue& named, const std::vector<const gemmi::Residue*>& sources,
                            char altloc, bool pdb, bool elements, const std::string& path,
                            const std::string& label) {
  ModelResidue out;
  out.name = withoutBlanks(named.name);
  out.number = named.seqid.num.value;
  out.insertionCode = named.seqid.icode;
  for (const gemmi::Residue* source : sources) appendAtoms(*source, altloc, pdb, elements, path, label, &out);
  return out;
}

// One chain of the model: a run of records of one author chain identifier
// (as the strict reader cuts chains; a file that lists a chain identifier
// again further down, as for the ligands and waters of a chain, or a protein
// and an RNA chain under one identifier, gives another chain).
ModelChain toModelChain(const gemmi::Chain& source, bool pdb, bool elements, const std::string& path,
                        ReadSummary* summary) {
  ModelChain chain;
  // A blank PDB chain identifier stays one blank, as the strict reader keeps it.
  chain.id = source.name.empty() ? " " : source.name;
  std::vector<const gemmi::Residue*> residues;
  for (const gemmi::Residue& residue : source.residues) residues.push_back(&residue);

  // Residues of one number and insertion code next to each other are the
  // conformers of one residue when their atoms carry alternate locations
  // (a residue whose conformers are different residues, as a G and an A at
  // one position): one conformer is kept for all of them.
  for (size_t i = 0; i < residues.size();) {
    size_t j = i + 1;
    while (j < residues.size() && residues[j]->seqid.num == residues[i]->seqid.num &&
           residues[j]->seqid.icode == residues[i]->seqid.icode)
      ++j;
    const std::vector<const gemmi::Residue*> group(residues.begin() + (long)i, residues.begin() + (long)j);
    int conformers = 0;
    const char altloc = chooseAlternateLocation(group, &conformers);
    const std::string label = residueLabel(chain.id, *residues[i]);
    if (conformers > 0) summary->alternateLocations.push_back(label + " (" + std::string(1, altloc) + ")");
    if (group.size() > 1 && altloc) {
      // Several residues at one position with alternate locations: the
      // conformers are different residues (a G and an A). One residue, named
      // as the first that has an atom of the conformer taken, with the atoms
      // of that conformer and those without alternate location.
      const gemmi::Residue* named = group[0];
      for (auto k = group.rbegin(); k != group.rend(); ++k)
        for (const gemmi::Atom& atom : (*k)->atoms)
          if (atom.altloc == altloc) named = *k;
      chain.residues.push_back(toModelResidue(*named, group, altloc, pdb, elements, path, label));
    } else {
      for (const gemmi::Residue* residue : group) {
        ModelResidue r = toModelResidue(*residue, {residue}, altloc, pdb, elements, path,
                                        residueLabel(chain.id, *residue));
        if (!r.atoms.empty()) chain.residues.push_back(std::move(r));
      }
    }
    i = j;
  }
  return chain;
}

}  // namespace

StructureModel readStructureFile(const std::string& path, const ReadOptions& options, ReadSummary* summary) {
  ReadSummary local;
  if (!summary) summary = &local;
  *summary = ReadSummary();

  bool compressed = false;
  std::string text = readContent(path, &compressed);
  // A byte-order mark (an editor's UTF-8 signature) is no part of a record:
  // it is dropped at the start of the file and of every line (files joined
  // with cat), where it would hide the record name of an atom.
  for (size_t at = text.find(kByteOrderMark); at != std::string::npos; at = text.find(kByteOrderMark, at))
    if (at == 0 || text[at - 1] == '\n')
      text.erase(at, 3);
    else
      at += 3;
  // PDB and mmCIF are ASCII; bytes above 0x7f can only be free text, which is
  // not read. They become '?', because gemmi's record-name tests shift them
  // as negative chars (undefined behaviour).
  for (char& c : text)
    if ((unsigned char)c > 0x7f) c = '?';
  const size_t start = firstContent(text);
  if (start >= text.size())
    fatal("structure file %s is empty: give a PDB or mmCIF file with atom records\n", path.c_str());
  const bool mmcif = isMmcif(text, start);
  summary->format = std::string(mmcif ? "mmCIF" : "PDB") + (compressed ? " (gzip)" : "");

  StructureModel model;
  model.source = path;
  gemmi::Structure structure;
  ChainEndList chainEnds;
  bool elements = true;  // the file gives elements (gemmi would guess them from the names)
  try {
    if (mmcif) {
      gemmi::cif::Document document = gemmi::cif::read_memory(text.data(), text.size(), path.c_str());
      if (document.blocks.empty()) fatal("structure file %s holds no mmCIF data block\n", path.c_str());
      completeAtomSite(document.blocks[0]);
      readModifiedResidues(document.blocks[0], &model.modifiedResidues);
      readChainEnds(document.blocks[0], path, &chainEnds);
      structure = gemmi::make_structure(document);
    } else {
      const std::string pdbText = preparePdbText(text, path, &model.modifiedResidues, &elements, &chainEnds);
      structure = gemmi::read_pdb_from_memory(pdbText.data(), pdbText.size(), path);
    }
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    fatal("structure file %s cannot be read as %s: %s\n", path.c_str(), mmcif ? "mmCIF" : "PDB", e.what());
  }

  int totalAtoms = 0;
  for (const gemmi::Model& m : structure.models) totalAtoms += atomCount(m);
  if (totalAtoms == 0)
    fatal(
        "structure file %s holds no atoms (no %s): give a PDB or mmCIF file of the structure\n", path.c_str(),
        mmcif ? "_atom_site table with id, type_symbol, label_asym_id, auth_seq_id, Cartn_x, Cartn_y, Cartn_z"
              : "ATOM or HETATM records");
  summary->modelsInFile = (int)structure.models.size();
  if (options.model < 1 || options.model > summary->modelsInFile)
    fatal("structure file %s holds %d model(s); model %d was asked for: choose one from 1 to %d\n",
          path.c_str(), summary->modelsInFile, options.model, summary->modelsInFile);
  summary->modelTaken = options.model;
  const gemmi::Model& taken = structure.models[(size_t)options.model - 1];
  if (atomCount(taken) == 0)
    fatal("model %d of structure file %s holds no atoms: choose another model\n", options.model,
          path.c_str());

  for (const gemmi::Chain& source : taken.chains) {
    ModelChain chain = toModelChain(source, !mmcif, elements, path, summary);
    if (!chain.residues.empty()) model.chains.push_back(std::move(chain));
  }
  chainEnds.attachTo(&model);
  return model;
}
