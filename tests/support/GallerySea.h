// The shipped ocean as the OpenGL picture tests draw it: the samples' sky behind it, the staged
// resources and the shipped configuration (optionally with a lighter projected grid), one ocean
// per wind under the samples' sun. Needs a current OpenGL context (GLTestContext).
#ifndef WAVORA_TEST_GALLERY_SEA_H
#define WAVORA_TEST_GALLERY_SEA_H

#include <memory>
#include <string>

#include "Environment.h"
#include "Matrix4.h"
#include "Ocean.h"
#include "ResourceLoader.h"
#include "TempDir.h"

namespace WavoraTest {

// The samples' six generated sky faces in a cube map, drawn behind the sea along each pixel's view
// direction, as the samples draw their sky box.
class GallerySky {
public:
    GallerySky() = default;
    GallerySky(const GallerySky&) = delete;
    GallerySky& operator=(const GallerySky&) = delete;
    ~GallerySky();

    // Loads the faces and builds the program; false when either fails.
    bool Load();

    // Draws the sky where nothing nearer was drawn (depth test less-or-equal at the far plane).
    void Draw(const Wavora::Matrix4& view, const Wavora::Matrix4& projection) const;

    unsigned int cubeMap = 0;
    unsigned int program = 0;
};

struct LibraryDelete {
    template <class T>
    void operator()(T* object) const { delete object; }
};

// The shipped ocean at one wind under the samples' sun (FlyoverSun), on the resources in 'folder',
// reflecting the sky's cube map. 'ok' is false when the environment or the ocean failed.
class GallerySea {
public:
    GallerySea(double wind, const std::string& folder, unsigned int cubeMap);
    GallerySea(const GallerySea&) = delete;
    GallerySea& operator=(const GallerySea&) = delete;
    ~GallerySea();

    std::unique_ptr<Wavora::ResourceLoader, LibraryDelete> loader;
    std::unique_ptr<Wavora::Environment, LibraryDelete> env;
    std::unique_ptr<Wavora::Ocean, LibraryDelete> ocean;
    bool ok = false;
};

// Copies the resources the shipped ocean loads (shaders and textures) into 'dir'.
void StageShippedResources(const TempDir& dir);

// The resources and the shipped configuration in 'dir', as the samples load them; the grid at
// 'gridResolution' when given (small frames do with a lighter grid).
void StageShippedOcean(const TempDir& dir, int gridResolution = 0);

}  // namespace WavoraTest

#endif
