// The energy of the RNA part: local geometry, excluded volume with the
// base-backbone grids, and base-base grids, each in a full and an incremental
// (accepted - Before + After) form.

#include <algorithm>
#include <cmath>

#include "core/Error.hpp"
#include "system/RNAStructure.hpp"

PairWiseEXVolume::PairWiseEXVolume(double d0, double inp_hard_core_ratio, double maxPenaltyIn) {
  if (inp_hard_core_ratio <= 0.0)
    fatal(
        "PairWiseEXVolume::PairWiseEXVolume(double,double,double): inp_hard_core_ratio has to be positive "
        "number\n");
  contactDistance = d0;
  hardCoreDistance = inp_hard_core_ratio * d0;
  rampWidth = contactDistance - hardCoreDistance;
  contactDistanceSqr = contactDistance * contactDistance;
  hardCoreDistanceSqr = hardCoreDistance * hardCoreDistance;
  maxPenalty = maxPenaltyIn;
}

// Gates of the excluded-volume pass on squared distances (Å^2).
static const double EXVOL_NITROGEN_PAIR_GATE_SQR = 289.0;    // pair considered at all
static const double EXVOL_CONTACT_MB_GATE_SQR = 225.0;       // contact-table entry
static const double EXVOL_NITROGEN_ENERGY_GATE_SQR = 225.0;  // energy terms
// Gaussian C4'-C4' attraction: depth (kT), centre (Å), unit width.
static const double C4_ATTRACTION_DEPTH = 0.1;
static const double C4_ATTRACTION_CENTRE = 6.7;

// ---------------------------------------------------------------------------
// Pair search

