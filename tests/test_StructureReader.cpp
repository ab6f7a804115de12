// The structure reader (gemmi): PDB and mmCIF, gzipped or not, recognised
// from the content; one model; one conformer per residue; the fields of
// atoms and residues; the file's list of modified residues; its refusals.
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "core/Error.hpp"
#include "io/StructureReader.hpp"
#include "io/read_pdb.hpp"

namespace {

// A uridine with plausible bond lengths (Å), its P at the origin; the next
// nucleotide is the same one moved by kStep, which puts its P 1.6 Å from
// this one's O3'.
struct TemplateAtom {
  const char* name;
  double x, y, z;
};
const TemplateAtom kUridine[] = {
    {"P", 0.000, 0.000, 0.000},     {"OP1", -0.500, 1.400, 0.000},  {"OP2", -0.482, -0.899, -1.072},
    {"O5'", 1.590, 0.000, 0.000},   {"C5'", 2.329, 0.423, -1.161},  {"C4'", 3.812, 0.325, -0.893},
    {"O4'", 4.187, 1.348, 0.064},   {"C3'", 4.276, -1.006, -0.322}, {"O3'", 5.608, -1.273, -0.734},
    {"C2'", 3.637, -1.999, -1.280}, {"O2'", 2.280, -2.186, -0.946}, {"C1'", 4.402, 0.744, 1.320},
    {"N1", 4.301, 1.789, 2.350},    {"C2", 4.473, 1.463, 3.690},    {"O2", 4.709, 0.300, 4.015},
    {"N3", 4.377, 2.451, 4.663},    {"C4", 4.110, 3.764, 4.296},    {"O4", 4.025, 4.639, 5.157},
    {"C5", 3.938, 4.090, 2.956},    {"C6", 4.033, 3.102, 1.983},
};
const Point3D kStep(6.423, -0.681, -1.978);

Point3D templatePosition(const TemplateAtom& a, int slot, const Point3D& shift = Point3D()) {
  return Point3D(a.x, a.y, a.z) + kStep * (double)slot + shift;
}

// One ATOM or HETATM record with every column up to the element; names of
// up to three characters start in column 14.
std::string pdbLine(const char* record, int serial, const std::string& name, char altLoc,
                    const std::string& residue, char chain, int number, char icode, const Point3D& p,
                    double occupancy = 1.0, double bfactor = 20.0, const std::string& element = "") {
  const std::string field = name.size() < 4 ? " " + name : name;
  char line[128];
  snprintf(line, sizeof(line), "%-6s%5d %-4s%c%3s %c%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f          %2s\n", record,
           serial, field.c_str(), altLoc, residue.c_str(), chain, number, icode, p.x, p.y, p.z, occupancy,
           bfactor, element.empty() ? name.substr(0, 1).c_str() : element.c_str());
  return line;
}

// A uridine (or another residue name on the same atoms) as PDB records.
std::string nucleotideLines(const std::string& residue, char chain, int number, int slot, int* serial,
                            const Point3D& shift = Point3D(), char icode = ' ') {
  std::string text;
  for (const TemplateAtom& a : kUridine)
    text += pdbLine(residue == "U" || residue == "C" ? "ATOM" : "HETATM", (*serial)++, a.name, ' ', residue,
                    chain, number, icode, templatePosition(a, slot, shift));
  return text;
}

// Chain A of uridines numbered 1, 2, ... as PDB text.
std::string uridinesPdb(int count, const Point3D& shift = Point3D()) {
  std::string text;
  int serial = 1;
  for (int i = 0; i < count; ++i) text += nucleotideLines("U", 'A', i + 1, i, &serial, shift);
  return text + "TER\nEND\n";
}

// The same chain as mmCIF: label_asym_id B, author chain A, so that the
// author's identifier shows.
std::string uridinesCif(int count) {
  const char* const tags[] = {"group_PDB",      "id",
                              "type_symbol",    "label_atom_id",
                              "label_alt_id",   "label_comp_id",
                              "label_asym_id",  "label_entity_id",
                              "label_seq_id",   "pdbx_PDB_ins_code",
                              "Cartn_x",        "Cartn_y",
                              "Cartn_z",        "occupancy",
                              "B_iso_or_equiv", "auth_seq_id",
                              "auth_comp_id",   "auth_asym_id",
                              "auth_atom_id",   "pdbx_PDB_model_num"};
  std::string text = "data_test\nloop_\n";
  for (const char* tag : tags) text += std::string("_atom_site.") + tag + "\n";
  int serial = 1;
  char line[256];
  for (int i = 0; i < count; ++i)
    for (const TemplateAtom& a : kUridine) {
      const Point3D p = templatePosition(a, i);
      const std::string name = std::string(a.name).find('\'') != std::string::npos
                                   ? "\"" + std::string(a.name) + "\""
                                   : std::string(a.name);
      snprintf(line, sizeof(line), "ATOM %d %c %s . U B 1 %d ? %.3f %.3f %.3f 1.00 20.00 %d U A %s 1\n",
               serial++, a.name[0], name.c_str(), i + 1, p.x, p.y, p.z, i + 1, name.c_str());
      text += line;
    }
  return text + "#\n";
}

void writeGzip(const std::string& path, const std::string& text) {
  gzFile file = gzopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(gzwrite(file, text.data(), (unsigned)text.size()), (int)text.size());
  ASSERT_EQ(gzclose(file), Z_OK);
}

// The message of the Error that reading throws; empty when it reads.
std::string readError(const std::string& path, const ReadOptions& options = ReadOptions()) {
  try {
    readStructureFile(path, options);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

const ModelAtom* atomNamed(const ModelResidue& residue, const std::string& name) {
  for (const ModelAtom& a : residue.atoms)
    if (a.name == name) return &a;
  return nullptr;
}

void expectSameModel(const StructureModel& expected, const StructureModel& actual) {
  ASSERT_EQ(expected.chains.size(), actual.chains.size());
  for (size_t c = 0; c < expected.chains.size(); ++c) {
    const ModelChain& e = expected.chains[c];
    const ModelChain& a = actual.chains[c];
    EXPECT_EQ(e.id, a.id);
    ASSERT_EQ(e.residues.size(), a.residues.size()) << "chain " << e.id;
    for (size_t r = 0; r < e.residues.size(); ++r) {
      const ModelResidue& er = e.residues[r];
      const ModelResidue& ar = a.residues[r];
      SCOPED_TRACE("chain " + e.id + " residue " + std::to_string(er.number));
      EXPECT_EQ(er.name, ar.name);
      EXPECT_EQ(er.number, ar.number);
      ASSERT_EQ(er.atoms.size(), ar.atoms.size());
      for (size_t k = 0; k < er.atoms.size(); ++k) {
        const ModelAtom& ea = er.atoms[k];
        const ModelAtom& aa = ar.atoms[k];
        SCOPED_TRACE("atom " + ea.name);
        EXPECT_EQ(ea.name, aa.name);
        EXPECT_EQ(ea.serial, aa.serial);
        // Bit for bit: the simulator's runs on clean files must not change.
        EXPECT_EQ(ea.position.x, aa.position.x);
        EXPECT_EQ(ea.position.y, aa.position.y);
        EXPECT_EQ(ea.position.z, aa.position.z);
        EXPECT_EQ(ea.occupancy, aa.occupancy);
        EXPECT_EQ(ea.bfactor, aa.bfactor);
      }
    }
  }
}

}  // namespace

// A clean PDB file gives exactly the model of the project's strict reader:
// coordinates, occupancies and B-factors bit for bit, also where a line ends
// early or leaves a field blank (the strict reader's 1.00 and 0.00, where
// gemmi alone would give 0 and 20).
TEST(StructureReader, CleanPdbGivesTheStrictReadersModel) {
  // The records after END are read too, as the strict reader reads them
  // (files put together with cat).
  std::string text = makeTestRnaPdb({"GCAUG", "CGA"});
  const std::string full =
      pdbLine("ATOM", 90, "C4'", ' ', "U", 'C', 1, ' ', Point3D(1.5, -2.25, 3.125), 0.57, 12.34);
  struct Case {
    const char* what;
    std::string line;
    double occupancy, bfactor;
  };
  const std::vector<Case> cases = {
      {"two-decimal fields", full, 0.57, 12.34},
      {"ends after z", full.substr(0, 54) + "\n", 1.0, 0.0},
      {"blank occupancy and B-factor", full.substr(0, 54) + "            \n", 1.0, 0.0},
      {"occupancy only", full.substr(0, 60) + "\n", 0.57, 0.0},
      {"occupancy of three decimals", full.substr(0, 54) + " 0.125" + full.substr(60), 0.13, 12.34},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    std::string line = cases[k].line;
    line.replace(22, 4, std::to_string(1000 + k));  // one residue per case
    text += line;
  }
  TempDir dir;
  writeFile(dir.file("clean.pdb"), text);
  const StructureModel strict = readPdbModel(dir.file("clean.pdb").c_str());
  ReadSummary summary;
  const StructureModel model = readStructureFile(dir.file("clean.pdb"), ReadOptions(), &summary);
  // The strict reader keeps the occupancy's three decimals; the two
  // decimals of the PDB format are all this reader keeps.
  ASSERT_EQ(strict.chains.size(), 3u);
  ASSERT_EQ(strict.chains[2].residues.back().atoms[0].occupancy, 0.125);
  StructureModel expected = strict;
  expected.chains[2].residues.back().atoms[0].occupancy = 0.13;
  expectSameModel(expected, model);
  ASSERT_EQ(model.chains.size(), 3u);
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].what);
    const ModelAtom& atom = model.chains[2].residues[k].atoms[0];
    EXPECT_EQ(atom.occupancy, cases[k].occupancy);
    EXPECT_EQ(atom.bfactor, cases[k].bfactor);
  }
  EXPECT_EQ(summary.format, "PDB");
  EXPECT_EQ(summary.modelsInFile, 1);
  EXPECT_EQ(summary.modelTaken, 1);
  EXPECT_TRUE(summary.alternateLocations.empty());
  EXPECT_EQ(model.source, dir.file("clean.pdb"));

  // A file without element columns gives no elements (none guessed from the
  // names).
  writeFile(dir.file("no_elements.pdb"), makeTestRnaPdb({"GCA"}));
  const StructureModel withoutElements = readStructureFile(dir.file("no_elements.pdb"));
  for (const ModelResidue& r : withoutElements.chains[0].residues)
    for (const ModelAtom& a : r.atoms) EXPECT_EQ(a.element, "") << a.name;
}

