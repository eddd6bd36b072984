// 4 x 4 matrix helpers of the sample's camera. Matrices are double[16] in OpenGL's column-major
// order: the element in row r and column c is at index 4c + r, and they act on column vectors.
#ifndef GLSAMPLE_MATRICES_H
#define GLSAMPLE_MATRICES_H

// The camera angles in radians, owned by the program (read by MakeCameraRotation).
extern double yaw;
extern double pitch;
extern double roll;

// Perspective projection with a vertical field of view in degrees, OpenGL clip conventions
// (depth -1..1, w = -z).
void MakePerspectiveMatrix(double* out, double fovyDegrees, double aspect, double zNear, double zFar);

// Multiplies m on the right by a translation by (x, y, z), in place.
void TranslateMatrix(double* m, double x, double y, double z);

// out = b x a (column-major): applied to a vector, a acts first. out may not alias a or b.
void MultiplyMatrices(const double* a, const double* b, double* out);

// Rz(yaw) x Rx(roll) x Ry(pitch), right-handed rotations for column vectors; no translation.
void MakeCameraRotation(double* out);

#endif
