// Vector and matrix types and the small numeric helpers. The matrix checks lean on independent
// facts (M·M⁻¹ = I, the closed-form inverse of a rigid transform, how composed transforms move a
// point) rather than on the formulas themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Matrix3.h"
#include "Matrix4.h"
#include "Vector3.h"
#include "Vector4.h"
#include "WavoraMath.h"

using Wavora::Matrix3;
using Wavora::Matrix4;
using Wavora::Vector3;
using Wavora::Vector4;

namespace {

// The library's 15-bit generator, for reproducible test matrices.
struct Lcg {
    unsigned int state;
    explicit Lcg(unsigned int seed) : state(seed) {}
    double Next() // in [-1, 1]
    {
        state = state * 214013u + 2531011u;
        return static_cast<double>((state >> 16) & 0x7FFF) / 16383.5 - 1.0;
    }
};

Matrix4 Translation(double x, double y, double z)
{
    Matrix4 t;
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    return t;
}

// Rotation about z by the angle, for row vectors: (1, 0, 0) turns towards (0, 1, 0).
Matrix4 RotationZ(double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    Matrix4 r;
    r.m[0] = c;
    r.m[1] = s;
    r.m[4] = -s;
    r.m[5] = c;
    return r;
}

Matrix4 RotationX(double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    Matrix4 r;
    r.m[5] = c;
    r.m[6] = s;
    r.m[9] = -s;
    r.m[10] = c;
    return r;
}

void ExpectIdentity(const Matrix4& m, double tolerance)
{
    for (int i = 0; i < 16; ++i) EXPECT_NEAR((i % 5 == 0) ? 1.0 : 0.0, m.m[i], tolerance) << "element " << i;
}

void ExpectVectorNear(const Vector4& expected, const Vector4& actual, double tolerance)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
    EXPECT_NEAR(expected.w, actual.w, tolerance);
}

Matrix4 Diagonal(double a, double b, double c, double d)
{
    return Matrix4(a, 0, 0, 0, 0, b, 0, 0, 0, 0, c, 0, 0, 0, 0, d);
}

} // namespace

TEST(Vector3, LengthNormalizeAndCross)
{
    Vector3 zero;
    zero.Normalize();
    EXPECT_EQ(Vector3(0, 0, 0), zero);

    Vector3 v(3, 0, 4);
    EXPECT_DOUBLE_EQ(5.0, v.Length());
    v.Normalize();
    EXPECT_DOUBLE_EQ(0.6, v.x);
    EXPECT_DOUBLE_EQ(0.0, v.y);
    EXPECT_DOUBLE_EQ(0.8, v.z);
    EXPECT_DOUBLE_EQ(1.0, v.Length());

    // Right-handed: x × y = z, and the cross product is perpendicular to both factors.
    EXPECT_EQ(Vector3(0, 0, 1), Vector3(1, 0, 0).Cross(Vector3(0, 1, 0)));
    EXPECT_EQ(Vector3(-1, 0, 0), Vector3(0, 0, 1).Cross(Vector3(0, 1, 0)));
    const Vector3 a(1.5, -2, 0.25), b(-0.5, 3, 7);
    const Vector3 c = a.Cross(b);
    EXPECT_NEAR(0.0, c.Dot(a), 1e-12);
    EXPECT_NEAR(0.0, c.Dot(b), 1e-12);
    EXPECT_EQ(-c, b.Cross(a));
}

TEST(Matrix3, TransposeAndRowVectorProduct)
{
    const Matrix3 m(1, 2, 3, 4, 5, 6, 7, 8, 10);
    const Matrix3 t = m.Transpose();
    const double expected[9] = {1, 4, 7, 2, 5, 8, 3, 6, 10};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(expected[i], t.m[i]);
    EXPECT_EQ(m, t.Transpose());
    EXPECT_EQ(Matrix3(), Matrix3().Transpose());

    // The row vector times the matrix: out.x = m0·x + m3·y + m6·z.
    const Vector3 out = m * Vector3(1, 10, 100);
    EXPECT_DOUBLE_EQ(1 + 40 + 700, out.x);
    EXPECT_DOUBLE_EQ(2 + 50 + 800, out.y);
    EXPECT_DOUBLE_EQ(3 + 60 + 1000, out.z);

    // A product applies its left factor first.
    const Matrix3 a(0, 1, 0, -1, 0, 0, 0, 0, 1); // turns x towards y
    const Matrix3 b(2, 0, 0, 0, 1, 0, 0, 0, 1);  // stretches x
    const Vector3 p(1, 0, 0);
    const Vector3 viaProduct = (a * b) * p;
    const Vector3 stepByStep = b * (a * p);
    EXPECT_EQ(stepByStep, viaProduct);
    EXPECT_EQ(Vector3(0, 1, 0), viaProduct);
}