// What a residue and an atom carry: element, record type, serial, insertion
// code (12 and 12A are two residues), the author's chain, the file's MODRES
// list.
TEST(StructureReader, AtomAndResidueFields) {
  int serial = 1;
  std::string text = "MODRES 1ABC PSU B   12A   U  PSEUDOURIDINE\n";
  text += nucleotideLines("U", 'B', 12, 0, &serial);
  text += nucleotideLines("PSU", 'B', 12, 1, &serial, Point3D(), 'A');
  text += pdbLine("HETATM", 77, "MG", ' ', "MG", 'B', 101, ' ', Point3D(9.0, 9.0, 9.0), 1.0, 20.0, "MG");
  TempDir dir;
  writeFile(dir.file("fields.pdb"), text);
  const StructureModel model = readStructureFile(dir.file("fields.pdb"));
  ASSERT_EQ(model.chains.size(), 1u);
  const ModelChain& chain = model.chains[0];
  EXPECT_EQ(chain.id, "B");
  ASSERT_EQ(chain.residues.size(), 3u);
  EXPECT_EQ(chain.residues[0].number, 12);
  EXPECT_EQ(chain.residues[0].insertionCode, ' ');
  EXPECT_EQ(chain.residues[1].number, 12);
  EXPECT_EQ(chain.residues[1].insertionCode, 'A');
  EXPECT_EQ(chain.residues[1].name, "PSU");
  EXPECT_EQ(chain.residues[1].atoms.size(), std::size(kUridine));
  const ModelAtom* c1 = atomNamed(chain.residues[1], "C1'");
  ASSERT_NE(c1, nullptr);
  EXPECT_TRUE(c1->hetero);
  EXPECT_FALSE(chain.residues[0].atoms[0].hetero);
  EXPECT_EQ(c1->element, "C");
  EXPECT_EQ(c1->serial, 20 + 12);
  EXPECT_EQ(c1->altLoc, ' ');
  EXPECT_NEAR(c1->position.x, 4.402 + kStep.x, 1e-9);
  const ModelAtom* mg = atomNamed(chain.residues[2], "MG");
  ASSERT_NE(mg, nullptr);
  EXPECT_EQ(mg->element, "MG");
  EXPECT_EQ(mg->serial, 77);
  ASSERT_EQ(model.modifiedResidues.count("PSU"), 1u);
  EXPECT_EQ(model.modifiedResidues.at("PSU"), "U");
}

