// Enumerations and opaque handle types shared by the whole library: the graphics API a host draws
// with, the shape of its world, and the kind of water model an ocean uses.
#ifndef WAVORA_TYPES_H
#define WAVORA_TYPES_H

#include <cstdint>

namespace Wavora {

// The three enumerations below have int as their fixed underlying type, so that any int a host
// passes (a value outside the list included) is a valid value that the library can reject.

// The graphics API and shader dialect. Values 0-3 are OpenGL (OPENGL_2 compiles GLSL 120, the three
// core values GLSL 150 with OPENGL32 defined and are treated alike), 4-5 Direct3D 9, 6 Direct3D 11.
// NO_RENDERER simulates and answers queries but draws nothing.
enum Renderer : int {
    OPENGL_2 = 0,
    OPENGL_CORE_A = 1,
    OPENGL_CORE_B = 2,
    OPENGL_CORE_C = 3,
    DIRECT3D9 = 4,
    DIRECT3D9_DEFAULT_POOL = 5,
    DIRECT3D11 = 6,
    NO_RENDERER = 7
};

// The shape of the world and its up axis. Values below FLAT_Z_UP are curved worlds (an earth
// ellipsoid or a sphere of the mean earth radius) whose local up is the normalised camera position.
enum CoordinateSystem : int {
    ELLIPSOID_Z_UP = 0,
    ELLIPSOID_Y_UP = 1,
    SPHERE_Z_UP = 2,
    SPHERE_Y_UP = 3,
    FLAT_Z_UP = 4,
    FLAT_Y_UP = 5
};

// The wave source of an ocean: a handful of Gerstner waves, or an FFT over one of three spectra.
enum WaterModelType : int {
    GERSTNER = 0,
    FFT_PHILLIPS = 1,
    FFT_PIERSON_MOSKOWITZ = 2,
    FFT_JONSWAP = 3
};

// OpenGL renderers are every value below DIRECT3D9 (negative values included, as the library
// has always treated them).
inline bool IsOpenGLRenderer(int renderer) { return renderer < static_cast<int>(DIRECT3D9); }
inline bool IsDirect3DRenderer(int renderer)
{
    return renderer >= static_cast<int>(DIRECT3D9) && renderer <= static_cast<int>(DIRECT3D11);
}
// Curved worlds: the ellipsoid and sphere coordinate systems.
inline bool IsCurvedCoordinateSystem(int coordinateSystem)
{
    return coordinateSystem < static_cast<int>(FLAT_Z_UP);
}

// An opaque, pointer-sized texture handle supplied by the host and never owned by the library:
// an OpenGL texture name, an IDirect3DCubeTexture9 / IDirect3DTexture9 pointer or an
// ID3D11ShaderResourceView pointer, depending on the renderer.
typedef void* TextureHandle;

// Conversions between OpenGL texture names and texture handles.
inline TextureHandle TextureHandleFromGLName(unsigned int name)
{
    return reinterpret_cast<TextureHandle>(static_cast<std::uintptr_t>(name));
}
inline unsigned int GLNameFromTextureHandle(TextureHandle handle)
{
    return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(handle));
}

} // namespace Wavora

#endif
