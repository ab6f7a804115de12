#include "core/Clustering.hpp"

#include <algorithm>

NeighbourMatrix::NeighbourMatrix(const std::vector<CentredPoints>& sets, double cutoff, const TaskRunner& run)
    : size_((int)sets.size()), words_((sets.size() + 63) / 64), bits_((size_t)size_ * words_, 0) {
  // Row a takes the pairs (a, b > a): each task writes its own row only.
  const std::function<void(int)> fillRow = [&](int a) {
    uint64_t* bits = bits_.data() + (size_t)a * words_;
    for (int b = a + 1; b < size_; ++b)
      if (superposedRmsd(sets[(size_t)a], sets[(size_t)b]) <= cutoff) bits[b / 64] |= uint64_t(1) << (b % 64);
  };
  if (run)
    run(size_, fillRow);
  else
    for (int a = 0; a < size_; ++a) fillRow(a);
  // Then the lower triangle, from the upper one.
  for (int a = 0; a < size_; ++a) {
    const uint64_t* bits = row(a);
    for (size_t w = (size_t)a / 64; w < words_; ++w)
      for (uint64_t word = bits[w]; word != 0; word &= word - 1) {
        const int b = (int)(w * 64) + __builtin_ctzll(word);
        if (b > a) bits_[(size_t)b * words_ + (size_t)a / 64] |= uint64_t(1) << (a % 64);
      }
  }
}

int NeighbourMatrix::neighbourCount(int a) const {
  int count = 0;
  const uint64_t* bits = row(a);
  for (size_t w = 0; w < words_; ++w) count += __builtin_popcountll(bits[w]);
  return count;
}

std::vector<Cluster> clusterByNeighbourCount(const NeighbourMatrix& matrix, int maxClusters) {
  const int n = matrix.size();
  const size_t words = matrix.wordsPerRow();
  std::vector<uint64_t> free(words, 0);  // the sets in no cluster yet
  for (int a = 0; a < n; ++a) free[(size_t)a / 64] |= uint64_t(1) << (a % 64);
  // Neighbours in no cluster, kept up to date as clusters take sets.
  std::vector<int> counts((size_t)n);
  for (int a = 0; a < n; ++a) counts[(size_t)a] = matrix.neighbourCount(a);
  std::vector<bool> clustered((size_t)n, false);
  int left = n;

  std::vector<Cluster> clusters;
  while (left > 0 && (int)clusters.size() < maxClusters) {
    int centre = -1;
    for (int a = 0; a < n; ++a)
      if (!clustered[(size_t)a] && (centre < 0 || counts[(size_t)a] > counts[(size_t)centre])) centre = a;
    Cluster cluster;
    cluster.centre = centre;
    const uint64_t* bits = matrix.row(centre);
    for (size_t w = 0; w < words; ++w)
      for (uint64_t word = bits[w] & free[w]; word != 0; word &= word - 1)
        cluster.members.push_back((int)(w * 64) + __builtin_ctzll(word));
    cluster.members.push_back(centre);
    std::sort(cluster.members.begin(), cluster.members.end());
    for (int m : cluster.members) {
      clustered[(size_t)m] = true;
      free[(size_t)m / 64] &= ~(uint64_t(1) << (m % 64));
    }
    left -= (int)cluster.members.size();
    // The sets left lose the members from their counts.
    for (int m : cluster.members) {
      const uint64_t* mine = matrix.row(m);
      for (size_t w = 0; w < words; ++w)
        for (uint64_t word = mine[w] & free[w]; word != 0; word &= word - 1)
          --counts[(size_t)((int)(w * 64) + __builtin_ctzll(word))];
    }
    clusters.push_back(std::move(cluster));
  }
  return clusters;
}
