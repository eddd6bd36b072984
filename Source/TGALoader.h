// Reader for uncompressed TGA images in the resources folder (the OpenGL renderer's textures).
#ifndef WAVORA_TGA_LOADER_H
#define WAVORA_TGA_LOADER_H

#include "MemObject.h"

namespace Wavora {

class ResourceLoader;

// Reads true-colour (type 2, 24 or 32 bits) and grey-scale (type 3, 8 bits) TGA images, whole,
// through a ResourceLoader. After a successful Load the caller reads the public fields directly:
// `pixels` holds width x height pixels of bitsPerPixel / 8 bytes each, rows in file order (the
// origin bit is not applied), true colour as R G B (A). Upload 24-bit images as GL_RGB, 32-bit
// images as GL_RGBA and 8-bit images as a one-channel format.
//
// Anything it cannot decode completely (short header, fewer pixel bytes than the header claims,
// colour-mapped, run-length or 16-bit images, one-byte true colour, zero size) fails with
// "Invalid TGA header" or a more specific log line, leaving the pixels of the previous image.
// One reader may load several images in turn; each successful Load replaces the pixels.
class TGALoader : public MemObject {
public:
    TGALoader();
    virtual ~TGALoader();

    // Loads the named resource (a path below the resources folder). False on failure.
    bool Load(const char* name, ResourceLoader* loader);

    // Pixel data from the current Allocator, owned; null until an image is loaded.
    unsigned char* pixels;
    // Width and height in pixels, and the bits per pixel as stored in the file. Taken from the
    // header before it is checked, so after a rejected header they describe that header.
    int width;
    int height;
    int bitsPerPixel;

    // Not copyable: the reader owns its pixels.
    TGALoader(const TGALoader&) = delete;
    TGALoader& operator=(const TGALoader&) = delete;
};

} // namespace Wavora

#endif
