// mmCIF snapshots through gemmi. This file also compiles gemmi's writing
// code (GEMMI_WRITE_IMPLEMENTATION), once for the whole library.
#define GEMMI_WRITE_IMPLEMENTATION
#include "io/MmcifWriter.hpp"

#include <cmath>
#include <cstdio>
#include <gemmi/model.hpp>
#include <gemmi/to_cif.hpp>
#include <gemmi/to_mmcif.hpp>
#include <sstream>

#include "core/Error.hpp"
#include "io/OutputFiles.hpp"
#include "io/Snapshot.hpp"

namespace {

// Identifies a bond partner the way mmCIF connections do: chain, residue number with insertion
// code, residue name and atom name.
gemmi::AtomAddress addressOf(const TopologyAtom& a) {
  return gemmi::AtomAddress(a.chainId, gemmi::SeqId(a.residueNumber, a.insertionCode), a.residueName, a.name);
}

// One entity and one label chain per chain of the topology; residues follow
// each other in the order of the atoms.
gemmi::Structure toStructure(const Topology& topology, const std::vector<Point3D>& coordinates) {
  gemmi::Structure st;
  st.name = "quillon";
  st.models.emplace_back("1");
  gemmi::Model& model = st.models.back();
  size_t begin = 0;
  // chainEnds holds cumulative end indices into atoms, so chain c spans [begin, chainEnds[c]). A
  // chain with no atoms is skipped, but labels still use c + 1: for chainEnds {5, 5, 9}, atoms 0-4
  // get label "1", the second chain is skipped and atoms 5-8 get label "3".
  for (size_t c = 0; c < topology.chainEnds.size(); ++c) {
    const size_t end = (size_t)topology.chainEnds[c];
    if (end <= begin) continue;
    // The author chain id comes from the chain's first atom; the other atoms are not checked
    // against it.
    const std::string& id = topology.atoms[begin].chainId;
    const std::string label = std::to_string(c + 1);
    model.chains.emplace_back(id);
    gemmi::Chain& chain = model.chains.back();
    gemmi::Entity entity(label);
    entity.entity_type = gemmi::EntityType::Polymer;
    entity.subchains.push_back(label);
    st.entities.push_back(entity);
    int labelSeq = 0;
    for (size_t k = begin; k < end; ++k) {
      const TopologyAtom& a = topology.atoms[k];
      const gemmi::SeqId seqid(a.residueNumber, a.insertionCode);
      // A new residue starts whenever the number, insertion code or name differs from the previous
      // atom's. Atoms of one residue must therefore be consecutive, or the residue is written
      // twice.
      if (chain.residues.empty() || chain.residues.back().seqid != seqid ||
          chain.residues.back().name != a.residueName) {
        gemmi::Residue residue(gemmi::ResidueId{seqid, "", a.residueName});
        residue.subchain = label;
        residue.entity_id = label;
        // label_seq counts residues from 1 within each chain, independent of the author numbering.
        residue.label_seq = ++labelSeq;
        residue.entity_type = gemmi::EntityType::Polymer;
        // 'A' makes every residue an ATOM record, ligands and modified residues included.
        residue.het_flag = 'A';
        chain.residues.push_back(residue);
      }
      gemmi::Atom atom;
      atom.name = a.name;
      // An atom with no element is written as carbon.
      atom.element = gemmi::Element(a.element.empty() ? "C" : a.element);
      atom.pos = gemmi::Position(coordinates[k].x, coordinates[k].y, coordinates[k].z);
      atom.occ = (float)a.occupancy;
      atom.b_iso = (float)a.bfactor;
      atom.serial = a.serial;
      chain.residues.back().atoms.push_back(atom);
    }
    begin = end;
  }
  int n = 0;
  // Each topology bond becomes one covalent connection named covale1, covale2 and so on. Its
  // distance is measured from the coordinates being written, not taken from the topology.
  for (const auto& bond : topology.bonds) {
    gemmi::Connection connection;
    connection.name = "covale" + std::to_string(++n);
    connection.type = gemmi::Connection::Covale;
    connection.partner1 = addressOf(topology.atoms[(size_t)bond.first]);
    connection.partner2 = addressOf(topology.atoms[(size_t)bond.second]);
    connection.reported_distance =
        (coordinates[(size_t)bond.first] - coordinates[(size_t)bond.second]).length();
    st.connections.push_back(connection);
  }
  return st;
}

// The groups of a written file: atoms, their entities and label chains, the
// bonds and the element types.
gemmi::MmcifOutputGroups outputGroups() {
  // Constructed with false, every group is off except the ones switched on below.
  gemmi::MmcifOutputGroups groups(false);
  groups.atoms = groups.block_name = groups.entry = groups.entity = groups.struct_asym = true;
  groups.conn = groups.atom_type = groups.group_pdb = true;
  return groups;
}

// Formatted in memory, then written and checked as every output file is.
void writeDocument(const std::string& path, const gemmi::cif::Document& document) {
  // The whole text is built before the file is opened, so a formatting failure leaves no partial
  // file.
  std::ostringstream text;
  gemmi::cif::write_cif_to_stream(text, document, gemmi::cif::Style::PreferPairs);
  OutputFile file;
  file.open(path);
  file.write(text.str());
  file.close();
}

}  // namespace

