// Canonical base pairs from hydrogen-bond distances: which pairs count, the
// choice among rival partners, the bracket kinds of crossing pairs, and the
// dot-bracket over chains.
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "io/BasePairs.hpp"

namespace {

// A nucleotide that holds only the atoms the pairing looks at, at places
// given per atom; the others far away.
ModelResidue nucleotide(char parent, int number, const std::vector<std::pair<std::string, Point3D>>& atoms) {
  ModelResidue r;
  r.name = std::string(1, parent);
  r.number = number;
  for (const auto& a : atoms) {
    ModelAtom atom;
    atom.name = a.first;
    atom.position = a.second;
    r.atoms.push_back(atom);
  }
  return r;
}

// A chain of `letters`, every residue at its own place 50 Å apart along x
// with its glycosidic N, except those placed by `placed`.
ModelChain chainOf(const std::string& id, const std::string& letters) {
  ModelChain chain;
  chain.id = id;
  for (size_t k = 0; k < letters.size(); ++k) {
    const char p = letters[k];
    chain.residues.push_back(
        nucleotide(p, (int)k + 1, {{p == 'A' || p == 'G' ? "N9" : "N1", Point3D(50.0 * (double)k, 0, 0)}}));
  }
  return chain;
}

// Puts residues a and b of the model's flat order into pairing position at
// `at`: their glycosidic N 9 Å apart and the hydrogen-bond atoms of the
// pair type at the given lengths (Å), in the order of the pair's rule.
void pairUp(StructureModel& model, int a, int b, const Point3D& at, const std::vector<double>& bonds) {
  std::vector<ModelResidue*> flat;
  for (ModelChain& c : model.chains)
    for (ModelResidue& r : c.residues) flat.push_back(&r);
  ModelResidue& x = *flat[(size_t)a];
  ModelResidue& y = *flat[(size_t)b];
  const char px = x.name[0], py = y.name[0];
  auto glycosidic = [](char p) { return p == 'A' || p == 'G' ? "N9" : "N1"; };
  x.atoms = {};
  y.atoms = {};
  ModelAtom n;
  n.name = glycosidic(px);
  n.position = at;
  x.atoms.push_back(n);
  n.name = glycosidic(py);
  n.position = at + Point3D(9.0, 0, 0);
  y.atoms.push_back(n);
  // The rule's atoms (G or A first).
  const bool xFirst = px == 'G' || (px == 'A' && py == 'U');
  ModelResidue& f = xFirst ? x : y;
  ModelResidue& s = xFirst ? y : x;
  const char pf = f.name[0], ps = s.name[0];
  std::vector<std::pair<const char*, const char*>> names;
  if (pf == 'G' && ps == 'C') names = {{"N1", "N3"}, {"N2", "O2"}, {"O6", "N4"}};
  if (pf == 'A' && ps == 'U') names = {{"N1", "N3"}, {"N6", "O4"}};
  if (pf == 'G' && ps == 'U') names = {{"N1", "O2"}, {"O6", "N3"}};
  if (pf == 'A' && ps == 'G') names = {{"N1", "N1"}, {"N6", "O6"}};
  for (size_t k = 0; k < names.size() && k < bonds.size(); ++k) {
    ModelAtom u, v;
    u.name = names[k].first;
    u.position = at + Point3D(3.0, 2.0 * (double)k, 0);
    v.name = names[k].second;
    v.position = u.position + Point3D(bonds[k], 0, 0);
    f.atoms.push_back(u);
    s.atoms.push_back(v);
  }
}

std::string pairsText(const std::vector<BasePair>& pairs) {
  std::string text;
  for (const BasePair& p : pairs)
    text += std::to_string(p.first) + "-" + std::to_string(p.second) + p.bracket + " ";
  return text;
}

}  // namespace

