// Optimal rigid superposition of two point sets by the quaternion method: the
// rotation that best maps one centred set onto the other is the eigenvector
// of the largest eigenvalue of a symmetric 4x4 matrix. A unit quaternion
// always describes a proper rotation, so a mirror image is never "fitted".
#include "core/Superposition.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace {

// The eigenvector of the largest eigenvalue of the symmetric 4x4 matrix m
// (overwritten), by cyclic Jacobi rotations.
std::array<double, 4> leadingEigenvector(double m[4][4]) {
  double v[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = 0.0, all = 0.0;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        all += m[i][j] * m[i][j];
        if (i != j) off += m[i][j] * m[i][j];
      }
    if (off <= 1e-30 * all) break;
    for (int p = 0; p < 3; ++p)
      for (int q = p + 1; q < 4; ++q) {
        if (m[p][q] == 0.0) continue;
        // The rotation in the (p, q) plane that zeroes m[p][q].
        const double theta = (m[q][q] - m[p][p]) / (2.0 * m[p][q]);
        const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < 4; ++k) {
          const double kp = m[k][p], kq = m[k][q];
          m[k][p] = c * kp - s * kq;
          m[k][q] = s * kp + c * kq;
        }
        for (int k = 0; k < 4; ++k) {
          const double pk = m[p][k], qk = m[q][k];
          m[p][k] = c * pk - s * qk;
          m[q][k] = s * pk + c * qk;
        }
        for (int k = 0; k < 4; ++k) {
          const double kp = v[k][p], kq = v[k][q];
          v[k][p] = c * kp - s * kq;
          v[k][q] = s * kp + c * kq;
        }
      }
  }
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (m[i][i] > m[best][best]) best = i;
  return {v[0][best], v[1][best], v[2][best], v[3][best]};
}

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

// The symmetric, traceless 4x4 key matrix of the cross-covariance s
// (s[a][b]: the sum of mobile_a * reference_b over the centred sets), whose
// largest eigenvalue and its eigenvector give the best rotation.
void keyMatrix(const double s[3][3], double key[4][4]) {
  const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2];
  const double syx = s[1][0], syy = s[1][1], syz = s[1][2];
  const double szx = s[2][0], szy = s[2][1], szz = s[2][2];
  const double k[4][4] = {
      {sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
      {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
      {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
      {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz},
  };
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) key[i][j] = k[i][j];
}

double determinant3(double a, double b, double c, double d, double e, double f, double g, double h,
                    double i) {
  return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// The largest eigenvalue of the key matrix, from its characteristic
// polynomial x^4 + c2 x^2 + c1 x + c0 (no cubic term: the matrix is
// traceless; c2 = -tr(K^2)/2, c1 = -tr(K^3)/3, c0 = det K). Its roots are all
// real, so Newton's method from any point above the largest one descends to
// it without overshooting. upper: a bound above every eigenvalue. The
// coefficients are sums of products of up to four entries, so near a double
// root the polynomial's rounding hides where the root is.
double largestKeyEigenvalue(double key[4][4], double upper) {
  double k2[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int m = 0; m < 4; ++m) sum += key[i][m] * key[m][j];
      k2[i][j] = sum;
    }
  double trace2 = 0.0, trace3 = 0.0;
  for (int i = 0; i < 4; ++i) {
    trace2 += k2[i][i];
    for (int j = 0; j < 4; ++j) trace3 += k2[i][j] * key[j][i];
  }
  const double(*m)[4] = key;
  const double det =
      m[0][0] *
          determinant3(m[1][1], m[1][2], m[1][3], m[2][1], m[2][2], m[2][3], m[3][1], m[3][2], m[3][3]) -
      m[0][1] *
          determinant3(m[1][0], m[1][2], m[1][3], m[2][0], m[2][2], m[2][3], m[3][0], m[3][2], m[3][3]) +
      m[0][2] *
          determinant3(m[1][0], m[1][1], m[1][3], m[2][0], m[2][1], m[2][3], m[3][0], m[3][1], m[3][3]) -
      m[0][3] * determinant3(m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2], m[3][0], m[3][1], m[3][2]);
  const double c2 = -0.5 * trace2, c1 = -trace3 / 3.0, c0 = det;
  double x = upper;
  // From a simple root Newton's method converges in a few steps; a double
  // root (a straight set: every turn about its line fits alike) halves the
  // distance per step and ends no closer than the square root of the
  // rounding, so slow convergence hands over to the Jacobi rotations.
  for (int iteration = 0; iteration < 12; ++iteration) {
    const double x2 = x * x;
    const double p = (x2 + c2) * x2 + c1 * x + c0;
    const double slope = 4.0 * x2 * x + 2.0 * c2 * x + c1;
    if (!(slope > 0.0)) break;
    const double step = p / slope;
    x -= step;
    if (std::fabs(step) <= 1e-13 * std::fabs(x) + 1e-300) return x;
  }
  // Not converged: the Jacobi rotations find every eigenvalue to rounding.
  double vectors[4][4];
  jacobiEigen4(key, vectors);
  double largest = key[0][0];
  for (int k = 1; k < 4; ++k) largest = std::max(largest, key[k][k]);
  return largest;
}

}  // namespace

