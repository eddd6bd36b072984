// The view frustum: six clip planes derived from the camera and projection matrices, used to
// cull bounding spheres. Owned by the Environment, which allocates it from the current Allocator.
#ifndef WAVORA_FRUSTUM_H
#define WAVORA_FRUSTUM_H

#include "Matrix4.h"
#include "Vector3.h"
#include "Vector4.h"

namespace Wavora {

class Frustum {
public:
    enum { NUM_PLANES = 6 };

    // Six zero planes.
    Frustum();

    // Rebuilds the planes from M = camera * projection (the camera applies first). With Ck the
    // k-th column of M, the planes are C3+C2, C3+C0, C3-C0, C3-C1, C3+C1, C3-C2 (near, left, right,
    // top, bottom and far for an OpenGL projection), each normalised. A point p is inside a plane
    // when a*p.x + b*p.y + c*p.z + d >= 0.
    void Update(const Matrix4& camera, const Matrix4& projection);

    // True when the sphere lies wholly outside one of the planes. Testing is conservative: it stops
    // at the first plane the sphere straddles and reports the sphere as visible.
    bool CullSphere(const Vector3& center, double radius) const;

    // Allocation from the current Allocator, as the library does for its non-MemObject records.
    // Create returns null when the allocator is exhausted; Destroy ignores null.
    static Frustum* Create();
    static void Destroy(Frustum* frustum);

    Vector4 planes[NUM_PLANES];
    int numPlanes;
};

} // namespace Wavora

#endif
