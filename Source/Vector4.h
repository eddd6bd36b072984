// Four doubles x, y, z, w: a homogeneous point, or a plane a·x + b·y + c·z + d = 0 with
// (a, b, c, d) held in (x, y, z, w).
#ifndef WAVORA_VECTOR4_H
#define WAVORA_VECTOR4_H

#include "Vector3.h"

namespace Wavora {

class Vector4 {
public:
    double x, y, z, w;

    Vector4() : x(0.0), y(0.0), z(0.0), w(0.0) {}
    Vector4(double px, double py, double pz, double pw) : x(px), y(py), z(pz), w(pw) {}
    Vector4(const Vector3& v, double pw) : x(v.x), y(v.y), z(v.z), w(pw) {}
    // From four consecutive doubles.
    explicit Vector4(const double* v) : x(v[0]), y(v[1]), z(v[2]), w(v[3]) {}

    // The first three components.
    Vector3 XYZ() const { return Vector3(x, y, z); }

    // Four-component dot product (w terms included).
    double Dot(const Vector4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }

    Vector4 operator+(const Vector4& o) const { return Vector4(x + o.x, y + o.y, z + o.z, w + o.w); }
    Vector4 operator-(const Vector4& o) const { return Vector4(x - o.x, y - o.y, z - o.z, w - o.w); }
    Vector4 operator-() const { return Vector4(-x, -y, -z, -w); }
    Vector4 operator*(double s) const { return Vector4(x * s, y * s, z * s, w * s); }
    Vector4 operator/(double s) const { return Vector4(x / s, y / s, z / s, w / s); }

    bool operator==(const Vector4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Vector4& o) const { return !(*this == o); }
};

inline Vector4 operator*(double s, const Vector4& v)
{
    return Vector4(v.x * s, v.y * s, v.z * s, v.w * s);
}

} // namespace Wavora

#endif
