#include "Matrix4.h"

#include <cmath>

namespace Wavora {

namespace {

// The 2x2 minors of the upper two rows (s) and of the lower two rows (c), by column pairs
// (0,1), (0,2), (0,3), (1,2), (1,3), (2,3). The determinant and every cofactor are built from them
// (Laplace expansion along the first two rows).
struct Minors {
    double s[6];
    double c[6];
};

Minors ComputeMinors(const double* a)
{
    Minors r;
    r.s[0] = a[0] * a[5] - a[4] * a[1];
    r.s[1] = a[0] * a[6] - a[4] * a[2];
    r.s[2] = a[0] * a[7] - a[4] * a[3];
    r.s[3] = a[1] * a[6] - a[5] * a[2];
    r.s[4] = a[1] * a[7] - a[5] * a[3];
    r.s[5] = a[2] * a[7] - a[6] * a[3];

    r.c[0] = a[8] * a[13] - a[12] * a[9];
    r.c[1] = a[8] * a[14] - a[12] * a[10];
    r.c[2] = a[8] * a[15] - a[12] * a[11];
    r.c[3] = a[9] * a[14] - a[13] * a[10];
    r.c[4] = a[9] * a[15] - a[13] * a[11];
    r.c[5] = a[10] * a[15] - a[14] * a[11];
    return r;
}

double DeterminantFrom(const Minors& r)
{
    return r.s[0] * r.c[5] - r.s[1] * r.c[4] + r.s[2] * r.c[3] + r.s[3] * r.c[2] - r.s[4] * r.c[1] +
           r.s[5] * r.c[0];
}

} // namespace

double Matrix4::Determinant() const
{
    return DeterminantFrom(ComputeMinors(m));
}

Matrix4 Matrix4::Inverse() const
{
    Matrix4 out;
    const Minors r = ComputeMinors(m);
    const double det = DeterminantFrom(r);
    // Singular (or NaN): the identity.
    if (!(std::fabs(det) > 1e-9)) return out;

    const double inv = 1.0 / det;
    const double* a = m;
    const double* s = r.s;
    const double* c = r.c;

    out.m[0] = (a[5] * c[5] - a[6] * c[4] + a[7] * c[3]) * inv;
    out.m[1] = (-a[1] * c[5] + a[2] * c[4] - a[3] * c[3]) * inv;
    out.m[2] = (a[13] * s[5] - a[14] * s[4] + a[15] * s[3]) * inv;
    out.m[3] = (-a[9] * s[5] + a[10] * s[4] - a[11] * s[3]) * inv;

    out.m[4] = (-a[4] * c[5] + a[6] * c[2] - a[7] * c[1]) * inv;
    out.m[5] = (a[0] * c[5] - a[2] * c[2] + a[3] * c[1]) * inv;
    out.m[6] = (-a[12] * s[5] + a[14] * s[2] - a[15] * s[1]) * inv;
    out.m[7] = (a[8] * s[5] - a[10] * s[2] + a[11] * s[1]) * inv;

    out.m[8] = (a[4] * c[4] - a[5] * c[2] + a[7] * c[0]) * inv;
    out.m[9] = (-a[0] * c[4] + a[1] * c[2] - a[3] * c[0]) * inv;
    out.m[10] = (a[12] * s[4] - a[13] * s[2] + a[15] * s[0]) * inv;
    out.m[11] = (-a[8] * s[4] + a[9] * s[2] - a[11] * s[0]) * inv;

    out.m[12] = (-a[4] * c[3] + a[5] * c[1] - a[6] * c[0]) * inv;
    out.m[13] = (a[0] * c[3] - a[1] * c[1] + a[2] * c[0]) * inv;
    out.m[14] = (-a[12] * s[3] + a[13] * s[1] - a[14] * s[0]) * inv;
    out.m[15] = (a[8] * s[3] - a[9] * s[1] + a[10] * s[0]) * inv;
    return out;
}

Matrix4 Matrix4::Transpose() const
{
    Matrix4 out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) out.m[4 * i + j] = m[4 * j + i];
    }
    return out;
}

Matrix4 Matrix4::operator*(const Matrix4& b) const
{
    Matrix4 out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += m[4 * i + k] * b.m[4 * k + j];
            out.m[4 * i + j] = sum;
        }
    }
    return out;
}

Vector4 Matrix4::operator*(const Vector4& v) const
{
    return Vector4(v.x * m[0] + v.y * m[4] + v.z * m[8] + v.w * m[12],
                   v.x * m[1] + v.y * m[5] + v.z * m[9] + v.w * m[13],
                   v.x * m[2] + v.y * m[6] + v.z * m[10] + v.w * m[14],
                   v.x * m[3] + v.y * m[7] + v.z * m[11] + v.w * m[15]);
}

bool Matrix4::operator==(const Matrix4& o) const
{
    for (int i = 0; i < 16; ++i) {
        if (m[i] != o.m[i]) return false;
    }
    return true;
}

} // namespace Wavora
