// The energy of the RNA part: local geometry, excluded volume with the
// base-backbone grids, and base-base grids, each in a full and an incremental
// (accepted - Before + After) form.

#include <cmath>

#include "Error.hpp"
#include "RNAStructure.hpp"

// The hard core is ratio times d0, and the ramp spans from the hard core out to d0. For example,
// d0 = 4 and ratio 0.5 give a hard core of 2, a ramp width of 2, and squares 16 and 4. The squares
// are stored because callers pass squared distances. A ratio of zero or less ends the process.
PairWiseEXVolume::PairWiseEXVolume(double d0, double inp_hard_core_ratio, double maxPenaltyIn) {
  if (inp_hard_core_ratio <= 0.0)
    fatal("PairWiseEXVolume::PairWiseEXVolume(double,double,double): inp_hard_core_ratio has to be positive number\n");
  contactDistance = d0;
  hardCoreDistance = inp_hard_core_ratio * d0;
  rampWidth = contactDistance - hardCoreDistance;
  contactDistanceSqr = contactDistance * contactDistance;
  hardCoreDistanceSqr = hardCoreDistance * hardCoreDistance;
  maxPenalty = maxPenaltyIn;
}

// Gates of the excluded-volume pass on squared distances (Å^2).
static const double EXVOL_NITROGEN_PAIR_GATE_SQR = 289.0;    // pair considered at all
// Both gates equal 15^2 Å^2. The pair gate of 17^2 is wider, so a pair whose nitrogens are 15-17 Å
// apart can still enter the contact table but adds no energy.
static const double EXVOL_CONTACT_MB_GATE_SQR = 225.0;       // contact-table entry
static const double EXVOL_NITROGEN_ENERGY_GATE_SQR = 225.0;  // energy terms
// Gaussian C4'-C4' attraction: depth (kT), centre (Å), unit width.
static const double C4_ATTRACTION_DEPTH = 0.1;
// The term is -0.1 kT at 6.7 Å exactly and -0.1*exp(-0.5), about -0.061, at 5.7 or 7.7 Å.
static const double C4_ATTRACTION_CENTRE = 6.7;

// ---------------------------------------------------------------------------
// Totals and incremental updates

void RNAStructure::calcTotalEnergy() { calcTotalBasicChainEnergy(); }

// Partial updates cover only the RNA chain terms.
void RNAStructure::calcPartialUpdateEnergy(Range range) { calcPartialBasicChainEnergy(range); }

// Full recomputation of all three terms. The excluded-volume pass here also refills
// basesInContactAfter and numberOfContactsAfter for the whole span.
double RNAStructure::calcTotalBasicChainEnergy() {
  calcTotalLocalGeomEnergy();
  calcTotalExVolumeEnergy();
  calcTotalBasePairingEnergy();
  chainEnergy = localGeomEnergy + basePairingEnergy + exVolumeEnergy;
  return chainEnergy;
}

// Each term is its accepted value minus the moved interval's Before part plus its After part. The
// *Old members must already hold the accepted state.
void RNAStructure::calcPartialBasicChainEnergy(Range range) {
  calcPartialLocalGeomEnergy(range);
  // The excluded-volume pass rebuilds the contact tables the base-base pass reads.
  calcPartialExVolumeEnergy(range);
  // The base-base delta covers only the pairs the excluded-volume pass just listed. A base-base
  // change outside those contact tables is not seen.
  calcPartialBasePairingEnergy();
  chainEnergy = localGeomEnergy + basePairingEnergy + exVolumeEnergy;
}

// Sums each chain separately, so no local term spans a chain boundary.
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

// Before and After use identical index bounds, so the terms outside the interval cancel in the
// difference.
void RNAStructure::calcPartialLocalGeomEnergy(Range range) {
  double before = calcLocalGeomEnergyBefore(range);
  double after = calcLocalGeomEnergyAfter(range);
  localGeomEnergy = localGeomEnergyOld - before + after;
}

