// The sample's flat sea patch (see PatchGeometry.h).
#include "PatchGeometry.h"

void FillPatchGeometry(float* vertices, std::uint16_t* indices)
{
    for (int i = 0; i < kPatchSide; i++) {
        for (int j = 0; j < kPatchSide; j++) {
            float* v = vertices + kPatchVertexFloats * (i * kPatchSide + j);
            v[0] = static_cast<float>(j - 25);
            v[1] = 0.0f;
            v[2] = static_cast<float>(i - 25);
            v[3] = 1.0f;
        }
    }

    int index = 0;
    for (int r = 0; r < kPatchSide - 1; r++) {
        const int n = kPatchSide * r;
        indices[index++] = static_cast<std::uint16_t>(n);
        for (int k = 0; k < kPatchSide; k++) {
            indices[index++] = static_cast<std::uint16_t>(n + k);
            indices[index++] = static_cast<std::uint16_t>(n + k + kPatchSide);
        }
        indices[index++] = static_cast<std::uint16_t>(n + 2 * kPatchSide - 1);
    }
}
