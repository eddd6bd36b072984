// The sample's flat sea patch (see PatchGeometry.h).
#include "PatchGeometry.h"

void FillPatchGeometry(float* vertices, unsigned int* indices)
{
    for (int i = 0; i < kPatchSide; i++) {
        for (int j = 0; j < kPatchSide; j++) {
            float* v = vertices + 4 * (i * kPatchSide + j);
            v[0] = static_cast<float>(i - 25);
            v[1] = 0.0f;
            v[2] = static_cast<float>(j - 25);
            v[3] = 0.0f;
        }
    }

    int index = 0;
    for (int r = 0; r < kPatchSide - 1; r++) {
        const unsigned int n = static_cast<unsigned int>(kPatchSide * r);
        indices[index++] = n;
        for (unsigned int k = 0; k < static_cast<unsigned int>(kPatchSide); k++) {
            indices[index++] = n + k;
            indices[index++] = n + k + kPatchSide;
        }
        indices[index++] = n + 2 * kPatchSide - 1;
    }
}