// Treats everything from chain 0's first nucleotide to the last chain's last one as moved. The
// skip rule in the pass then counts each pair once.
void RNAStructure::calcTotalExVolumeEnergy() {
  if (numberOfChains == 0) {  // no RNA: nothing to pair
    numberOfContactsAfter = 0;
    exVolumeEnergy = 0.0;
    return;
  }
  Range r;
  r.firstMoved = chains[0].first;
  r.lastMoved = chains[numberOfChains - 1].last;
  exVolumeEnergy = calcExVolumeEnergyAfter(r);
}

void RNAStructure::calcPartialExVolumeEnergy(Range range) {
  double before = calcExVolumeEnergyBefore(range);
  double after = calcExVolumeEnergyAfter(range);
  exVolumeEnergy = exVolumeEnergyOld - before + after;
}

// Visits every unordered pair j < m whose bases are both typed, with no distance gate. This is
// quadratic in the nucleotide count.
void RNAStructure::calcTotalBasePairingEnergy() {
  double sum = 0.0;
  for (int j = 0; j < numberOfNucleotides_with_dummies; j++) {
    if (nucleotides[j].baseType == -1) continue;
    for (int m = j + 1; m < numberOfNucleotides_with_dummies; m++) {
      if (nucleotides[m].baseType == -1) continue;
      sum += calcBasePairingEnergyAfter(j, m);
    }
  }
  basePairingEnergy = sum;
}

// Both sums need the contact tables written by the Before and After excluded-volume passes of this
// same step.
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

// Sums the base-base energy of index-consecutive nucleotides in each chain, from current
// coordinates. It is used only by the report.
double RNAStructure::calcTotalShortStackingEnergy() {
  double sum = 0.0;
  for (int c = 0; c < numberOfChains; c++)
    for (int k = chains[c].first; k < chains[c].last; k++) sum += calcBasePairingEnergyAfter(k, k + 1);
  return sum;
}

// The factor is narrowed to float before scaling the histogram.
void RNAStructure::reWeightCorrEtaTheta(double factor) {
  histEtaTheta.scale((float)factor);
  report("eta-theta term was reweighted by factor %lf provided by the user\n", factor);
}

// ---------------------------------------------------------------------------
// Local geometry

// Flat angle (radians) at the joint of two consecutive bond vectors u and w.
static double flatAngle(const Point3D& u, const Point3D& w, double lenU, double lenW) {
  // Parallel bond vectors give a cosine of 1, so the result is pi, a straight chain. Perpendicular
  // ones give pi/2.
  return M_PI - fastArccos(u.dot(w) / (lenU * lenW));
}

double RNAStructure::calcLocalGeomEnergyAfter(Range range) {
  const int f = range.first;
  // A range ending on a nucleotide with no successor drops it from the bond and PCP terms. For
  // example, range 10..14 with 14 at the chain end gives L = 13.
  const int L = nucleotides[range.last].next ? range.last : range.last - 1;
  double e = 0.0;
  // Guards a one-nucleotide range at a chain end, where L = f - 1.
  if (L >= f) {
    for (int k = f; k <= L; k++) {
      Nucleotide_Base3Atoms& n = nucleotides[k];
      // Lengths and angles are cached on the nucleotide. Before reads the *Old fields instead of
      // recomputing them.
      n.distPC = n.vecPC.length();
      e += histDistPC.get_value_linear_extrapol((float)n.distPC);
    }
    for (int k = f; k <= L; k++) {
      Nucleotide_Base3Atoms& n = nucleotides[k];
      n.distCP = n.vecCP.length();
      e += histDistCP.get_value_linear_extrapol((float)n.distCP);
    }
    for (int k = f; k <= L; k++) {
      Nucleotide_Base3Atoms& n = nucleotides[k];
      n.anglePCP = flatAngle(n.vecPC, n.vecCP, n.vecPC.length(), n.vecCP.length());
      e += histAnglePCP.get_value_linear_extrapol((float)n.anglePCP);
    }
  }
  // The CPC angle at k uses vecPC of k+1, so it stops one earlier when L+1 has no successor. In
  // the example above, S = 12.
  const int S = nucleotides[L + 1].next ? L : L - 1;
  for (int k = f; k <= S; k++) {
    Nucleotide_Base3Atoms& n = nucleotides[k];
    const Point3D& w = nucleotides[k + 1].vecPC;
    n.angleCPC = flatAngle(n.vecCP, w, n.vecCP.length(), w.length());
    e += histAngleCPC.get_value_linear_extrapol((float)n.angleCPC);
  }
  const int T = S;
  // Torsion k uses nucleotides k, k+1 and k+2, so the window starts at f-1 when f has a
  // predecessor; that torsion includes atoms of f. Eta is C4'(k)-P(k+1)-C4'(k+1)-P(k+2); theta is
  // P(k+1)-C4'(k+1)-P(k+2)-C4'(k+2).
  const int s = nucleotides[f].prev ? f - 1 : f;
  for (int k = s; k <= T; k++) {
    const Nucleotide_Base3Atoms* n0 = &nucleotides[k];
    const Nucleotide_Base3Atoms* n1 = n0 + 1;
    const Nucleotide_Base3Atoms* n2 = n0 + 2;
    double eta = n0->atomC4.coords.torsionalAngle(n1->atomP.coords, n1->atomC4.coords, n2->atomP.coords);
    double theta = n1->atomP.coords.torsionalAngle(n1->atomC4.coords, n2->atomP.coords, n2->atomC4.coords);
    // The 2D histogram is read with get_value, not the linear extrapolation the 1D terms use.
    e += histEtaTheta.get_value((float)eta, (float)theta);
  }
  double restraints = 0.0;
  // Position restraints count only P, C4' and the nitrogen of each nucleotide in f..L.
  for (int k = f; k <= L; k++) {
    const Nucleotide_Base3Atoms& n = nucleotides[k];
    restraints += n.atomP.calcPositionConstraintsEnergyAfter();
    restraints += n.atomC4.calcPositionConstraintsEnergyAfter();
    restraints += n.atomNitrogen.calcPositionConstraintsEnergyAfter();
  }
  return e + restraints;
}

