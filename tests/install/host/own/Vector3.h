// The host's own vector type, under the same file name as one of the library's public headers.
// It sits earlier on the host's include path than the library's headers.
#ifndef HOST_OWN_VECTOR3_H
#define HOST_OWN_VECTOR3_H

namespace Host {

struct Vector3 {
    float x, y, z;
};

} // namespace Host

#endif
