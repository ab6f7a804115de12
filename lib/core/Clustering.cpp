#include "core/Clustering.hpp"

#include <algorithm>

NeighbourMatrix::NeighbourMatrix(const std::vector<CentredPoints>& sets, double cutoff, const TaskRunner& run)
    : size_((int)sets.size()), words_((sets.size() + 63) / 64), bits_((size_t)size_ * words_, 0) {
  // The pairs go block by block: a block of sets small enough to stay in the
  // cache meets the next blocks one by one, so that each set is fetched from
  // memory once per block of rows instead of once per row (10,000 sets of
  // 1,000 beads are 240 MB). A task takes a block of rows, the pairs (a, b > a)
  // of its rows, and writes its own rows only.
  const size_t bytesPerSet = 24 * (sets.empty() ? 1 : std::max<size_t>(1, sets[0].size()));
  const int block = (int)std::max<size_t>(1, std::min<size_t>(64, (512 * 1024) / bytesPerSet));
  const int blocks = (size_ + block - 1) / block;
  const std::function<void(int)> fillRows = [&](int rowBlock) {
    const int firstRow = rowBlock * block, endRow = std::min(size_, firstRow + block);
    for (int firstColumn = firstRow; firstColumn < size_; firstColumn += block) {
      const int endColumn = std::min(size_, firstColumn + block);
      for (int a = firstRow; a < endRow; ++a) {
        uint64_t* bits = bits_.data() + (size_t)a * words_;
        for (int b = std::max(firstColumn, a + 1); b < endColumn; ++b)
          if (superposedRmsd(sets[(size_t)a], sets[(size_t)b]) <= cutoff)
            bits[b / 64] |= uint64_t(1) << (b % 64);
      }
    }
  };
  if (run)
    run(blocks, fillRows);
  else
    for (int k = 0; k < blocks; ++k) fillRows(k);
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