// Mirrors the After pass bound for bound on coordsOld and the *Old caches, and writes nothing.
double RNAStructure::calcLocalGeomEnergyBefore(Range range) {
  const int f = range.first;
  const int L = nucleotides[range.last].next ? range.last : range.last - 1;
  double e = 0.0;
  if (L >= f) {
    for (int k = f; k <= L; k++) e += histDistPC.get_value_linear_extrapol((float)nucleotides[k].distPCOld);
    for (int k = f; k <= L; k++) e += histDistCP.get_value_linear_extrapol((float)nucleotides[k].distCPOld);
    for (int k = f; k <= L; k++)
      e += histAnglePCP.get_value_linear_extrapol((float)nucleotides[k].anglePCPOld);
  }
  const int S = nucleotides[L + 1].next ? L : L - 1;
  for (int k = f; k <= S; k++) e += histAngleCPC.get_value_linear_extrapol((float)nucleotides[k].angleCPCOld);
  const int T = S;
  const int s = nucleotides[f].prev ? f - 1 : f;
  for (int k = s; k <= T; k++) {
    const Nucleotide_Base3Atoms* n0 = &nucleotides[k];
    const Nucleotide_Base3Atoms* n1 = n0 + 1;
    const Nucleotide_Base3Atoms* n2 = n0 + 2;
    double eta =
        n0->atomC4.coordsOld.torsionalAngle(n1->atomP.coordsOld, n1->atomC4.coordsOld, n2->atomP.coordsOld);
    double theta =
        n1->atomP.coordsOld.torsionalAngle(n1->atomC4.coordsOld, n2->atomP.coordsOld, n2->atomC4.coordsOld);
    e += histEtaTheta.get_value((float)eta, (float)theta);
  }
  double restraints = 0.0;
  for (int k = f; k <= L; k++) {
    const Nucleotide_Base3Atoms& n = nucleotides[k];
    restraints += n.atomP.calcPositionConstraintsEnergyBefore();
    restraints += n.atomC4.calcPositionConstraintsEnergyBefore();
    restraints += n.atomNitrogen.calcPositionConstraintsEnergyBefore();
  }
  return e + restraints;
}

// ---------------------------------------------------------------------------
// Excluded volume