namespace {

// Appends pairs to one of the two contact tables, enlarging both when full.
struct ContactWriter {
  RNAStructure& rna;
  BasesInContact* RNAStructure::*table;
  int count;
  void add(int i, int l) {
    if (count == rna.contactsCapacity) rna.growContactTables(count + 1);
    BasesInContact& c = (rna.*table)[count++];
    c.i = i;
    c.l = l;
  }
};

// Sorts a short list of nucleotide indices in increasing order.
void sortIndices(int* v, int n) {
  if (n > 48) {
    std::sort(v, v + n);
    return;
  }
  for (int k = 1; k < n; k++) {
    const int x = v[k];
    int m = k;
    for (; m > 0 && v[m - 1] > x; m--) v[m] = v[m - 1];
    v[m] = x;
  }
}

// The terms of one pair (i, l) whose nitrogens are q Å^2 apart, q below the
// pair gate, on one state (Old selects coordsOld and the Before grid
// energies): the contact-table entry, then the energy added to sum.
template <bool Old>
inline void exVolumePair(const PairWiseEXVolume* pot, Nucleotide_Base3Atoms& a, Nucleotide_Base3Atoms& b,
                         int i, int l, double q, double& sum, ContactWriter& contacts) {
  const Point3D Atom::*pos = Old ? &Atom::coordsOld : &Atom::coords;
  if ((a.atomMB.*pos).squaredDistance(b.atomMB.*pos) < EXVOL_CONTACT_MB_GATE_SQR) contacts.add(i, l);
  if (q >= EXVOL_NITROGEN_ENERGY_GATE_SQR) return;
  const Point3D& aP = a.atomP.*pos;
  const Point3D& aC4 = a.atomC4.*pos;
  const Point3D& aN = a.atomNitrogen.*pos;
  const Point3D& aC2 = a.atomC2.*pos;
  const Point3D& aC4C6 = a.atomC4C6.*pos;
  const Point3D& bP = b.atomP.*pos;
  const Point3D& bC4 = b.atomC4.*pos;
  const Point3D& bN = b.atomNitrogen.*pos;
  const Point3D& bC2 = b.atomC2.*pos;
  const Point3D& bC4C6 = b.atomC4C6.*pos;
  sum += pot[2].getEnergyValueFromSqrDist(aN.squaredDistance(bC4));
  sum += pot[3].getEnergyValueFromSqrDist(aN.squaredDistance(bP));
  sum += pot[2].getEnergyValueFromSqrDist(aC4.squaredDistance(bN));
  sum += pot[3].getEnergyValueFromSqrDist(aP.squaredDistance(bN));
  sum += pot[6].getEnergyValueFromSqrDist(aP.squaredDistance(bC2));
  sum += pot[6].getEnergyValueFromSqrDist(aC2.squaredDistance(bP));
  sum += pot[7].getEnergyValueFromSqrDist(aP.squaredDistance(bC4C6));
  sum += pot[7].getEnergyValueFromSqrDist(aC4C6.squaredDistance(bP));
  sum += pot[8].getEnergyValueFromSqrDist(aC4.squaredDistance(bC2));
  sum += pot[8].getEnergyValueFromSqrDist(aC2.squaredDistance(bC4));
  sum += pot[9].getEnergyValueFromSqrDist(aC4.squaredDistance(bC4C6));
  sum += pot[9].getEnergyValueFromSqrDist(aC4C6.squaredDistance(bC4));
  const int n = i - l;
  if (n > 1 || n < -1) {
    if (Old) {
      sum += a.calc_BaseC4_BaseP_EnergyBefore(&b);
      sum += b.calc_BaseC4_BaseP_EnergyBefore(&a);
    } else {
      sum += a.calc_BaseC4_BaseP_EnergyAfter(&b);
      sum += b.calc_BaseC4_BaseP_EnergyAfter(&a);
    }
    const double c4c4 = aC4.squaredDistance(bC4);
    sum += pot[0].getEnergyValueFromSqrDist(c4c4);
    sum += -C4_ATTRACTION_DEPTH * std::exp(-0.5 * sqr(std::sqrt(c4c4) - C4_ATTRACTION_CENTRE));
    sum += pot[4].getEnergyValueFromSqrDist(aC4.squaredDistance(bP));
    sum += pot[5].getEnergyValueFromSqrDist(aP.squaredDistance(bP));
    sum += pot[4].getEnergyValueFromSqrDist(aP.squaredDistance(bC4));
  }
}

template <bool Old>
ContactWriter contactWriter(RNAStructure& rna) {
  return ContactWriter{rna, Old ? &RNAStructure::basesInContactBefore : &RNAStructure::basesInContactAfter,
                       0};
}

// One excluded-volume pass on one state over every pair with a partner in
// the moved interval, scanning every nucleotide; writes the contact table.
template <bool Old>
double exVolumePassScan(RNAStructure& rna, Range range, int* numberOfContacts) {
  const Point3D Atom::*pos = Old ? &Atom::coordsOld : &Atom::coords;
  Nucleotide_Base3Atoms* nt = rna.nucleotides;
  const int F = range.firstMoved;
  const int L = nt[range.lastMoved].next ? range.lastMoved : range.lastMoved - 1;
  if (L < F) {
    *numberOfContacts = 0;
    return 0.0;
  }
  ContactWriter contacts = contactWriter<Old>(rna);
  double sum = 0.0;
  for (int i = F; i <= L; i++) {
    Nucleotide_Base3Atoms& a = nt[i];
    if (a.baseType == -1) continue;
    const Point3D& aN = a.atomNitrogen.*pos;
    for (int c = 0; c < rna.numberOfChains; c++) {
      for (int l = rna.chains[c].first; l <= rna.chains[c].last; l++) {
        // A pair inside the moved interval is handled once, from its lower index.
        if (F <= l && l <= L && l <= i) continue;
        const double q = aN.squaredDistance(nt[l].atomNitrogen.*pos);
        if (q >= EXVOL_NITROGEN_PAIR_GATE_SQR) continue;
        exVolumePair<Old>(rna.exVolumePotentials, a, nt[l], i, l, q, sum, contacts);
      }
    }
  }
  *numberOfContacts = contacts.count;
  return sum;
}

// The same pass with the partners taken from the grid of accepted nitrogen
// positions: the same pairs in the same (increasing) order, so the same sum
// and the same contact table. Partners outside the moved interval have not
// moved, so their accepted positions are their current ones; in the After
// pass the moved partners are scanned directly.
template <bool Old>
double exVolumePassOnGrid(RNAStructure& rna, Range range, int* numberOfContacts) {
  const Point3D Atom::*pos = Old ? &Atom::coordsOld : &Atom::coords;
  Nucleotide_Base3Atoms* nt = rna.nucleotides;
  const int F = range.firstMoved;
  const int L = nt[range.lastMoved].next ? range.lastMoved : range.lastMoved - 1;
  if (L < F) {
    *numberOfContacts = 0;
    return 0.0;
  }
  ContactWriter contacts = contactWriter<Old>(rna);
  int* candidates = rna.neighbourCandidates;
  double sum = 0.0;
  for (int i = F; i <= L; i++) {
    Nucleotide_Base3Atoms& a = nt[i];
    if (a.baseType == -1) continue;
    const Point3D& aN = a.atomNitrogen.*pos;
    int count = 0;
    rna.acceptedNitrogenGrid.forEachNear(aN, [&](int l, const Point3D& bN) {
      if (F <= l && l <= L && (!Old || l <= i)) return;
      if (!(aN.squaredDistance(bN) >= EXVOL_NITROGEN_PAIR_GATE_SQR)) candidates[count++] = l;
    });
    if (!Old) {
      for (int l = i + 1; l <= L; l++)
        if (nt[l].next && !(aN.squaredDistance(nt[l].atomNitrogen.*pos) >= EXVOL_NITROGEN_PAIR_GATE_SQR))
          candidates[count++] = l;
    }
    sortIndices(candidates, count);
    for (int k = 0; k < count; k++) {
      const int l = candidates[k];
      const double q = aN.squaredDistance(nt[l].atomNitrogen.*pos);
      exVolumePair<Old>(rna.exVolumePotentials, a, nt[l], i, l, q, sum, contacts);
    }
  }
  *numberOfContacts = contacts.count;
  return sum;
}

// The full excluded-volume energy of the current state through a grid of the
// current nitrogen positions: every pair of real nucleotides once, from its
// lower index, in the order of the scan.
double exVolumeTotalOnGrid(RNAStructure& rna) {
  Nucleotide_Base3Atoms* nt = rna.nucleotides;
  NeighbourGrid& grid = rna.scratchGrid;
  grid.clear(RNAStructure::NEIGHBOUR_CELL_SIZE);
  for (int c = rna.numberOfChains - 1; c >= 0; c--)
    for (int k = rna.chains[c].last; k >= rna.chains[c].first; k--) grid.insert(k, nt[k].atomNitrogen.coords);
  const int F = rna.chains[0].first;
  const int L = rna.chains[rna.numberOfChains - 1].last;
  ContactWriter contacts = contactWriter<false>(rna);
  int* candidates = rna.neighbourCandidates;
  double sum = 0.0;
  for (int i = F; i <= L; i++) {
    Nucleotide_Base3Atoms& a = nt[i];
    if (a.baseType == -1) continue;
    const Point3D& aN = a.atomNitrogen.coords;
    int count = 0;
    grid.forEachNear(aN, [&](int l, const Point3D& bN) {
      if (l > i && !(aN.squaredDistance(bN) >= EXVOL_NITROGEN_PAIR_GATE_SQR)) candidates[count++] = l;
    });
    sortIndices(candidates, count);
    for (int k = 0; k < count; k++) {
      const int l = candidates[k];
      const double q = aN.squaredDistance(nt[l].atomNitrogen.coords);
      exVolumePair<false>(rna.exVolumePotentials, a, nt[l], i, l, q, sum, contacts);
    }
  }
  rna.numberOfContactsAfter = contacts.count;
  return sum;
}

}  // namespace

