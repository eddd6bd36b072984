// D3DX9 matrix functions against tables of points with known images (row vectors: v' = v M).
#include <d3dx9.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

D3DXVECTOR4 Apply(const D3DXMATRIX& m, float x, float y, float z, float w = 1)
{
    D3DXVECTOR4 v(x, y, z, w), out;
    D3DXVec4Transform(&out, &v, &m);
    return out;
}

void ExpectVector(const D3DXVECTOR4& v, float x, float y, float z, float w, const char* what)
{
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
    EXPECT_NEAR(v.w, w, 1e-5f) << what;
}

TEST(D3DX9MathTest, RotationsAndTranslationMoveKnownPoints)
{
    const float half = D3DX_PI / 2;
    D3DXMATRIX m;
    struct Case {
        const char* what;
        D3DXMATRIX matrix;
        float in[3];
        float out[3];
    };
    D3DXMATRIX rx, ry, rz, t, s;
    D3DXMatrixRotationX(&rx, half);
    D3DXMatrixRotationY(&ry, half);
    D3DXMatrixRotationZ(&rz, half);
    D3DXMatrixTranslation(&t, 1, 2, 3);
    D3DXMatrixScaling(&s, 2, 3, 4);
    const Case cases[] = {
        {"RotationX: y to z", rx, {0, 1, 0}, {0, 0, 1}},
        {"RotationX: z to -y", rx, {0, 0, 1}, {0, -1, 0}},
        {"RotationY: x to -z", ry, {1, 0, 0}, {0, 0, -1}},
        {"RotationY: z to x", ry, {0, 0, 1}, {1, 0, 0}},
        {"RotationZ: x to y", rz, {1, 0, 0}, {0, 1, 0}},
        {"Translation", t, {1, 1, 1}, {2, 3, 4}},
        {"Scaling", s, {1, 1, 1}, {2, 3, 4}},
    };
    for (const Case& c : cases)
        ExpectVector(Apply(c.matrix, c.in[0], c.in[1], c.in[2]), c.out[0], c.out[1], c.out[2], 1, c.what);
    // Directions (w = 0) ignore the translation, which sits in the fourth row.
    ExpectVector(Apply(t, 1, 0, 0, 0), 1, 0, 0, 0, "direction");
    EXPECT_EQ(t._41, 1.0f);
    EXPECT_EQ(t._43, 3.0f);
    (void)m;
}

TEST(D3DX9MathTest, MultiplyAppliesTheLeftMatrixFirst)
{
    D3DXMATRIX t, r, tr, rt;
    D3DXMatrixTranslation(&t, 1, 0, 0);
    D3DXMatrixRotationY(&r, D3DX_PI / 2);
    D3DXMatrixMultiply(&tr, &t, &r);  // translate, then rotate
    D3DXMatrixMultiply(&rt, &r, &t);  // rotate, then translate
    ExpectVector(Apply(tr, 0, 0, 0), 0, 0, -1, 1, "T then R");
    ExpectVector(Apply(rt, 0, 0, 0), 1, 0, 0, 1, "R then T");
    EXPECT_EQ(t * r, tr);
    D3DXMATRIX product = t;
    product *= r;
    EXPECT_EQ(product, tr);
    // Multiplying into one of the inputs works.
    D3DXMatrixMultiply(&t, &t, &r);
    EXPECT_EQ(t, tr);
}

TEST(D3DX9MathTest, PerspectiveFovRHMapsNearAndFarToZeroAndOne)
{
    D3DXMATRIX p;
    D3DXMatrixPerspectiveFovRH(&p, D3DX_PI / 2, 2.0f, 1.0f, 101.0f);
    const float table[4][4] = {{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1.01f, -1}, {0, 0, -1.01f, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(p.m[r][c], table[r][c], 1e-6f) << r << "," << c;
    struct Case {
        float x, y, z;
        float ndc[3];
    };
    const Case cases[] = {{0, 0, -1, {0, 0, 0}},      {0, 0, -101, {0, 0, 1}},  {2, 0, -1, {1, 0, 0}},
                          {0, -10, -10, {0, -1, 0.1f / 1.01f * 10.0f / 9.9f * 0.99f * 1.0f}}};
    for (int i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        const D3DXVECTOR4 v = Apply(p, c.x, c.y, c.z);
        EXPECT_NEAR(v.x / v.w, c.ndc[0], 1e-5f) << i;
        EXPECT_NEAR(v.y / v.w, c.ndc[1], 1e-5f) << i;
        EXPECT_NEAR(v.z / v.w, c.ndc[2], 1e-5f) << i;
    }
    // Depth grows monotonically from near to far.
    float previous = -1;
    for (float z = 1; z <= 101; z += 10) {
        const D3DXVECTOR4 v = Apply(p, 0, 0, -z);
        EXPECT_GT(v.z / v.w, previous);
        previous = v.z / v.w;
    }
}

TEST(D3DX9MathTest, TransposeAndInverse)
{
    const D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(t(r, c), m(c, r));
    D3DXMATRIX a, b, ab, inverse, product, identity;
    D3DXMatrixRotationX(&a, 0.3f);
    D3DXMatrixTranslation(&b, 4, -2, 7);
    D3DXMatrixMultiply(&ab, &a, &b);
    float determinant = 0;
    ASSERT_NE(D3DXMatrixInverse(&inverse, &determinant, &ab), nullptr);
    EXPECT_NEAR(determinant, 1.0f, 1e-5f);
    D3DXMatrixMultiply(&product, &ab, &inverse);
    D3DXMatrixIdentity(&identity);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(product(r, c), identity(r, c), 1e-5f);
    EXPECT_EQ(D3DXMatrixInverse(&inverse, nullptr, &m), nullptr);  // singular
}

} // namespace