// One model of an NMR file, never the models merged into one chain.
TEST(StructureReader, OneModelOfSeveral) {
  std::string file;
  for (int m = 1; m <= 2; ++m) {
    const std::string model = uridinesPdb(3, Point3D(10.0 * m, 0, 0));  // ends with "END\n"
    file += "MODEL        " + std::to_string(m) + "\n" + model.substr(0, model.size() - 4) + "ENDMDL\n";
  }
  file += "END\n";
  TempDir dir;
  writeFile(dir.file("nmr.pdb"), file);
  struct Case {
    int model;
    double firstX;  // of the first atom, Å
  };
  for (const Case& c : {Case{0, 10.0}, Case{1, 10.0}, Case{2, 20.0}}) {
    SCOPED_TRACE(c.model);
    ReadOptions options;
    if (c.model > 0) options.model = c.model;
    ReadSummary summary;
    const StructureModel model = readStructureFile(dir.file("nmr.pdb"), options, &summary);
    ASSERT_EQ(model.chains.size(), 1u);
    EXPECT_EQ(model.chains[0].residues.size(), 3u);
    EXPECT_NEAR(model.chains[0].residues[0].atoms[0].position.x, c.firstX, 1e-9);
    EXPECT_EQ(summary.modelsInFile, 2);
    EXPECT_EQ(summary.modelTaken, c.model > 0 ? c.model : 1);
  }
  ReadOptions third;
  third.model = 3;
  EXPECT_EXIT(exitLikeAProgram([&] { readStructureFile(dir.file("nmr.pdb"), third); }),
              ::testing::ExitedWithCode(1),
              regexLiteral("structure file " + dir.file("nmr.pdb") +
                           " holds 2 model(s); model 3 was asked for: choose one from 1 to 2\n"));
}