// ---------------------------------------------------------------------------
// Totals and incremental updates

void RNAStructure::calcTotalEnergy() { calcTotalBasicChainEnergy(); }

void RNAStructure::calcPartialUpdateEnergy(Range range) { calcPartialBasicChainEnergy(range); }

double RNAStructure::calcTotalBasicChainEnergy() {
  calcTotalLocalGeomEnergy();
  calcTotalExVolumeEnergy();
  calcTotalBasePairingEnergy();
  chainEnergy = localGeomEnergy + basePairingEnergy + exVolumeEnergy;
  return chainEnergy;
}

void RNAStructure::calcPartialBasicChainEnergy(Range range) {
  calcPartialLocalGeomEnergy(range);
  // The excluded-volume pass rebuilds the contact tables the base-base pass reads.
  calcPartialExVolumeEnergy(range);
  calcPartialBasePairingEnergy();
  chainEnergy = localGeomEnergy + basePairingEnergy + exVolumeEnergy;
}

void RNAStructure::calcTotalLocalGeomEnergy() {
  double sum = 0.0;
  for (int c = 0; c < numberOfChains; c++) {
    Range r;
    r.first = chains[c].first;
    r.last = chains[c].last;
    sum += calcLocalGeomEnergyAfter(r);
  }
  localGeomEnergy = sum;
}

