// The sample's own sea geometry: a flat 50 x 50 vertex patch drawn as one triangle strip.
#ifndef DX11SAMPLE_PATCH_GEOMETRY_H
#define DX11SAMPLE_PATCH_GEOMETRY_H

const int kPatchSide = 50;                                              // vertices per row and column
const int kPatchVertexCount = kPatchSide * kPatchSide;                  // 2500
const int kPatchIndexCount = (kPatchSide - 1) * (2 * kPatchSide + 2);  // 4998

// Fills kPatchVertexCount vertices of four floats (x, y, z, w) and kPatchIndexCount strip
// indices. The vertex of row i and column j (index 50i + j) lies at (i - 25, 0, j - 25) with w = 0
// (the patch shader reads three components). Each pair of rows n = 50r and n + 50 becomes n, n,
// n + 50, n + 1, n + 51, ..., n + 49, n + 99, n + 99: the repeated first and last indices make the
// degenerate triangles that join the rows. Seen from above, the triangles are counter-clockwise.
void FillPatchGeometry(float* vertices, unsigned int* indices);

#endif
