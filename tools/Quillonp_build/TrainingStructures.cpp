/*
 * Loads the training data behind the builder's templates. readTrainingChains joins each row of
 * rna_chains.tsv to its cluster's role from split.tsv, with a weight of one over the cluster size.
 * trainingFiles then groups the chains of one role by file, so each file is opened once.
 * readTrainingStructure reads a file's listed chains from its first model into nucleotides that
 * carry the five beads, the atoms the pair tests use, and whether each is covalently linked to the
 * next. The pair tests and pairPartners find base pairs from those atoms, and pairFrame builds the
 * local frame of one pair in which positions are compared.
 */
#include "TrainingStructures.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/Error.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <gemmi/gz.hpp>
#include <gemmi/mmread.hpp>
#pragma GCC diagnostic pop

namespace {

Point3D toPoint(const gemmi::Position& p) { return Point3D(p.x, p.y, p.z); }

// The fields of a tab-separated line.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) out.push_back(field);
  return out;
}

// The midpoint of the base's BEAD_N and BEAD_C4C6 beads; pairFrame points its y axis at the mean
// of the two bases' midpoints.
Point3D middlePoint(const TrainingNucleotide& n) { return (n.beads[BEAD_N] + n.beads[BEAD_C4C6]) / 2.0; }

// Returns whether the C1' atoms are strictly between 9.8 and 11.3 Å apart, not the distance
// itself.
bool c1Distance(const TrainingNucleotide& a, const TrainingNucleotide& b) {
  const double c = a.c1.distance(b.c1);
  return c > 9.8 && c < 11.3;
}

// Both bounds are open: a distance of exactly lo or hi fails.
bool within(const Point3D& a, const Point3D& b, double lo, double hi) {
  const double d = a.distance(b);
  return d > lo && d < hi;
}

}  // namespace

std::vector<TrainingChain> readTrainingChains(const std::string& folder) {
  const std::string splitPath = folder + "/split.tsv", chainsPath = folder + "/rna_chains.tsv";
  std::map<int, std::string> roles;
  std::ifstream split(splitPath);
  if (!split) fatal("cannot read the split %s\n", splitPath.c_str());
  std::string line;
  std::getline(split, line);  // header
  int lineNumber = 1;
  while (std::getline(split, line)) {
    ++lineNumber;
    const std::vector<std::string> f = fields(line);
    if (f.size() < 2 || (f[1] != "derive" && f[1] != "validate"))
      fatal("%s, line %d: expected a cluster and its role (derive or validate)\n", splitPath.c_str(),
            lineNumber);
    // A cluster listed twice takes the role of its last line. atoi gives 0 for a non-numeric
    // cluster field.
    roles[atoi(f[0].c_str())] = f[1];
  }
  std::ifstream in(chainsPath);
  if (!in) fatal("cannot read the chain table %s\n", chainsPath.c_str());
  std::getline(in, line);  // header
  lineNumber = 1;
  std::vector<TrainingChain> chains;
  while (std::getline(in, line)) {
    ++lineNumber;
    const std::vector<std::string> f = fields(line);
    if (f.size() < 5)
      fatal("%s, line %d: expected path, chain, length, cluster, size\n", chainsPath.c_str(), lineNumber);
    TrainingChain c;
    c.path = f[0];
    c.chain = f[1];
    c.length = atoi(f[2].c_str());
    c.cluster = atoi(f[3].c_str());
    const double size = atof(f[4].c_str());
    // A size of 4 gives weight 0.25. A size of zero, a negative size or an unreadable size gives
    // weight 0, and the chain is still kept.
    c.weight = size > 0 ? 1.0 / size : 0.0;
    auto role = roles.find(c.cluster);
    // Every chain's cluster must appear in the split; one unknown cluster stops the whole read.
    if (role == roles.end())
      fatal("%s, line %d: cluster %d is not in %s\n", chainsPath.c_str(), lineNumber, c.cluster,
            splitPath.c_str());
    c.derive = role->second == "derive";
    chains.push_back(c);
  }
  return chains;
}

