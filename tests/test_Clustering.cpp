// Clustering by RMSD: the neighbour matrix (the same on threads as in one
// loop) and the greedy clusters by neighbour count, on sets placed along a
// line of known RMSDs: a set scaled by 1 + t from a shape of radius of
// gyration 1 Å lies |t - u| Å from the one scaled by 1 + u.
#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "core/Clustering.hpp"
#include "core/Rng48.hpp"
#include "simulation/WorkerPool.hpp"

namespace {

// A random shape of 50 points, centred, radius of gyration 1 Å.
std::vector<Point3D> unitShape() {
  Rng48 rng(17);
  std::vector<Point3D> points;
  Point3D sum;
  for (int i = 0; i < 50; ++i) {
    points.emplace_back(rng.uniform() - 0.5, rng.uniform() - 0.5, 2.0 * (rng.uniform() - 0.5));
    sum = sum + points.back();
  }
  double squares = 0.0;
  for (Point3D& p : points) {
    p = p - sum / 50.0;
    squares += p.x * p.x + p.y * p.y + p.z * p.z;
  }
  for (Point3D& p : points) p = p / std::sqrt(squares / 50.0);
  return points;
}

// Sets at the given places along the line.
std::vector<CentredPoints> setsAt(const std::vector<double>& places) {
  const std::vector<Point3D> shape = unitShape();
  std::vector<CentredPoints> sets;
  for (double t : places) {
    std::vector<Point3D> points;
    for (const Point3D& p : shape) points.push_back(p * (1.0 + t) + Point3D(3.0, -1.0, 2.0));
    sets.push_back(centredPoints(points));
  }
  return sets;
}

std::string describe(const std::vector<Cluster>& clusters) {
  std::string text;
  for (const Cluster& c : clusters) {
    text += std::to_string(c.centre) + ":";
    for (int m : c.members) text += " " + std::to_string(m);
    text += "; ";
  }
  return text;
}

}  // namespace

TEST(ClusteringTest, GreedyByNeighbourCount) {
  struct Case {
    const char* name;
    std::vector<double> places;
    double cutoff;
    int maxClusters;
    const char* clusters;  // centre: members; ...
  };
  const Case cases[] = {
      // 1 and 2 have three neighbours each: the lower index wins.
      {"a run of four, a pair, a loner",
       {0, 0.1, 0.2, 0.3, 5, 5.1, 9},
       0.25,
       10,
       "1: 0 1 2 3; 4: 4 5; 6: 6; "},
      {"at most two clusters", {0, 0.1, 0.2, 0.3, 5, 5.1, 9}, 0.25, 2, "1: 0 1 2 3; 4: 4 5; "},
      // The centre takes its neighbours only: 3, next to 2, is left for the
      // centre of the rest, 4, whose count was higher once 2 was taken.
      {"a chain", {0, 0.1, 0.2, 0.3, 0.4, 0.5}, 0.15, 10, "1: 0 1 2; 4: 3 4 5; "},
      {"the order of the sets breaks ties", {7, 3, 0, 0.1, 3.05}, 0.2, 10, "1: 1 4; 2: 2 3; 0: 0; "},
      {"all within the cut-off", {0, 1, 2}, 2.5, 10, "0: 0 1 2; "},
      {"none within it", {0, 1, 2}, 0.5, 10, "0: 0; 1: 1; 2: 2; "},
  };
  for (const Case& c : cases) {
    const NeighbourMatrix matrix(setsAt(c.places), c.cutoff);
    EXPECT_EQ(describe(clusterByNeighbourCount(matrix, c.maxClusters)), c.clusters) << c.name;
  }
}

// Rows on threads give the same matrix as one loop, across word boundaries
// (130 sets: three words a row) and blocks (of 64 sets here), and the
// matrix is symmetric.
TEST(ClusteringTest, NeighbourMatrixOnThreads) {
  std::vector<double> places;
  Rng48 rng(5);
  for (int i = 0; i < 130; ++i) places.push_back(10.0 * rng.uniform());
  const std::vector<CentredPoints> sets = setsAt(places);
  const NeighbourMatrix serial(sets, 0.3);
  WorkerPool pool(2);
  const NeighbourMatrix threaded(sets, 0.3,
                                 [&pool](int n, const std::function<void(int)>& task) { pool.run(n, task); });
  int pairs = 0;
  for (int a = 0; a < 130; ++a)
    for (int b = 0; b < 130; ++b) {
      const bool want = a != b && std::fabs(places[(size_t)a] - places[(size_t)b]) <= 0.3;
      ASSERT_EQ(serial.neighbours(a, b), want) << a << " " << b;
      ASSERT_EQ(threaded.neighbours(a, b), want) << a << " " << b;
      pairs += want;
    }
  EXPECT_GT(pairs, 130);  // the case has pairs in every word
  int counted = 0;
  for (int a = 0; a < 130; ++a) counted += serial.neighbourCount(a);
  EXPECT_EQ(counted, pairs);
}
