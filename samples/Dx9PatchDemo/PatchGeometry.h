// The sample's own sea geometry: a flat 50 x 50 vertex patch drawn as one triangle strip with
// 16-bit indices.
#ifndef DX9SAMPLE_PATCH_GEOMETRY_H
#define DX9SAMPLE_PATCH_GEOMETRY_H

#include <cstdint>

const int kPatchSide = 50;                                              // vertices per row and column
const int kPatchVertexCount = kPatchSide * kPatchSide;                  // 2500
const int kPatchIndexCount = (kPatchSide - 1) * (2 * kPatchSide + 2);  // 4998
const int kPatchVertexFloats = 4;                                       // x, y, z, w: a 16-byte stride

// Fills kPatchVertexCount vertices of four floats and kPatchIndexCount strip indices. The vertex
// of row i and column j (index 50i + j) lies at (j - 25, 0, i - 25, 1): x follows the column, z
// the row. Each pair of rows n = 50r and n + 50 becomes n, n, n + 50, n + 1, n + 51, ...,
// n + 49, n + 99, n + 99: the repeated first and last indices make the degenerate triangles that
// join the rows.
void FillPatchGeometry(float* vertices, std::uint16_t* indices);

#endif
