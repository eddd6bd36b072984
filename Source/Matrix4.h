// A 4x4 matrix of doubles in the order the host passes them (double[16]): row by row for row
// vectors, which is also the memory layout of an OpenGL matrix. The translation of an affine
// transform sits in m[12], m[13], m[14]. A point p is transformed as the row vector p × M, and a
// product A × B applies A first, then B.
#ifndef WAVORA_MATRIX4_H
#define WAVORA_MATRIX4_H

#include "Vector4.h"

namespace Wavora {

class Matrix4 {
public:
    double m[16];

    // The identity.
    Matrix4()
        : m{1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0}
    {
    }
    // Sixteen doubles copied in the given order.
    explicit Matrix4(const double* values)
    {
        for (int i = 0; i < 16; ++i) m[i] = values[i];
    }
    Matrix4(double m0, double m1, double m2, double m3, double m4, double m5, double m6, double m7,
            double m8, double m9, double m10, double m11, double m12, double m13, double m14,
            double m15)
        : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15}
    {
    }

    // The determinant.
    double Determinant() const;

    // The inverse (adjugate over determinant), or the identity when |det| <= 1e-9 or the
    // determinant is NaN.
    Matrix4 Inverse() const;

    // out[4i+j] = m[4j+i].
    Matrix4 Transpose() const;

    // out[4i+j] = Σk m[4i+k]·B[4k+j]: this matrix applies first, then B.
    Matrix4 operator*(const Matrix4& b) const;

    // The row vector v times this matrix: out_j = Σi v_i·m[4i+j].
    Vector4 operator*(const Vector4& v) const;

    double& operator()(int row, int column) { return m[4 * row + column]; }
    double operator()(int row, int column) const { return m[4 * row + column]; }

    bool operator==(const Matrix4& o) const;
    bool operator!=(const Matrix4& o) const { return !(*this == o); }
};

} // namespace Wavora

#endif
