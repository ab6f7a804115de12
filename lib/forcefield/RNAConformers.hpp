#ifndef QUILLON_RNACONFORMERS_HPP
#define QUILLON_RNACONFORMERS_HPP

#include <cstdint>
#include <vector>

#include "core/Point3D.hpp"
#include "core/Rng48.hpp"

// One observed conformer: points in a nucleotide's local frame, tagged with the
// eta and theta (radians) of the nucleotide it was seen in.
class RNAConformer {
 public:
  std::vector<Point3D> points;
  double bbAngleEta = 0.0;
  double bbAngleTheta = 0.0;

  const std::vector<Point3D>* getPointsPtr() const { return &points; }
};

// The conformer library of one base type, sorted into eta-theta classes.
class RNAConformers_ReadAndStore {
 public:
  RNAConformers_ReadAndStore(const char* path, int nEtaBins, int nThetaBins);
  RNAConformers_ReadAndStore(const RNAConformers_ReadAndStore&) = delete;
  RNAConformers_ReadAndStore& operator=(const RNAConformers_ReadAndStore&) = delete;

  int calc_i_bbAngleEta(double eta) const;
  int calc_i_bbAngleTheta(double theta) const;
  // A conformer drawn uniformly from the whole library with one number of
  // rng; null (and no draw) when the library is empty.
  const RNAConformer* getRandomConformer(Rng48& rng) const;
  // A conformer drawn uniformly from the class of (eta, theta); null (and no
  // draw) when the class is empty.
  const RNAConformer* getRandomConformer(double eta, double theta, Rng48& rng) const;

  std::vector<RNAConformer> conformerList;                          // file order
  std::vector<std::vector<std::vector<const RNAConformer*>>> bins;  // [theta class][eta class]
  int numberOfEtaBins = 0;
  int numberOfThetaBins = 0;
  double etaBinWidth = 0.0;
  double thetaBinWidth = 0.0;
};

#endif