// One conformer per residue: the alternate location of the highest mean
// occupancy (the first on a tie), never mixed atom by atom; atoms without an
// alternate location stay; the atoms of the conformer taken get occupancy 1
// (so that the position restraints do not read them as restrained).
TEST(StructureReader, AlternateLocations) {
  struct Case {
    const char* what;
    double occupancyA, occupancyB;
    const char* residueB;  // the residue name of conformer B
    char taken;
    const char* takenName;
  };
  const std::vector<Case> cases = {
      {"second conformer more occupied", 0.30, 0.70, "U", 'B', "U"},
      {"first conformer more occupied", 0.62, 0.38, "U", 'A', "U"},
      {"tie: the first", 0.50, 0.50, "U", 'A', "U"},
      {"two residue names at one position", 0.40, 0.60, "C", 'B', "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int serial = 1;
    std::string text = nucleotideLines("U", 'A', 1, 0, &serial);
    // Residue 2: the phosphate without alternate location (occupancy 0.9),
    // the rest as conformer A, then as conformer B moved by 0.5 Å.
    std::string conformerA, conformerB;
    for (const TemplateAtom& a : kUridine) {
      const std::string name = a.name;
      const Point3D p = templatePosition(a, 1);
      if (name == "P" || name == "OP1" || name == "OP2") {
        text += pdbLine("ATOM", serial++, name, ' ', "U", 'A', 2, ' ', p, 0.9);
        continue;
      }
      conformerA += pdbLine("ATOM", serial++, name, 'A', "U", 'A', 2, ' ', p, c.occupancyA);
      conformerB +=
          pdbLine("ATOM", serial++, name, 'B', c.residueB, 'A', 2, ' ', p + Point3D(0.5, 0, 0), c.occupancyB);
    }
    text += conformerA + conformerB;
    text += nucleotideLines("U", 'A', 3, 2, &serial);
    TempDir dir;
    writeFile(dir.file("alt.pdb"), text);
    ReadSummary summary;
    const StructureModel model = readStructureFile(dir.file("alt.pdb"), ReadOptions(), &summary);
    ASSERT_EQ(model.chains.size(), 1u);
    ASSERT_EQ(model.chains[0].residues.size(), 3u);
    const ModelResidue& residue = model.chains[0].residues[1];
    EXPECT_EQ(residue.name, c.takenName);
    const double shift = c.taken == 'B' ? 0.5 : 0.0;
    int fromConformer = 0, withoutAltLoc = 0;
    for (const ModelAtom& a : residue.atoms) {
      if (a.altLoc == ' ') {
        ++withoutAltLoc;
        EXPECT_EQ(a.occupancy, 0.9);
        continue;
      }
      ++fromConformer;
      EXPECT_EQ(a.altLoc, c.taken) << a.name;
      EXPECT_EQ(a.occupancy, 1.0) << a.name;
      const TemplateAtom* t = nullptr;
      for (const TemplateAtom& ta : kUridine)
        if (a.name == ta.name) t = &ta;
      ASSERT_NE(t, nullptr);
      EXPECT_NEAR(a.position.x, templatePosition(*t, 1).x + shift, 1e-9) << a.name;
    }
    EXPECT_EQ(withoutAltLoc, 3);
    EXPECT_EQ(fromConformer, (int)std::size(kUridine) - 3);
    EXPECT_EQ(summary.alternateLocations, std::vector<std::string>{std::string("A 2 (") + c.taken + ")"});
  }
}

// The format is read from the content, whatever the name says, and gzip is
// read whatever the extension; every form gives the same model.
TEST(StructureReader, FormatFromTheContent) {
  TempDir dir;
  const std::string pdb = uridinesPdb(3);
  const std::string cif = uridinesCif(3);
  writeFile(dir.file("reference.pdb"), pdb);
  const StructureModel reference = readStructureFile(dir.file("reference.pdb"));
  struct Case {
    const char* file;
    const std::string* text;
    bool gzip;
    const char* format;
  };
  const std::vector<Case> cases = {
      {"mmcif.cif", &cif, false, "mmCIF"},          {"mmcif_named.pdb", &cif, false, "mmCIF"},
      {"pdb_named.cif", &pdb, false, "PDB"},        {"pdb_gzip.dat", &pdb, true, "PDB (gzip)"},
      {"mmcif.cif.gz", &cif, true, "mmCIF (gzip)"}, {"gzip_named.pdb", &cif, true, "mmCIF (gzip)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.gzip)
      writeGzip(dir.file(c.file), *c.text);
    else
      writeFile(dir.file(c.file), *c.text);
    ReadSummary summary;
    const StructureModel model = readStructureFile(dir.file(c.file), ReadOptions(), &summary);
    EXPECT_EQ(summary.format, c.format);
    expectSameModel(reference, model);
  }
}

// mmCIF: chains under auth_asym_id, insertion codes, the file's
// _pdbx_struct_mod_residue list, occupancy as given (float), an absent
// B-factor as 0.
TEST(StructureReader, MmcifFields) {
  std::string cif = uridinesCif(2);
  // The second residue: PSU with insertion code A, occupancy 0.57, B-factor
  // unknown.
  const std::string firstOfSecond = "ATOM 21 ";
  size_t from = cif.find(firstOfSecond);
  ASSERT_NE(from, std::string::npos);
  std::string second = cif.substr(from, cif.size() - from - 2);
  cif.erase(from);
  size_t pos = 0;
  while ((pos = second.find(" U B 1 2 ? ", pos)) != std::string::npos)
    second.replace(pos, 11, " PSU B 1 2 A ");
  pos = 0;
  while ((pos = second.find(" 1.00 20.00 2 U A ", pos)) != std::string::npos)
    second.replace(pos, 18, " 0.57 ? 2 PSU A ");
  cif += second +
         "#\nloop_\n_pdbx_struct_mod_residue.id\n_pdbx_struct_mod_residue.label_comp_id\n"
         "_pdbx_struct_mod_residue.parent_comp_id\n1 PSU U\n";
  TempDir dir;
  writeFile(dir.file("fields.cif"), cif);
  const StructureModel model = readStructureFile(dir.file("fields.cif"));
  ASSERT_EQ(model.chains.size(), 1u);
  EXPECT_EQ(model.chains[0].id, "A");
  ASSERT_EQ(model.chains[0].residues.size(), 2u);
  const ModelResidue& psu = model.chains[0].residues[1];
  EXPECT_EQ(psu.name, "PSU");
  EXPECT_EQ(psu.number, 2);
  EXPECT_EQ(psu.insertionCode, 'A');
  ASSERT_EQ(psu.atoms.size(), std::size(kUridine));
  EXPECT_EQ(psu.atoms[0].occupancy, (double)0.57f);
  EXPECT_EQ(psu.atoms[0].bfactor, 0.0);
  EXPECT_EQ(model.chains[0].residues[0].atoms[0].bfactor, 20.0);
  ASSERT_EQ(model.modifiedResidues.count("PSU"), 1u);
  EXPECT_EQ(model.modifiedResidues.at("PSU"), "U");
}

// Files that cannot be read: an Error naming the file and what is wrong.
TEST(StructureReader, RefusedFilesNameTheFileAndTheFault) {
  TempDir dir;
  const std::string good = uridinesPdb(1);
  std::string badCoordinates = good;
  badCoordinates.replace(good.find('\n') + 1 + 38, 8, "   x.yz ");
  const char gzipHeader[] = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03";
  const std::string damagedGzip =
      std::string(gzipHeader, sizeof(gzipHeader) - 1) + "this is not deflate data";
  struct Case {
    const char* what;
    const char* file;
    const std::string* content;  // null: no file
    const char* message;
  };
  const std::string empty, blanks = "  \n\n \t\n", noAtoms = "HEADER    RNA\nREMARK   1 nothing\nEND\n",
                           badCif = "data_x\nloop_\n_atom_site.id\n'unterminated\n";
  const std::vector<Case> cases = {
      {"missing file", "missing.pdb", nullptr, "cannot open structure file"},
      {"empty file", "empty.pdb", &empty, "is empty"},
      {"blanks only", "blank.pdb", &blanks, "is empty"},
      {"no atom records", "header.pdb", &noAtoms, "holds no atoms (no ATOM or HETATM records)"},
      {"damaged gzip", "damaged.pdb.gz", &damagedGzip, "cannot be read"},
      {"unreadable coordinates", "coordinates.pdb", &badCoordinates,
       ", line 2: the coordinates of this atom record cannot be read"},
      {"broken mmCIF", "broken.cif", &badCif, "cannot be read as mmCIF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.content) writeFile(dir.file(c.file), *c.content);
    const std::string message = readError(dir.file(c.file));
    EXPECT_NE(message.find(dir.file(c.file)), std::string::npos) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  EXPECT_NE(readError(dir.path()).find("is a directory"), std::string::npos);
}
