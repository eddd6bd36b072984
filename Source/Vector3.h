// Three doubles x, y, z: the geometry type of the library (points, directions, normals).
#ifndef WAVORA_VECTOR3_H
#define WAVORA_VECTOR3_H

#include <cmath>

namespace Wavora {

class Vector3 {
public:
    double x, y, z;

    Vector3() : x(0.0), y(0.0), z(0.0) {}
    Vector3(double px, double py, double pz) : x(px), y(py), z(pz) {}
    // From three consecutive doubles.
    explicit Vector3(const double* v) : x(v[0]), y(v[1]), z(v[2]) {}

    // sqrt(x² + y² + z²).
    double Length() const { return std::sqrt(x * x + y * y + z * z); }
    double SquaredLength() const { return x * x + y * y + z * z; }

    // Scales to unit length in place; a zero vector is left unchanged.
    void Normalize()
    {
        const double squared = x * x + y * y + z * z;
        if (squared > 0.0) {
            const double length = std::sqrt(squared);
            x /= length;
            y /= length;
            z /= length;
        }
    }

    // this × other.
    Vector3 Cross(const Vector3& o) const
    {
        return Vector3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
    }

    double Dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }

    Vector3 operator+(const Vector3& o) const { return Vector3(x + o.x, y + o.y, z + o.z); }
    Vector3 operator-(const Vector3& o) const { return Vector3(x - o.x, y - o.y, z - o.z); }
    Vector3 operator-() const { return Vector3(-x, -y, -z); }
    Vector3 operator*(double s) const { return Vector3(x * s, y * s, z * s); }
    Vector3 operator/(double s) const { return Vector3(x / s, y / s, z / s); }

    Vector3& operator+=(const Vector3& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Vector3& operator-=(const Vector3& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    Vector3& operator*=(double s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    Vector3& operator/=(double s)
    {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }

    bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vector3& o) const { return !(*this == o); }
};

inline Vector3 operator*(double s, const Vector3& v)
{
    return Vector3(v.x * s, v.y * s, v.z * s);
}

} // namespace Wavora

#endif