TEST(Matrix4, DefaultIsIdentityAndPointerConstructorKeepsOrder)
{
    ExpectIdentity(Matrix4(), 0.0);
    double values[16];
    for (int i = 0; i < 16; ++i) values[i] = i * 1.5 - 3;
    const Matrix4 m(values);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(values[i], m.m[i]);
}

TEST(Matrix4, IdentityLeavesVectorsAndTranslationMovesPoints)
{
    const Vector4 v(1.25, -7, 3e5, 0.5);
    EXPECT_EQ(v, Matrix4() * v);

    const Matrix4 t = Translation(10, -20, 0.5);
    ExpectVectorNear(Vector4(11, -18, 3.5, 1), t * Vector4(1, 2, 3, 1), 0.0);
    // Directions (w = 0) are not moved.
    ExpectVectorNear(Vector4(1, 2, 3, 0), t * Vector4(1, 2, 3, 0), 0.0);
}

TEST(Matrix4, ProductAppliesTheLeftFactorFirst)
{
    const Matrix4 a = Translation(1, 0, 0);
    const Matrix4 b = RotationZ(std::acos(-1.0) / 2);
    const Vector4 p(1, 0, 0, 1);

    // Translate to (2, 0, 0), then turn a quarter about z to (0, 2, 0).
    ExpectVectorNear(Vector4(0, 2, 0, 1), (a * b) * p, 1e-15);
    // The other order turns first, to (0, 1, 0), then translates to (1, 1, 0).
    ExpectVectorNear(Vector4(1, 1, 0, 1), (b * a) * p, 1e-15);

    Lcg rng(77);
    Matrix4 x, y;
    for (int i = 0; i < 16; ++i) {
        x.m[i] = rng.Next();
        y.m[i] = rng.Next();
    }
    const Vector4 q(rng.Next(), rng.Next(), rng.Next(), rng.Next());
    ExpectVectorNear(y * (x * q), (x * y) * q, 1e-14);
}

TEST(Matrix4, InverseOfGeneralMatricesMultipliesToIdentityBothWays)
{
    Lcg rng(12345);
    for (int trial = 0; trial < 50; ++trial) {
        Matrix4 m;
        for (int i = 0; i < 16; ++i) m.m[i] = rng.Next() * 10.0;
        if (std::fabs(m.Determinant()) < 1e-3) continue;
        const Matrix4 inv = m.Inverse();
        ExpectIdentity(m * inv, 1e-9);
        ExpectIdentity(inv * m, 1e-9);
    }
}

TEST(Matrix4, InverseOfRigidTransformMatchesClosedForm)
{
    // A camera-like transform: rotate, then translate. Its inverse translates back, then applies
    // the transposed rotation.
    const Matrix4 rotation = RotationX(0.3) * RotationZ(-1.1);
    const Matrix4 transform = rotation * Translation(5, -7, 100);
    const Matrix4 expected = Translation(-5, 7, -100) * rotation.Transpose();
    const Matrix4 inverse = transform.Inverse();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected.m[i], inverse.m[i], 1e-12) << "element " << i;

    // The camera position sits in elements 12-14 of the inverse of a view matrix.
    const Matrix4 view = Translation(0, -10, 0);
    EXPECT_DOUBLE_EQ(10.0, view.Inverse().m[13]);
}

