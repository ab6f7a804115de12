#ifndef QUILLON_CLUSTERING_HPP
#define QUILLON_CLUSTERING_HPP

// Clustering of structures by RMSD after optimal superposition: which pairs
// lie within a cut-off of each other (a bit matrix, an eighth of a byte per
// pair), then greedy clusters by neighbour count.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/Superposition.hpp"

// Runs task(i) for every i in [0, count), in any order and on any threads;
// what a task computes does not depend on the order.
using TaskRunner = std::function<void(int count, const std::function<void(int)>& task)>;

// The pairs of sets within the cut-off of each other.
class NeighbourMatrix {
 public:
  // Every pair of sets (each pair once, in blocks of rows through run; a
  // plain loop when run is empty): neighbours when their RMSD after
  // superposition is at most cutoff (Å). A set is not its own neighbour.
  NeighbourMatrix(const std::vector<CentredPoints>& sets, double cutoff,
                  const TaskRunner& run = TaskRunner());

  int size() const { return size_; }
  bool neighbours(int a, int b) const { return (row(a)[b / 64] >> (b % 64)) & 1u; }
  // Row a: bit b of word b / 64 is set when a and b are neighbours.
  const uint64_t* row(int a) const { return bits_.data() + (size_t)a * words_; }
  size_t wordsPerRow() const { return words_; }
  int neighbourCount(int a) const;

 private:
  int size_ = 0;
  size_t words_ = 0;
  std::vector<uint64_t> bits_;
};

struct Cluster {
  int centre = 0;            // the member with the most neighbours when the cluster was formed
  std::vector<int> members;  // every member, the centre among them, in increasing order
};

// Greedy clusters by neighbour count: among the sets in no cluster yet, the
// one with the most neighbours (also in no cluster) becomes the centre of the
// next cluster, which takes it and those neighbours. Equal counts go to the
// lowest index, so a caller that orders its sets by energy gets the lowest
// energy. Stops after maxClusters clusters, or when every set is in one
// (sets without neighbours end as clusters of one). Clusters come in order
// of formation, so their sizes never grow.
std::vector<Cluster> clusterByNeighbourCount(const NeighbourMatrix& matrix, int maxClusters);

#endif