void RNAStructure::calcPartialLocalGeomEnergy(Range range) {
  double before = calcLocalGeomEnergyBefore(range);
  double after = calcLocalGeomEnergyAfter(range);
  localGeomEnergy = localGeomEnergyOld - before + after;
}

void RNAStructure::calcTotalExVolumeEnergy() {
  if (numberOfChains == 0) {  // no RNA: nothing to pair
    numberOfContactsAfter = 0;
    exVolumeEnergy = 0.0;
    return;
  }
  // The incremental update finds its partners among the accepted positions.
  acceptedNitrogenGrid.clear();
  for (int c = numberOfChains - 1; c >= 0; c--)
    for (int k = chains[c].last; k >= chains[c].first; k--)
      acceptedNitrogenGrid.insert(k, nucleotides[k].atomNitrogen.coordsOld);
  acceptedNitrogenGridValid = true;
  if (!usePairGrids()) {
    Range r;
    r.firstMoved = chains[0].first;
    r.lastMoved = chains[numberOfChains - 1].last;
    exVolumeEnergy = calcExVolumeEnergyAfter(r);
    return;
  }
  exVolumeEnergy = exVolumeTotalOnGrid(*this);
}

void RNAStructure::calcPartialExVolumeEnergy(Range range) {
  double before = calcExVolumeEnergyBefore(range);
  double after = calcExVolumeEnergyAfter(range);
  exVolumeEnergy = exVolumeEnergyOld - before + after;
}

void RNAStructure::calcTotalBasePairingEnergy() {
  double sum = 0.0;
  if (!usePairGrids() || baseBaseReach < 0.0) {
    for (int j = 0; j < numberOfNucleotides_with_dummies; j++) {
      if (nucleotides[j].baseType == -1) continue;
      for (int m = j + 1; m < numberOfNucleotides_with_dummies; m++) {
        if (nucleotides[m].baseType == -1) continue;
        sum += calcBasePairingEnergyAfter(j, m);
      }
    }
    basePairingEnergy = sum;
    return;
  }
  // Only bases within baseBaseReach of each other can have a non-zero term;
  // every other term is exactly zero, so leaving them out, with the partners
  // taken in increasing index order, gives the same sum bit for bit.
  const double cell = baseBaseReach > NEIGHBOUR_CELL_SIZE ? baseBaseReach : NEIGHBOUR_CELL_SIZE;
  scratchGrid.clear(cell);
  for (int j = numberOfNucleotides_with_dummies - 1; j >= 0; j--)
    if (nucleotides[j].baseType != -1) scratchGrid.insert(j, nucleotides[j].atomMB.coords);
  const double reachSqr = baseBaseReach * baseBaseReach;
  int* candidates = neighbourCandidates;
  for (int j = 0; j < numberOfNucleotides_with_dummies; j++) {
    if (nucleotides[j].baseType == -1) continue;
    const Point3D& mb = nucleotides[j].atomMB.coords;
    int count = 0;
    scratchGrid.forEachNear(mb, [&](int m, const Point3D& mbM) {
      if (m > j && !(mb.squaredDistance(mbM) >= reachSqr)) candidates[count++] = m;
    });
    sortIndices(candidates, count);
    for (int k = 0; k < count; k++) sum += calcBasePairingEnergyAfter(j, candidates[k]);
  }
  basePairingEnergy = sum;
}