TEST(Matrix4, SingularAndNearSingularMatricesInvertToIdentity)
{
    EXPECT_DOUBLE_EQ(1e-10, Diagonal(1e-10, 1, 1, 1).Determinant());
    ExpectIdentity(Diagonal(1e-10, 1, 1, 1).Inverse(), 0.0);
    ExpectIdentity(Diagonal(1e-9, 1, 1, 1).Inverse(), 0.0); // |det| <= 1e-9
    ExpectIdentity(Diagonal(-1e-10, 1, 1, 1).Inverse(), 0.0);

    // Just above the threshold the true inverse comes back.
    const Matrix4 small = Diagonal(2e-9, 1, 1, 1).Inverse();
    EXPECT_NEAR(5e8, small.m[0], 1e-3);
    EXPECT_DOUBLE_EQ(1.0, small.m[5]);

    // Rank-deficient: two equal rows.
    const Matrix4 repeated(1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 1, 5, 0, 2, 1);
    ExpectIdentity(repeated.Inverse(), 0.0);

    // A NaN determinant counts as singular, as does the zero matrix.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ExpectIdentity(Diagonal(nan, 1, 1, 1).Inverse(), 0.0);
    ExpectIdentity(Matrix4(nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan).Inverse(), 0.0);
    ExpectIdentity(Matrix4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0).Inverse(), 0.0);
}

TEST(WavoraMath, SmoothStepRisingAndFallingEdges)
{
    struct Case {
        double edge0, edge1, x, expected;
    } cases[] = {
        {1, 0, 0.5, 0.5},   {1, 0, 0.25, 0.84375}, {1, 0, 2, 0},     {1, 0, 0, 1},
        {1, 0, -3, 1},      {0, 1, -1, 0},         {0, 1, 0.25, 0.15625}, {0, 1, 1, 1},
        {10, 20, 15, 0.5},  {10, 20, 5, 0},        {10, 20, 25, 1},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.expected, Wavora::SmoothStep(c.edge0, c.edge1, c.x))
            << "SmoothStep(" << c.edge0 << ", " << c.edge1 << ", " << c.x << ")";
    }
    // Monotone between the edges.
    double last = 1.0;
    for (int i = 1; i <= 100; ++i) {
        const double value = Wavora::SmoothStep(1, 0, i / 100.0);
        EXPECT_LE(value, last);
        last = value;
    }
}

TEST(WavoraMath, NormalizePlaneScalesNormalAndDistance)
{
    Vector4 plane(0, 3, 4, 10);
    Wavora::NormalizePlane(plane);
    EXPECT_DOUBLE_EQ(0.0, plane.x);
    EXPECT_DOUBLE_EQ(0.6, plane.y);
    EXPECT_DOUBLE_EQ(0.8, plane.z);
    EXPECT_DOUBLE_EQ(2.0, plane.w);

    // The normalised plane gives true distances: (0, 0, 0) lies 2 units on its positive side.
    Vector4 tilted(1, 1, 1, -3);
    Wavora::NormalizePlane(tilted);
    EXPECT_NEAR(0.0, tilted.Dot(Vector4(1, 1, 1, 1)), 1e-15);
    EXPECT_NEAR(std::sqrt(3.0), tilted.Dot(Vector4(2, 2, 2, 1)), 1e-15);

    // A zero normal stays zero and the distance is no longer finite.
    Vector4 degenerate(0, 0, 0, 5);
    Wavora::NormalizePlane(degenerate);
    EXPECT_EQ(0.0, degenerate.x);
    EXPECT_EQ(0.0, degenerate.y);
    EXPECT_EQ(0.0, degenerate.z);
    EXPECT_FALSE(std::isfinite(degenerate.w));
}

TEST(WavoraMath, FloatConversionsUseOneBufferPerFunction)
{
    Matrix4 first = Translation(1, 2, 3);
    Matrix4 second;
    for (int i = 0; i < 16; ++i) second.m[i] = 0.1 * i;
    const float* a = Wavora::ToFloatMatrix4(first);
    EXPECT_FLOAT_EQ(2.0f, a[13]);
    const float* b = Wavora::ToFloatMatrix4(second);
    EXPECT_EQ(a, b);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<float>(0.1 * i), b[i]);

    const Matrix3 m3(1, 2, 3, 4, 5, 6, 7, 8, 9.5);
    const float* c = Wavora::ToFloatMatrix3(m3);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(static_cast<float>(m3.m[i]), c[i]);
    EXPECT_EQ(c, Wavora::ToFloatMatrix3(Matrix3()));
    EXPECT_EQ(1.0f, c[0]);
    EXPECT_EQ(0.0f, c[1]);
    // The 4x4 buffer is separate and still holds the second matrix.
    EXPECT_EQ(1.5f, b[15]);
}
