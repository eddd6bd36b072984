// A 3x3 matrix of doubles held row by row in m[0]..m[8], acting on row vectors: a vector v becomes
// v × M, and a product A × B applies A first. Used for bases, cube-map and reflection-map matrices.
#ifndef WAVORA_MATRIX3_H
#define WAVORA_MATRIX3_H

#include "Vector3.h"

namespace Wavora {

class Matrix3 {
public:
    double m[9];

    // The identity.
    Matrix3() : m{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0} {}
    // Nine doubles in storage order.
    explicit Matrix3(const double* values)
    {
        for (int i = 0; i < 9; ++i) m[i] = values[i];
    }
    Matrix3(double m0, double m1, double m2, double m3, double m4, double m5, double m6, double m7,
            double m8)
        : m{m0, m1, m2, m3, m4, m5, m6, m7, m8}
    {
    }

    // out[3i+j] = m[3j+i].
    Matrix3 Transpose() const
    {
        Matrix3 out;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) out.m[3 * i + j] = m[3 * j + i];
        }
        return out;
    }

    // The row vector v times this matrix: out.x = m[0]·x + m[3]·y + m[6]·z, and so on.
    Vector3 operator*(const Vector3& v) const
    {
        return Vector3(m[0] * v.x + m[3] * v.y + m[6] * v.z,
                       m[1] * v.x + m[4] * v.y + m[7] * v.z,
                       m[2] * v.x + m[5] * v.y + m[8] * v.z);
    }

    // out[3i+j] = Σk m[3i+k]·B[3k+j]: this matrix applies first, then B.
    Matrix3 operator*(const Matrix3& b) const
    {
        Matrix3 out;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double sum = 0.0;
                for (int k = 0; k < 3; ++k) sum += m[3 * i + k] * b.m[3 * k + j];
                out.m[3 * i + j] = sum;
            }
        }
        return out;
    }

    double& operator()(int row, int column) { return m[3 * row + column]; }
    double operator()(int row, int column) const { return m[3 * row + column]; }

    bool operator==(const Matrix3& o) const
    {
        for (int i = 0; i < 9; ++i) {
            if (m[i] != o.m[i]) return false;
        }
        return true;
    }
    bool operator!=(const Matrix3& o) const { return !(*this == o); }
};

} // namespace Wavora

#endif
