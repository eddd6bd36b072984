// The host's own matrix type, under the same file name as one of the library's public headers.
#ifndef HOST_OWN_MATRIX4_H
#define HOST_OWN_MATRIX4_H

namespace Host {

struct Matrix4 {
    float m[16];
};

} // namespace Host

#endif