void writeStructureMmcif(const std::string& path, const StructureModel& model) {
  // The model as a topology of its atoms in file order, one chain end per
  // chain, and their positions.
  Topology topology;
  std::vector<Point3D> coordinates;
  // One atom per topology entry in chain, residue and file order, with coordinates kept in a
  // parallel vector at the same index.
  for (const ModelChain& chain : model.chains) {
    for (const ModelResidue& r : chain.residues)
      for (const ModelAtom& a : r.atoms) {
        TopologyAtom t;
        t.serial = a.serial;
        t.name = a.name;
        t.residueName = r.name;
        t.chainId = chain.id;
        t.residueNumber = r.number;
        t.insertionCode = r.insertionCode;
        t.element = a.element;
        t.occupancy = a.occupancy;
        t.bfactor = a.bfactor;
        topology.atoms.push_back(t);
        coordinates.push_back(a.position);
      }
    // A chain end is pushed even for a chain without atoms; toStructure skips it but still counts
    // it in the label numbering.
    topology.chainEnds.push_back((int)topology.atoms.size());
  }
  // This topology has no bonds, so the file carries no connections.
  writeDocument(path, gemmi::make_mmcif_document(toStructure(topology, coordinates), outputGroups()));
}

void writeMmcifSnapshot(const std::string& path, const SnapshotEnergy& energy, const Topology& topology,
                        const std::vector<Point3D>& coordinates, const std::vector<ChainEndAtom>& chainEnds) {
  gemmi::cif::Document document =
      gemmi::make_mmcif_document(toStructure(topology, coordinates), outputGroups());
  char value[64];
  // "%lf" prints six decimals, so -123.4567891 is stored as "-123.456789".
  snprintf(value, sizeof(value), "%lf", energy.run);
  document.blocks[0].set_pair("_quillon_snapshot.energy", value);
  // NaN marks an energy that was never recorded; the item is then omitted rather than written as
  // nan.
  if (!std::isnan(energy.asWritten)) {
    snprintf(value, sizeof(value), "%lf", energy.asWritten);
    document.blocks[0].set_pair("_quillon_snapshot.energy_as_written", value);
  }
  // The loop is only created when there are chain-end atoms, so an empty list leaves the category
  // out altogether.
  if (!chainEnds.empty()) {
    // Coordinates as precise as gemmi writes the atoms'.
    gemmi::cif::Loop& loop = document.blocks[0].init_loop(
        kChainEndCategory,
        {"auth_asym_id", "auth_seq_id", "pdbx_PDB_ins_code", "atom_id", "Cartn_x", "Cartn_y", "Cartn_z"});
    for (const ChainEndAtom& atom : chainEnds) {
      const Point3D& p = atom.position;
      // A blank insertion code is written as "?", the CIF mark for an unknown value; other codes,
      // chain ids and atom names are quoted as CIF requires.
      loop.add_row({gemmi::cif::quote(atom.chainId), std::to_string(atom.residueNumber),
                    atom.insertionCode == ' ' ? "?" : gemmi::cif::quote(std::string(1, atom.insertionCode)),
                    gemmi::cif::quote(atom.name), gemmi::to_str(p.x), gemmi::to_str(p.y), gemmi::to_str(p.z)});
    }
  }
  writeDocument(path, document);
}