void RNAStructure::decideBaseBaseReach() {
  // The grids in use, each once.
  const Histogram3D* grids[64];
  int numberOfGrids = 0;
  bool bounded = true;
  for (int k = 0; k < numberOfNucleotides_with_dummies && bounded; k++) {
    if (nucleotides[k].baseType == -1) continue;
    for (const Histogram3D* g : nucleotides[k].baseBaseHistograms) {
      if (g == nullptr || std::find(grids, grids + numberOfGrids, g) != grids + numberOfGrids) continue;
      if (numberOfGrids == 64) {
        bounded = false;
        break;
      }
      grids[numberOfGrids++] = g;
    }
  }
  // Farthest corner of a non-zero cell that a lookup can reach (below the
  // height limit), or the excluded-volume cut-off, whichever is larger.
  double reachSqr = Nucleotide_Base3Atoms::maxBaseExVolCutoffSqr();
  const double h = Nucleotide_Base3Atoms::BASE_GRID_HEIGHT_LIMIT;
  for (int k = 0; k < numberOfGrids && bounded; k++) {
    const Histogram3D& g = *grids[k];
    if (g.outOfGridValue != 0.0f) {
      bounded = false;
      break;
    }
    const int n = g.numberOfBins;
    const double w = g.binWidth;
    for (int ix = 0; ix < n; ix++)
      for (int iy = 0; iy < n; iy++)
        for (int iz = 0; iz < n; iz++) {
          if (g.grid[((size_t)ix * n + iy) * n + iz] == 0.0f) continue;
          const double x0 = g.minX + ix * w, y0 = g.minY + iy * w, z0 = g.minZ + iz * w;
          if (y0 >= h || y0 + w <= -h) continue;
          const double fx = std::max(std::fabs(x0), std::fabs(x0 + w));
          const double fy = std::min(std::max(std::fabs(y0), std::fabs(y0 + w)), h);
          const double fz = std::max(std::fabs(z0), std::fabs(z0 + w));
          reachSqr = std::max(reachSqr, fx * fx + fy * fy + fz * fz);
        }
  }
  // A margin for the single-precision binning of the lookups.
  baseBaseReach = bounded ? std::sqrt(reachSqr) + 0.05 : -1.0;
}

void RNAStructure::calcPartialBasePairingEnergy() {
  double before = 0.0;
  for (int k = 0; k < numberOfContactsBefore; k++)
    before += calcBasePairingEnergyBefore(basesInContactBefore[k].i, basesInContactBefore[k].l);
  double after = 0.0;
  for (int k = 0; k < numberOfContactsAfter; k++)
    after += calcBasePairingEnergyAfter(basesInContactAfter[k].i, basesInContactAfter[k].l);
  basePairingEnergy = basePairingEnergyOld - before + after;
}

double RNAStructure::calcBasePairingEnergyAfter(int i, int l) {
  return nucleotides[i].calc_BaseBaseEnergyAfter(&nucleotides[l], 1);
}

double RNAStructure::calcBasePairingEnergyBefore(int i, int l) {
  return nucleotides[i].calc_BaseBaseEnergyBefore(&nucleotides[l], 1);
}

double RNAStructure::calcTotalShortStackingEnergy() {
  double sum = 0.0;
  for (int c = 0; c < numberOfChains; c++)
    for (int k = chains[c].first; k < chains[c].last; k++) sum += calcBasePairingEnergyAfter(k, k + 1);
  return sum;
}

// ---------------------------------------------------------------------------
// Local geometry

// Flat angle (radians) at the joint of two consecutive bond vectors u and w.
static double flatAngle(const Point3D& u, const Point3D& w, double lenU, double lenW) {
  return M_PI - fastArccos(u.dot(w) / (lenU * lenW));
}