std::vector<std::string> TrainingFile::chainNames() const {
  std::vector<std::string> names;
  for (const TrainingChain& c : chains) names.push_back(c.chain);
  return names;
}

// index maps a path to its position in files, so files keep the order in which they are first
// seen. For rows A in f1, B in f2 and C in f1, the result is f1 {A, C} and then f2 {B}.
std::vector<TrainingFile> trainingFiles(const std::vector<TrainingChain>& chains, bool derive) {
  std::vector<TrainingFile> files;
  std::map<std::string, size_t> index;
  for (const TrainingChain& c : chains) {
    if (c.derive != derive) continue;
    auto at = index.find(c.path);
    if (at == index.end()) {
      at = index.emplace(c.path, files.size()).first;
      files.push_back(TrainingFile{c.path, {}});
    }
    files[at->second].chains.push_back(c);
  }
  return files;
}

// gemmi reads the file whether or not it is gzipped. Only the first model is read, and a file
// without models gives an empty result.
TrainingStructure readTrainingStructure(const std::string& path, const std::vector<std::string>& chains) {
  TrainingStructure out;
  gemmi::Structure st = gemmi::read_structure(gemmi::MaybeGzipped(path));
  if (st.models.empty()) return out;
  static const std::string letters = "ACGU";
  for (const gemmi::Chain& chain : st.models[0].chains) {
    if (std::find(chains.begin(), chains.end(), chain.name) == chains.end()) continue;
    // The entry is created as soon as a listed chain is met, so a chain present in the file but
    // with no usable nucleotide maps to an empty list. Two file chains with the same name add to
    // one list.
    std::vector<TrainingNucleotide>& list = out.chains[chain.name];
    for (const gemmi::Residue& r : chain.residues) {
      // Only the one-letter names A, C, G and U are kept, so modified residues are skipped. The
      // position in "ACGU" becomes baseType: A 0, C 1, G 2, U 3.
      if (r.name.size() != 1 || letters.find(r.name[0]) == std::string::npos) continue;
      // One alternate location per residue: the first the residue shows.
      char altloc = 0;
      // Atoms without an alternate location are always used. Among atoms that have one, only the
      // first code met counts, so one residue never mixes conformers.
      for (const gemmi::Atom& a : r.atoms)
        if (a.altloc && !altloc) altloc = a.altloc;
      auto find = [&](const char* name) -> const gemmi::Atom* {
        for (const gemmi::Atom& a : r.atoms)
          if (a.name == name && (a.altloc == 0 || a.altloc == altloc)) return &a;
        return nullptr;
      };
      TrainingNucleotide n;
      n.baseType = (int)letters.find(r.name[0]);
      n.number = r.seqid.num.value;
      const bool purine = n.baseType == 0 || n.baseType == 2;
      // The index into names matches the bead index: P, C4', then N9/C2/C6 for the purines A and G
      // and N1/C2/C4 for C and U.
      const char* names[N_BEADS] = {"P", "C4'", purine ? "N9" : "N1", "C2", purine ? "C6" : "C4"};
      bool complete = true;
      for (int b = 0; b < N_BEADS; ++b) {
        const gemmi::Atom* a = find(names[b]);
        if (a)
          n.beads[(size_t)b] = toPoint(a->pos);
        else if (b != BEAD_P)
          complete = false;
        if (b == BEAD_P) n.hasP = a != nullptr;
      }
      const gemmi::Atom* c1 = find("C1'");
      const gemmi::Atom* pn = find(purine ? "N1" : "N3");
      // This picks O6 for G and O2 for the others. It is optional, since A has no O2, and only the
      // wobble test reads it.
      const gemmi::Atom* o = find(n.baseType == 2 ? "O6" : "O2");
      const gemmi::Atom* o3 = find("O3'");
      // C1' and the pairing nitrogen are required because every pair test reads them.
      if (!complete || !c1 || !pn) continue;
      n.c1 = toPoint(c1->pos);
      n.pairN = toPoint(pn->pos);
      if (o) n.wobbleO = toPoint(o->pos);
      n.hasO3 = o3 != nullptr;
      if (o3) n.o3 = toPoint(o3->pos);
      list.push_back(n);
    }
    // Links are judged between neighbours in the kept list by O3' to P under 2.0 Å. Where a
    // residue was dropped, the neighbours across the gap are normally too far apart to count. The
    // last nucleotide stays unlinked.
    for (size_t k = 0; k + 1 < list.size(); ++k)
      list[k].linkedToNext =
          list[k].hasO3 && list[k + 1].hasP && list[k].o3.distance(list[k + 1].beads[BEAD_P]) < 2.0;
  }
  return out;
}

