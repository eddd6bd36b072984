// 4 x 4 matrix helpers of the sample's camera (see Matrices.h).
#include "Matrices.h"

#include <cmath>

void MakePerspectiveMatrix(double* out, double fovyDegrees, double aspect, double zNear, double zFar)
{
    // Half the field of view in radians (pi / 360 per degree).
    const double t = std::tan(fovyDegrees * 0.00872664625);

    for (int i = 0; i < 16; i++) out[i] = 0.0;
    out[0] = 1.0 / (aspect * t);
    out[5] = 1.0 / t;
    out[10] = -(zFar + zNear) / (zFar - zNear);
    out[11] = -1.0;
    out[14] = -2.0 * zFar * zNear / (zFar - zNear);
}

void TranslateMatrix(double* m, double x, double y, double z)
{
    m[12] += m[0] * x + m[4] * y + m[8] * z;
    m[13] += m[1] * x + m[5] * y + m[9] * z;
    m[14] += m[2] * x + m[6] * y + m[10] * z;
    m[15] += m[3] * x + m[7] * y + m[11] * z;
}

void MultiplyMatrices(const double* a, const double* b, double* out)
{
    for (int i = 0; i < 4; i++) {
        for (int r = 0; r < 4; r++) {
            double sum = 0.0;
            for (int k = 0; k < 4; k++) sum += b[4 * k + r] * a[4 * i + k];
            out[4 * i + r] = sum;
        }
    }
}

void MakeCameraRotation(double* out)
{
    const double cY = std::cos(yaw), sY = std::sin(yaw);
    const double cP = std::cos(pitch), sP = std::sin(pitch);
    const double cR = std::cos(roll), sR = std::sin(roll);

    out[0] = cY * cP - sY * sP * sR;
    out[1] = sY * cP + cY * sP * sR;
    out[2] = -sP * cR;
    out[3] = 0.0;

    out[4] = -sY * cR;
    out[5] = cY * cR;
    out[6] = sR;
    out[7] = 0.0;

    out[8] = cY * sP + sY * cP * sR;
    out[9] = sY * sP - cY * cP * sR;
    out[10] = cP * cR;
    out[11] = 0.0;

    out[12] = 0.0;
    out[13] = 0.0;
    out[14] = 0.0;
    out[15] = 1.0;
}