// Adds the eta-theta energy of the pairs of nucleotides k + 1, k = s .. T, to
// *e, with the torsions taken from the given position slot (coords for the
// trial state, coordsOld for the accepted one).
void RNAStructure::addEtaThetaEnergy(double* e, int s, int T, Point3D Atom::*slot) const {
  for (int k = s; k <= T; k++) {
    const Nucleotide_Base3Atoms* n0 = &nucleotides[k];
    const Nucleotide_Base3Atoms* n1 = n0 + 1;
    const Nucleotide_Base3Atoms* n2 = n0 + 2;
    double eta = (n0->atomC4.*slot).torsionalAngle(n1->atomP.*slot, n1->atomC4.*slot, n2->atomP.*slot);
    double theta = (n1->atomP.*slot).torsionalAngle(n1->atomC4.*slot, n2->atomP.*slot, n2->atomC4.*slot);
    *e += tables->etaTheta.get_value((float)eta, (float)theta);
  }
}

// Position-restraint penalties of the P, C4' and nitrogen atoms of f .. L.
double RNAStructure::restraintEnergy(int f, int L, double (Atom::*penalty)() const) const {
  double restraints = 0.0;
  for (int k = f; k <= L; k++) {
    const Nucleotide_Base3Atoms& n = nucleotides[k];
    restraints += (n.atomP.*penalty)();
    restraints += (n.atomC4.*penalty)();
    restraints += (n.atomNitrogen.*penalty)();
  }
  return restraints;
}

double RNAStructure::calcLocalGeomEnergyAfter(Range range) {
  const int f = range.first;
  const int L = nucleotides[range.last].next ? range.last : range.last - 1;
  double e = 0.0;
  if (L >= f) {
    for (int k = f; k <= L; k++) {
      Nucleotide_Base3Atoms& n = nucleotides[k];
      n.distPC = n.vecPC.length();
      e += tables->distPC.get_value_linear_extrapol((float)n.distPC);
    }
    for (int k = f; k <= L; k++) {
      Nucleotide_Base3Atoms& n = nucleotides[k];
      n.distCP = n.vecCP.length();
      e += tables->distCP.get_value_linear_extrapol((float)n.distCP);
    }
    for (int k = f; k <= L; k++) {
      Nucleotide_Base3Atoms& n = nucleotides[k];
      n.anglePCP = flatAngle(n.vecPC, n.vecCP, n.vecPC.length(), n.vecCP.length());
      e += tables->anglePCP.get_value_linear_extrapol((float)n.anglePCP);
    }
  }
  const int S = nucleotides[L + 1].next ? L : L - 1;
  for (int k = f; k <= S; k++) {
    Nucleotide_Base3Atoms& n = nucleotides[k];
    const Point3D& w = nucleotides[k + 1].vecPC;
    n.angleCPC = flatAngle(n.vecCP, w, n.vecCP.length(), w.length());
    e += tables->angleCPC.get_value_linear_extrapol((float)n.angleCPC);
  }
  const int T = S;
  const int s = nucleotides[f].prev ? f - 1 : f;
  addEtaThetaEnergy(&e, s, T, &Atom::coords);
  return e + restraintEnergy(f, L, &Atom::calcPositionConstraintsEnergyAfter);
}

double RNAStructure::calcLocalGeomEnergyBefore(Range range) {
  const int f = range.first;
  const int L = nucleotides[range.last].next ? range.last : range.last - 1;
  double e = 0.0;
  if (L >= f) {
    for (int k = f; k <= L; k++)
      e += tables->distPC.get_value_linear_extrapol((float)nucleotides[k].distPCOld);
    for (int k = f; k <= L; k++)
      e += tables->distCP.get_value_linear_extrapol((float)nucleotides[k].distCPOld);
    for (int k = f; k <= L; k++)
      e += tables->anglePCP.get_value_linear_extrapol((float)nucleotides[k].anglePCPOld);
  }
  const int S = nucleotides[L + 1].next ? L : L - 1;
  for (int k = f; k <= S; k++)
    e += tables->angleCPC.get_value_linear_extrapol((float)nucleotides[k].angleCPCOld);
  const int T = S;
  const int s = nucleotides[f].prev ? f - 1 : f;
  addEtaThetaEnergy(&e, s, T, &Atom::coordsOld);
  return e + restraintEnergy(f, L, &Atom::calcPositionConstraintsEnergyBefore);
}

