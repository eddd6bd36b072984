// The Direct3D 9 patch sample's geometry, decoded as Direct3D draws a triangle strip: the patch
// is the 49 x 49 cells of a 50 x 50 grid from -25 to 24, each cell covered by exactly two
// triangles that all face the same way, and only the row joins are degenerate.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "PatchGeometry.h"

namespace {

struct Patch {
    std::vector<float> vertices = std::vector<float>(kPatchVertexCount * kPatchVertexFloats);
    std::vector<std::uint16_t> indices = std::vector<std::uint16_t>(kPatchIndexCount);
    Patch() { FillPatchGeometry(vertices.data(), indices.data()); }
    std::array<double, 3> Position(int index) const
    {
        const float* v = &vertices[static_cast<std::size_t>(index) * kPatchVertexFloats];
        return {v[0], v[1], v[2]};
    }
};

TEST(Dx9PatchGeometry, VerticesLieOnTheFlatGridFromMinus25To24)
{
    const Patch patch;
    for (int i = 0; i < kPatchSide; i++) {
        for (int j = 0; j < kPatchSide; j++) {
            const float* v = &patch.vertices[static_cast<std::size_t>(i * kPatchSide + j) * kPatchVertexFloats];
            ASSERT_EQ(v[0], j - 25.0f) << i << "," << j;  // x follows the column
            ASSERT_EQ(v[1], 0.0f);
            ASSERT_EQ(v[2], i - 25.0f);                    // z follows the row
            ASSERT_EQ(v[3], 1.0f);
        }
    }
    EXPECT_EQ(kPatchVertexCount * kPatchVertexFloats * sizeof(float), 40000u);
    EXPECT_EQ(kPatchIndexCount * sizeof(std::uint16_t), 9996u);
}

TEST(Dx9PatchGeometry, TheStripCoversEveryCellTwiceFacingOneWay)
{
    const Patch patch;
    for (std::uint16_t index : patch.indices) ASSERT_LT(index, kPatchVertexCount);

    // Direct3D's strip: triangle k is (k, k+1, k+2), with the first two swapped on odd k so that
    // every triangle keeps the strip's winding.
    const int primitives = kPatchIndexCount - 2;
    ASSERT_EQ(primitives, 4996);
    std::map<std::pair<int, int>, int> trianglesPerCell;
    std::map<std::pair<int, int>, double> areaPerCell;
    int degenerate = 0;
    for (int k = 0; k < primitives; k++) {
        int a = patch.indices[k], b = patch.indices[k + 1];
        const int c = patch.indices[k + 2];
        if (k % 2) std::swap(a, b);
        const auto pa = patch.Position(a), pb = patch.Position(b), pc = patch.Position(c);
        // y component of (b - a) x (c - a) in the right-handed world, and twice the area.
        const double normalY = (pb[2] - pa[2]) * (pc[0] - pa[0]) - (pb[0] - pa[0]) * (pc[2] - pa[2]);
        if (normalY == 0.0) {
            degenerate++;
            continue;
        }
        // Seen from above every triangle winds clockwise: its normal points down, and the
        // programs' D3DCULL_CCW keeps it.
        EXPECT_LT(normalY, 0.0) << "triangle " << k;
        const double minX = std::min({pa[0], pb[0], pc[0]}), maxX = std::max({pa[0], pb[0], pc[0]});
        const double minZ = std::min({pa[2], pb[2], pc[2]}), maxZ = std::max({pa[2], pb[2], pc[2]});
        ASSERT_EQ(maxX - minX, 1.0) << "triangle " << k << " spans one cell";
        ASSERT_EQ(maxZ - minZ, 1.0) << "triangle " << k << " spans one cell";
        const std::pair<int, int> cell(static_cast<int>(minX), static_cast<int>(minZ));
        trianglesPerCell[cell]++;
        areaPerCell[cell] += std::fabs(normalY) / 2.0;
    }
    EXPECT_EQ(trianglesPerCell.size(), 49u * 49u);
    for (const auto& cell : trianglesPerCell) {
        EXPECT_EQ(cell.second, 2) << cell.first.first << "," << cell.first.second;
        EXPECT_EQ(areaPerCell[cell.first], 1.0) << cell.first.first << "," << cell.first.second;
        EXPECT_GE(cell.first.first, -25);
        EXPECT_LE(cell.first.first, 23);
    }
    // Only at the ends of the row pairs: the strip's first and last triangles, and four at each
    // of the 48 joins (..., n+49, n+99, n+99, n+50, n+50, n+100, ...).
    EXPECT_EQ(degenerate, 2 + 4 * 48);
}

} // namespace
