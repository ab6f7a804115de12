// Optimal rigid superposition of two point sets by the quaternion method: the
// rotation that best maps one centred set onto the other is the eigenvector
// of the largest eigenvalue of a symmetric 4x4 matrix. A unit quaternion
// always describes a proper rotation, so a mirror image is never "fitted".
#include "core/Superposition.hpp"

#include <cmath>
#include <cstddef>

namespace {

Point3D centroid(const std::vector<Point3D>& points) {
  Point3D sum;
  for (const Point3D& p : points) sum = sum + p;
  return sum / (double)points.size();
}

// Eigen-decomposition of a symmetric 4x4 matrix by cyclic Jacobi rotations.
// On return a holds the eigenvalues on its diagonal and the columns of v the
// eigenvectors (orthonormal).
void jacobiEigen4(double a[4][4], double v[4][4]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) v[i][j] = i == j ? 1.0 : 0.0;
  for (int sweep = 0; sweep < 64; ++sweep) {
    double off = 0.0, scale = 0.0;
    for (int i = 0; i < 4; ++i) {
      scale += a[i][i] * a[i][i];
      for (int j = i + 1; j < 4; ++j) off += a[i][j] * a[i][j];
    }
    if (off <= 1e-30 * scale || off == 0.0) return;
    for (int p = 0; p < 3; ++p)
      for (int q = p + 1; q < 4; ++q) {
        if (a[p][q] == 0.0) continue;
        // Angle that zeroes a[p][q]: t = tan(theta), the smaller root.
        double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < 4; ++k) {  // columns p and q: a <- a J
          double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 4; ++k) {  // rows p and q: a <- J^T a
          double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 4; ++k) {  // eigenvectors: v <- v J
          double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
  }
}

}  // namespace

double superposedRmsd(const std::vector<Point3D>& mobile, const std::vector<Point3D>& reference) {
  const size_t n = mobile.size();
  if (n == 0 || reference.size() != n) return 0.0;
  Point3D cm = centroid(mobile), cr = centroid(reference);

  // Cross-covariance s[a][b] = sum of mobile_a * reference_b over the centred sets.
  double s[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  for (size_t i = 0; i < n; ++i) {
    Point3D x = mobile[i] - cm, y = reference[i] - cr;
    const double xv[3] = {x.x, x.y, x.z}, yv[3] = {y.x, y.y, y.z};
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) s[a][b] += xv[a] * yv[b];
  }
  const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2];
  const double syx = s[1][0], syy = s[1][1], syz = s[1][2];
  const double szx = s[2][0], szy = s[2][1], szz = s[2][2];
  double key[4][4] = {
      {sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
      {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
      {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
      {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz},
  };
  double vectors[4][4];
  jacobiEigen4(key, vectors);
  int best = 0;
  for (int k = 1; k < 4; ++k)
    if (key[k][k] > key[best][best]) best = k;
  double q0 = vectors[0][best], q1 = vectors[1][best], q2 = vectors[2][best], q3 = vectors[3][best];
  const double norm = std::sqrt(q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3);
  q0 /= norm;
  q1 /= norm;
  q2 /= norm;
  q3 /= norm;

  // Rotation matrix of the unit quaternion; it turns the centred mobile set
  // onto the centred reference.
  const double r[3][3] = {
      {q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3, 2.0 * (q1 * q2 - q0 * q3), 2.0 * (q1 * q3 + q0 * q2)},
      {2.0 * (q1 * q2 + q0 * q3), q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3, 2.0 * (q2 * q3 - q0 * q1)},
      {2.0 * (q1 * q3 - q0 * q2), 2.0 * (q2 * q3 + q0 * q1), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3},
  };
  double sum = 0.0;  // Å^2
  for (size_t i = 0; i < n; ++i) {
    Point3D x = mobile[i] - cm, y = reference[i] - cr;
    Point3D turned(r[0][0] * x.x + r[0][1] * x.y + r[0][2] * x.z,
                   r[1][0] * x.x + r[1][1] * x.y + r[1][2] * x.z,
                   r[2][0] * x.x + r[2][1] * x.y + r[2][2] * x.z);
    sum += turned.squaredDistance(y);
  }
  return std::sqrt(sum / (double)n);
}