CentredPoints centredPoints(const std::vector<Point3D>& points) {
  CentredPoints c;
  const size_t n = points.size();
  c.x.resize(n);
  c.y.resize(n);
  c.z.resize(n);
  if (n == 0) return c;
  const Point3D centre = centroid(points);
  for (size_t i = 0; i < n; ++i) {
    const Point3D p = points[i] - centre;
    c.x[i] = p.x;
    c.y[i] = p.y;
    c.z[i] = p.z;
    c.sumOfSquares += p.x * p.x + p.y * p.y + p.z * p.z;
  }
  return c;
}

double superposedRmsd(const CentredPoints& mobile, const CentredPoints& reference) {
  const size_t n = mobile.size();
  if (n == 0 || reference.size() != n) return 0.0;
  // The nine sums of the cross-covariance. The reduction may add in any
  // order (partial sums in vector lanes): the build compiles this loop with
  // -fopenmp-simd, which keeps it a vector loop at -O2 and -O3 alike.
  const double *mx = mobile.x.data(), *my = mobile.y.data(), *mz = mobile.z.data();
  const double *rx = reference.x.data(), *ry = reference.y.data(), *rz = reference.z.data();
  double sxx = 0.0, sxy = 0.0, sxz = 0.0, syx = 0.0, syy = 0.0, syz = 0.0, szx = 0.0, szy = 0.0, szz = 0.0;
#pragma omp simd reduction(+ : sxx, sxy, sxz, syx, syy, syz, szx, szy, szz)
  for (size_t i = 0; i < n; ++i) {
    sxx += mx[i] * rx[i];
    sxy += mx[i] * ry[i];
    sxz += mx[i] * rz[i];
    syx += my[i] * rx[i];
    syy += my[i] * ry[i];
    syz += my[i] * rz[i];
    szx += mz[i] * rx[i];
    szy += mz[i] * ry[i];
    szz += mz[i] * rz[i];
  }
  const double s[3][3] = {{sxx, sxy, sxz}, {syx, syy, syz}, {szx, szy, szz}};
  double key[4][4];
  keyMatrix(s, key);
  const double upper = 0.5 * (mobile.sumOfSquares + reference.sumOfSquares);
  const double largest = largestKeyEigenvalue(key, upper);
  const double squared = (mobile.sumOfSquares + reference.sumOfSquares - 2.0 * largest) / (double)n;
  return squared > 0.0 ? std::sqrt(squared) : 0.0;
}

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
  double key[4][4];
  keyMatrix(s, key);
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

RigidMotion superpose(const std::vector<Point3D>& a, const std::vector<Point3D>& b,
                      const std::vector<double>& weights) {
  RigidMotion motion;
  double total = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    motion.from = motion.from + a[i] * weights[i];
    motion.to = motion.to + b[i] * weights[i];
    total += weights[i];
  }
  motion.from = motion.from / total;
  motion.to = motion.to / total;
  double s[3][3] = {};  // s[i][j]: the weighted sum of a_i b_j about the centroids
  for (size_t k = 0; k < a.size(); ++k) {
    const Point3D p = a[k] - motion.from, q = b[k] - motion.to;
    const double pc[3] = {p.x, p.y, p.z}, qc[3] = {q.x, q.y, q.z};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s[i][j] += weights[k] * pc[i] * qc[j];
  }
  double n[4][4] = {
      {s[0][0] + s[1][1] + s[2][2], s[1][2] - s[2][1], s[2][0] - s[0][2], s[0][1] - s[1][0]},
      {s[1][2] - s[2][1], s[0][0] - s[1][1] - s[2][2], s[0][1] + s[1][0], s[2][0] + s[0][2]},
      {s[2][0] - s[0][2], s[0][1] + s[1][0], -s[0][0] + s[1][1] - s[2][2], s[1][2] + s[2][1]},
      {s[0][1] - s[1][0], s[2][0] + s[0][2], s[1][2] + s[2][1], -s[0][0] - s[1][1] + s[2][2]},
  };
  const std::array<double, 4> e = leadingEigenvector(n);
  const double norm = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3]);
  const double w = e[0] / norm, x = e[1] / norm, y = e[2] / norm, z = e[3] / norm;
  const double r[3][3] = {
      {w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y)},
      {2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x)},
      {2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z},
  };
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) motion.rotation[i][j] = r[i][j];
  return motion;
}