bool watsonCrickPair(const TrainingNucleotide& a, const TrainingNucleotide& b) {
  // Ordering the types makes the test symmetric: G with C gives lo 1 and hi 2, A with U gives 0
  // and 3, and every other combination is rejected.
  const int lo = std::min(a.baseType, b.baseType), hi = std::max(a.baseType, b.baseType);
  if (!((lo == 0 && hi == 3) || (lo == 1 && hi == 2))) return false;
  return within(a.pairN, b.pairN, 2.5, 3.2) && c1Distance(a, b);
}

bool canonicalPair(const TrainingNucleotide& a, const TrainingNucleotide& b) {
  if (watsonCrickPair(a, b)) return true;
  // g and u are set only when one side is G and the other U. G-G leaves u null and U-U leaves g
  // null, so both fail.
  const TrainingNucleotide* g = a.baseType == 2 ? &a : (b.baseType == 2 ? &b : nullptr);
  const TrainingNucleotide* u = a.baseType == 3 ? &a : (b.baseType == 3 ? &b : nullptr);
  if (!g || !u) return false;
  // G N1 with U O2, G O6 with U N3.
  return within(g->pairN, u->wobbleO, 2.5, 3.3) && within(g->wobbleO, u->pairN, 2.5, 3.3) && c1Distance(a, b);
}

// Greedy pairing in index order. Each a takes the first free b after it that passes, and the inner
// loop stops once a has a partner. If nucleotide 0 could pair with both 5 and 7, it takes 5 and
// leaves 7 for a later nucleotide. The C1' bound is a cheap pre-check that rejects distant pairs
// before the atom-level tests.
std::vector<int> pairPartners(const std::vector<TrainingNucleotide>& chain, bool withWobble) {
  std::vector<int> partner(chain.size(), -1);
  for (size_t a = 0; a < chain.size(); ++a)
    for (size_t b = a + 1; b < chain.size() && partner[a] < 0; ++b)
      if (partner[b] < 0 && chain[a].c1.distance(chain[b].c1) < 11.3 &&
          (withWobble ? canonicalPair(chain[a], chain[b]) : watsonCrickPair(chain[a], chain[b]))) {
        partner[a] = (int)b;
        partner[b] = (int)a;
      }
  return partner;
}

// Subtracts the origin and projects onto the three axes. The result is a true rotation only
// because pairFrame makes the axes orthonormal.
Point3D PairFrame::toLocal(const Point3D& p) const {
  const Point3D d = p - origin;
  return Point3D(d.dot(axis[0]), d.dot(axis[1]), d.dot(axis[2]));
}

// Gram-Schmidt: x runs from a's C4' to b's C4'. y points from the origin toward the mean of the
// two base midpoints, with its component along x removed. The frame fails when less than 0.5 Å of
// y remains, and origin is already written by then. z = x × y makes the frame right-handed.
bool pairFrame(const TrainingNucleotide& a, const TrainingNucleotide& b, PairFrame* f) {
  f->origin = (a.beads[BEAD_C4] + b.beads[BEAD_C4]) / 2.0;
  Point3D x = b.beads[BEAD_C4] - a.beads[BEAD_C4];
  x = x / x.length();
  Point3D y = (middlePoint(a) + middlePoint(b)) / 2.0 - f->origin;
  y = y - x * y.dot(x);
  if (y.length() <= 0.5) return false;
  y = y / y.length();
  f->axis[0] = x;
  f->axis[1] = y;
  f->axis[2] = x.cross(y);
  return true;
}