// One excluded-volume pass on one state (Old selects coordsOld and the Before
// grid energies); writes the contact table and its count.
template <bool Old>
static double exVolumePass(RNAStructure& rna, Range range, BasesInContact* contacts, int* numberOfContacts) {
  // The pointer-to-member chooses which coordinate field every atom read below uses.
  const Point3D Atom::*pos = Old ? &Atom::coordsOld : &Atom::coords;
  const PairWiseEXVolume* pot = rna.exVolumePotentials;
  Nucleotide_Base3Atoms* nt = rna.nucleotides;
  const int F = range.firstMoved;
  // Same end trimming as the local terms.
  const int L = nt[range.lastMoved].next ? range.lastMoved : range.lastMoved - 1;
  // An empty interval still resets the contact count.
  if (L < F) {
    *numberOfContacts = 0;
    return 0.0;
  }
  int count = 0;
  double sum = 0.0;
  for (int i = F; i <= L; i++) {
    Nucleotide_Base3Atoms& a = nt[i];
    // Only the moved nucleotide's base type is tested.
    if (a.baseType == -1) continue;
    const Point3D& aP = a.atomP.*pos;
    const Point3D& aC4 = a.atomC4.*pos;
    const Point3D& aN = a.atomNitrogen.*pos;
    const Point3D& aC2 = a.atomC2.*pos;
    const Point3D& aC4C6 = a.atomC4C6.*pos;
    const Point3D& aMB = a.atomMB.*pos;
    for (int c = 0; c < rna.numberOfChains; c++) {
      // Partners come from every chain, including nucleotides inside the moved interval.
      for (int l = rna.chains[c].first; l <= rna.chains[c].last; l++) {
        // A pair inside the moved interval is handled once, from its lower index.
        if (F <= l && l <= L && l <= i) continue;
        Nucleotide_Base3Atoms& b = nt[l];
        const Point3D& bN = b.atomNitrogen.*pos;
        // The nitrogen-nitrogen squared distance q gates the contact entry and all energy terms of
        // the pair.
        const double q = aN.squaredDistance(bN);
        if (q >= EXVOL_NITROGEN_PAIR_GATE_SQR) continue;
        // The contact is listed by the MB-MB distance alone, before the energy gate.
        if (aMB.squaredDistance(b.atomMB.*pos) < EXVOL_CONTACT_MB_GATE_SQR) {
          contacts[count].i = i;
          contacts[count].l = l;
          count++;
        }
        if (q >= EXVOL_NITROGEN_ENERGY_GATE_SQR) continue;
        const Point3D& bP = b.atomP.*pos;
        const Point3D& bC4 = b.atomC4.*pos;
        const Point3D& bC2 = b.atomC2.*pos;
        const Point3D& bC4C6 = b.atomC4C6.*pos;
        // Each mixed backbone-base pair is evaluated in both directions with the same potential.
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
        // l never equals i here: inside the interval l <= i is skipped, and outside it l differs
        // from i. For example, i = 5 and l = 6 give n = -1 and are skipped, while l = 7 gives n =
        // -2 and is included. Index neighbours across a chain boundary also count as adjacent.
        const int n = i - l;
        if (n > 1 || n < -1) {
          // Old is a compile-time constant, so each instantiation keeps one branch.
          if (Old) {
            sum += a.calc_BaseC4_BaseP_EnergyBefore(&b);
            sum += b.calc_BaseC4_BaseP_EnergyBefore(&a);
          } else {
            sum += a.calc_BaseC4_BaseP_EnergyAfter(&b);
            sum += b.calc_BaseC4_BaseP_EnergyAfter(&a);
          }
          const double c4c4 = aC4.squaredDistance(bC4);
          sum += pot[0].getEnergyValueFromSqrDist(c4c4);
          // sqr of sqrt(c4c4) minus the centre gives the Gaussian exponent on the plain distance.
          sum += -C4_ATTRACTION_DEPTH * std::exp(-0.5 * sqr(std::sqrt(c4c4) - C4_ATTRACTION_CENTRE));
          sum += pot[4].getEnergyValueFromSqrDist(aC4.squaredDistance(bP));
          sum += pot[5].getEnergyValueFromSqrDist(aP.squaredDistance(bP));
          sum += pot[4].getEnergyValueFromSqrDist(aP.squaredDistance(bC4));
        }
      }
    }
  }
  *numberOfContacts = count;
  return sum;
}

