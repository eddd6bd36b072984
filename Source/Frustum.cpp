#include "Frustum.h"

#include <cmath>
#include <new>

#include "Allocator.h"
#include "WavoraMath.h"

namespace Wavora {

Frustum::Frustum() : numPlanes(NUM_PLANES) {}

void Frustum::Update(const Matrix4& camera, const Matrix4& projection)
{
    const Matrix4 m = camera * projection;

    // Clip coordinates of a row vector p are p · Ck for the columns Ck of M.
    Vector4 column[4];
    for (int k = 0; k < 4; ++k) column[k] = Vector4(m.m[k], m.m[4 + k], m.m[8 + k], m.m[12 + k]);

    planes[0] = column[3] + column[2]; // near
    planes[1] = column[3] + column[0]; // left
    planes[2] = column[3] - column[0]; // right
    planes[3] = column[3] - column[1]; // top
    planes[4] = column[3] + column[1]; // bottom
    planes[5] = column[3] - column[2]; // far
    numPlanes = NUM_PLANES;

    for (int i = 0; i < NUM_PLANES; ++i) NormalizePlane(planes[i]);
}

bool Frustum::CullSphere(const Vector3& center, double radius) const
{
    const int count = numPlanes < NUM_PLANES ? numPlanes : NUM_PLANES;
    for (int i = 0; i < count; ++i) {
        const Vector4& plane = planes[i];
        const double distance = plane.x * center.x + plane.y * center.y + plane.z * center.z + plane.w;
        if (distance < -radius) return true;
        // Straddling this plane: stop here and keep the sphere.
        if (std::fabs(distance) < radius) return false;
    }
    return false;
}

Frustum* Frustum::Create()
{
    void* block = GetCurrentAllocator()->Allocate(static_cast<unsigned int>(sizeof(Frustum)));
    if (!block) return nullptr;
    return new (block) Frustum();
}

void Frustum::Destroy(Frustum* frustum)
{
    if (!frustum) return;
    frustum->~Frustum();
    GetCurrentAllocator()->Free(frustum);
}

} // namespace Wavora
