// Reader for uncompressed TGA images (see TGALoader.h).
#include "TGALoader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Allocator.h"
#include "DebugMessage.h"
#include "ResourceLoader.h"

namespace Wavora {

namespace {

const unsigned int kHeaderSize = 18;

enum TGAImageType {
    TGA_TRUE_COLOR = 2,
    TGA_GREY_SCALE = 3,
    TGA_RLE_TRUE_COLOR = 10
};

// Logs "<what>: <name>" as one line.
void LogWithName(const char* what, const char* name)
{
    char line[1024];
    std::snprintf(line, sizeof(line), "%s: %s", what, name);
    DebugMessage(line);
}

} // namespace

TGALoader::TGALoader() : pixels(nullptr), width(0), height(0), bitsPerPixel(0)
{
}

TGALoader::~TGALoader()
{
    if (pixels) GetCurrentAllocator()->Free(pixels);
}

bool TGALoader::Load(const char* name, ResourceLoader* loader)
{
    if (!name || !loader) {
        DebugMessage("Null name or ResourceLoader passed into TGALoader::Load");
        return false;
    }

    char* data = nullptr;
    unsigned int length = 0;
    if (!loader->LoadResource(name, data, length, false)) return false;
    const unsigned char* file = reinterpret_cast<const unsigned char*>(data);

    if (!file || length < kHeaderSize) {
        DebugMessage("Invalid TGA header");
        loader->FreeResource(data);
        return false;
    }

    const unsigned int idLength = file[0];
    const unsigned int imageType = file[2];
    width = file[12] | (file[13] << 8);
    height = file[14] | (file[15] << 8);
    bitsPerPixel = file[16];
    const int bytesPerPixel = bitsPerPixel / 8;

    // True colour needs at least three bytes per pixel (blue, green, red); grey scale is read as
    // it is stored.
    const bool knownType = imageType == TGA_TRUE_COLOR || imageType == TGA_GREY_SCALE ||
                           imageType == TGA_RLE_TRUE_COLOR;
    const bool knownDepth = bytesPerPixel == 1 || bytesPerPixel == 3 || bytesPerPixel == 4;
    const bool oneByteTrueColor = bytesPerPixel == 1 && imageType != TGA_GREY_SCALE;
    if (!knownType || width == 0 || height == 0 || !knownDepth || oneByteTrueColor) {
        DebugMessage("Invalid TGA header");
        loader->FreeResource(data);
        return false;
    }
    if (imageType == TGA_RLE_TRUE_COLOR) {
        LogWithName("Run-length encoded TGA images are not supported", name);
        loader->FreeResource(data);
        return false;
    }

    // The file must hold every pixel the header announces (64-bit: 65535 x 65535 x 4 overflows
    // 32 bits). This also turns away absurd sizes before anything is allocated.
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(width) *
                                     static_cast<std::uint64_t>(height) *
                                     static_cast<std::uint64_t>(bytesPerPixel);
    const std::uint64_t pixelOffset = kHeaderSize + idLength;
    if (pixelOffset + pixelBytes > length) {
        LogWithName("TGA pixel data is shorter than its header states", name);
        loader->FreeResource(data);
        return false;
    }

    // A new buffer first: on failure the previous image stays intact.
    unsigned char* image = static_cast<unsigned char*>(
        GetCurrentAllocator()->Allocate(static_cast<unsigned int>(pixelBytes)));
    if (!image) {
        LogWithName("Out of memory for TGA pixel data", name);
        loader->FreeResource(data);
        return false;
    }
    if (pixels) GetCurrentAllocator()->Free(pixels);
    pixels = image;

    std::memcpy(pixels, file + pixelOffset, static_cast<std::size_t>(pixelBytes));
    if (imageType == TGA_TRUE_COLOR) {
        // Stored as blue, green, red (alpha); callers want red, green, blue (alpha).
        for (std::uint64_t i = 0; i < pixelBytes; i += static_cast<std::uint64_t>(bytesPerPixel)) {
            const unsigned char blue = pixels[i];
            pixels[i] = pixels[i + 2];
            pixels[i + 2] = blue;
        }
    }

    loader->FreeResource(data);
    return true;
}

} // namespace Wavora