double RNAStructure::calcExVolumeEnergyAfter(Range range) {
  // Fills the After contact table read by calcPartialBasePairingEnergy.
  return exVolumePass<false>(*this, range, basesInContactAfter, &numberOfContactsAfter);
}

double RNAStructure::calcExVolumeEnergyBefore(Range range) {
  // Fills the Before contact table for the same step.
  return exVolumePass<true>(*this, range, basesInContactBefore, &numberOfContactsBefore);
}

// ---------------------------------------------------------------------------
// Report

void RNAStructure::showEnergyDetails() {
  // The totals printed here are the stored values from the last energy pass.
  report("\n\tRNA energy %lf\n\twhere:\n", chainEnergy);
  report("\t\tBase-Base interactions energy %8.3lf\n\t\twhere:", basePairingEnergy);
  // Short stacking is recomputed here, as the index-consecutive part of the base-base term.
  report("  short stacking energy %8.3lf \n\n", calcTotalShortStackingEnergy());
  report("\t\tBase-Backbone interact. energy %8.3lf\n\n", exVolumeEnergy);
  report("\t\tlocal  terms  energy %lf\n\t\twhere:\n", localGeomEnergy);

  // Recomputes each chain's local terms and overwrites the cached distances and angles as a side
  // effect. The bond and PCP loops include last, the CPC and torsion loops stop before it, and
  // restraints are left out.
  double bondsCP = 0.0, bondsPC = 0.0, anglesCPC = 0.0, anglesPCP = 0.0, etaTheta = 0.0;
  for (int c = 0; c < numberOfChains; c++) {
    const int first = chains[c].first, last = chains[c].last;
    for (int k = first; k <= last; k++) {
      Nucleotide_Base3Atoms& n = nucleotides[k];
      n.distCP = n.vecCP.length();
      bondsCP += histDistCP.get_value_linear_extrapol((float)n.distCP);
    }
    for (int k = first; k <= last; k++) {
      Nucleotide_Base3Atoms& n = nucleotides[k];
      n.distPC = n.vecPC.length();
      bondsPC += histDistPC.get_value_linear_extrapol((float)n.distPC);
    }
    for (int k = first; k < last; k++) {
      Nucleotide_Base3Atoms& n = nucleotides[k];
      const Point3D& w = nucleotides[k + 1].vecPC;
      n.angleCPC = flatAngle(n.vecCP, w, n.vecCP.length(), w.length());
      anglesCPC += histAngleCPC.get_value_linear_extrapol((float)n.angleCPC);
    }
    for (int k = first; k <= last; k++) {
      Nucleotide_Base3Atoms& n = nucleotides[k];
      n.anglePCP = flatAngle(n.vecPC, n.vecCP, n.vecPC.length(), n.vecCP.length());
      anglesPCP += histAnglePCP.get_value_linear_extrapol((float)n.anglePCP);
    }
    for (int k = first; k < last; k++) {
      const Nucleotide_Base3Atoms* n0 = &nucleotides[k];
      const Nucleotide_Base3Atoms* n1 = n0 + 1;
      const Nucleotide_Base3Atoms* n2 = n0 + 2;
      double eta = n0->atomC4.coords.torsionalAngle(n1->atomP.coords, n1->atomC4.coords, n2->atomP.coords);
      double theta = n1->atomP.coords.torsionalAngle(n1->atomC4.coords, n2->atomP.coords, n2->atomC4.coords);
      etaTheta += histEtaTheta.get_value((float)eta, (float)theta);
    }
  }
  report("\t\t\tbonds (distance)  C4'-P  energy: %8.3lf\n", bondsCP);
  report("\t\t\tbonds (distance)  P-C4'  energy: %8.3lf\n", bondsPC);
  report("\t\t\tflat angles   C4'-P-C4'  energy: %8.3lf\n", anglesCPC);
  report("\t\t\tflat angles    P-C4'-P   energy: %8.3lf\n", anglesPCP);
  report("\t\t\ttors. eta vs tors. theta energy: %8.3lf\n", etaTheta);
  // The limiting-sphere penalty is printed only when there are two or more chains.
  if (numberOfChains >= 2) report("\n\t\tlimit. sphere exceed penalty: %8.3lf\n", limitingSphereEnergy);
}