// ---------------------------------------------------------------------------
// Excluded volume

double RNAStructure::calcExVolumeEnergyAfter(Range range) {
  if (!usePairGrids() || !acceptedNitrogenGridValid)
    return exVolumePassScan<false>(*this, range, &numberOfContactsAfter);
  return exVolumePassOnGrid<false>(*this, range, &numberOfContactsAfter);
}

double RNAStructure::calcExVolumeEnergyBefore(Range range) {
  if (!usePairGrids() || !acceptedNitrogenGridValid)
    return exVolumePassScan<true>(*this, range, &numberOfContactsBefore);
  return exVolumePassOnGrid<true>(*this, range, &numberOfContactsBefore);
}

// ---------------------------------------------------------------------------
// Report

void RNAStructure::showEnergyDetails() {
  report("\n\tRNA energy %lf\n\twhere:\n", chainEnergy);
  report("\t\tBase-Base interactions energy %8.3lf\n\t\twhere:", basePairingEnergy);
  report("  short stacking energy %8.3lf \n\n", calcTotalShortStackingEnergy());
  report("\t\tBase-Backbone interact. energy %8.3lf\n\n", exVolumeEnergy);
  report("\t\tlocal  terms  energy %lf\n\t\twhere:\n", localGeomEnergy);

  double bondsCP = 0.0, bondsPC = 0.0, anglesCPC = 0.0, anglesPCP = 0.0, etaTheta = 0.0;
  for (int c = 0; c < numberOfChains; c++) {
    const int first = chains[c].first, last = chains[c].last;
    for (int k = first; k <= last; k++) {
      Nucleotide_Base3Atoms& n = nucleotides[k];
      n.distCP = n.vecCP.length();
      bondsCP += tables->distCP.get_value_linear_extrapol((float)n.distCP);
    }
    for (int k = first; k <= last; k++) {
      Nucleotide_Base3Atoms& n = nucleotides[k];
      n.distPC = n.vecPC.length();
      bondsPC += tables->distPC.get_value_linear_extrapol((float)n.distPC);
    }
    for (int k = first; k < last; k++) {
      Nucleotide_Base3Atoms& n = nucleotides[k];
      const Point3D& w = nucleotides[k + 1].vecPC;
      n.angleCPC = flatAngle(n.vecCP, w, n.vecCP.length(), w.length());
      anglesCPC += tables->angleCPC.get_value_linear_extrapol((float)n.angleCPC);
    }
    for (int k = first; k <= last; k++) {
      Nucleotide_Base3Atoms& n = nucleotides[k];
      n.anglePCP = flatAngle(n.vecPC, n.vecCP, n.vecPC.length(), n.vecCP.length());
      anglesPCP += tables->anglePCP.get_value_linear_extrapol((float)n.anglePCP);
    }
    for (int k = first; k < last; k++) {
      const Nucleotide_Base3Atoms* n0 = &nucleotides[k];
      const Nucleotide_Base3Atoms* n1 = n0 + 1;
      const Nucleotide_Base3Atoms* n2 = n0 + 2;
      double eta = n0->atomC4.coords.torsionalAngle(n1->atomP.coords, n1->atomC4.coords, n2->atomP.coords);
      double theta = n1->atomP.coords.torsionalAngle(n1->atomC4.coords, n2->atomP.coords, n2->atomC4.coords);
      etaTheta += tables->etaTheta.get_value((float)eta, (float)theta);
    }
  }
  report("\t\t\tbonds (distance)  C4'-P  energy: %8.3lf\n", bondsCP);
  report("\t\t\tbonds (distance)  P-C4'  energy: %8.3lf\n", bondsPC);
  report("\t\t\tflat angles   C4'-P-C4'  energy: %8.3lf\n", anglesCPC);
  report("\t\t\tflat angles    P-C4'-P   energy: %8.3lf\n", anglesPCP);
  report("\t\t\ttors. eta vs tors. theta energy: %8.3lf\n", etaTheta);
  if (numberOfChains >= 2) report("\n\t\tlimit. sphere exceed penalty: %8.3lf\n", limitingSphereEnergy);
}