// Which pairs count: the rule's bonds made within 3.5 Å, canonical types
// only, and at least three nucleotides between the bases of a hairpin.
TEST(BasePairs, CanonicalPairsByTheirHydrogenBonds) {
  struct Case {
    const char* what;
    std::string letters;
    int a, b;
    std::vector<double> bonds;
    std::string pairs;
    double c1 = 0.0;  // C1'-C1' distance, Å; 0: no C1' atoms
  };
  const std::vector<Case> cases = {
      {"G-C, three bonds", "GAAAAC", 0, 5, {2.9, 2.9, 2.9}, "0-5( "},
      {"G-C, two bonds of three", "GAAAAC", 0, 5, {2.9, 4.0, 3.4}, "0-5( "},
      {"G-C, one bond", "GAAAAC", 0, 5, {2.9, 4.0, 4.0}, ""},
      {"C-G in the other order", "CAAAAG", 0, 5, {2.9, 2.9, 2.9}, "0-5( "},
      {"A-U", "AGGGGU", 0, 5, {2.9, 3.0}, "0-5( "},
      {"A-U with one bond", "AGGGGU", 0, 5, {2.9, 3.8}, ""},
      {"G-U wobble", "GAAAAU", 0, 5, {2.8, 2.9}, "0-5( "},
      {"A-G is no canonical pair", "AUUUUG", 0, 5, {2.9, 2.9}, ""},
      {"a hairpin loop of two", "GAAC", 0, 3, {2.9, 2.9, 2.9}, ""},
      {"sugars as in a Watson-Crick pair", "GAAAAC", 0, 5, {2.9, 2.9, 2.9}, "0-5( ", 10.5},
      {"sugars too close (a Hoogsteen pair)", "AGGGGU", 0, 5, {2.9, 3.0}, "", 8.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StructureModel model;
    model.chains.push_back(chainOf("A", c.letters));
    pairUp(model, c.a, c.b, Point3D(0, 100, 0), c.bonds);
    if (c.c1 > 0.0) {
      ModelAtom c1;
      c1.name = "C1'";
      c1.position = Point3D(0, 90, 0);
      model.chains[0].residues[(size_t)c.a].atoms.push_back(c1);
      c1.position = Point3D(c.c1, 90, 0);
      model.chains[0].residues[(size_t)c.b].atoms.push_back(c1);
    }
    EXPECT_EQ(pairsText(canonicalPairs(model)), c.pairs);
  }
}

// A base with two possible partners keeps the one of the shorter bonds;
// pairs that cross get the next bracket kind; chains join with '&' and pairs
// may join them.
TEST(BasePairs, RivalsCrossingPairsAndChains) {
  StructureModel rivals;
  rivals.chains.push_back(chainOf("A", "GAAAACAAAAC"));
  pairUp(rivals, 0, 5, Point3D(0, 100, 0), {3.2, 3.2, 3.2});
  // C11 near G1's atoms with shorter bonds.
  ModelResidue& c11 = rivals.chains[0].residues[10];
  c11.atoms = rivals.chains[0].residues[5].atoms;
  for (ModelAtom& a : c11.atoms)
    if (a.name != "N1") a.position = a.position + Point3D(-0.3, 0, 0);
  EXPECT_EQ(pairsText(canonicalPairs(rivals)), "0-10( ");

  StructureModel knot;
  knot.chains.push_back(chainOf("A", "GAAAAGAAAACAAAAC"));
  pairUp(knot, 0, 10, Point3D(0, 100, 0), {2.9, 2.9, 2.9});
  pairUp(knot, 5, 15, Point3D(0, 200, 0), {2.9, 2.9, 2.9});
  const std::vector<BasePair> pairs = canonicalPairs(knot);
  EXPECT_EQ(pairsText(pairs), "0-10( 5-15[ ");
  EXPECT_EQ(dotBracketOf(pairs, rnaChainSequences(knot)), "(....[....)....]");

  StructureModel two;
  two.chains.push_back(chainOf("A", "GGA"));
  two.chains.push_back(chainOf("B", "UCC"));
  pairUp(two, 1, 4, Point3D(0, 100, 0), {2.9, 2.9, 2.9});
  pairUp(two, 2, 3, Point3D(0, 200, 0), {2.9, 2.9});
  const std::vector<BasePair> across = canonicalPairs(two);
  EXPECT_EQ(pairsText(across), "1-4( 2-3( ");
  EXPECT_EQ(dotBracketOf(across, rnaChainSequences(two)), ".((&)).");
}
