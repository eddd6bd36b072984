// The sample's own TGA reader (see TGALoader.h).
#include "TGALoader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int kTrueColor = 2;
const int kGreyScale = 3;
const int kRunLengthTrueColor = 10;

// Images are limited to what the sample could ever upload: a 16384 x 16384 face at 4 bytes per
// pixel. The header fields are 16-bit, so this only turns away absurd sizes before allocating.
const std::uint64_t kMaxImageBytes = 16384ull * 16384ull * 4ull;

// Decodes run-length packets from file until pixelBytes bytes are written to out.
bool ReadRunLength(std::FILE* file, unsigned char* out, std::size_t pixelBytes, int bytesPerPixel)
{
    std::size_t written = 0;
    unsigned char pixel[4];
    while (written < pixelBytes) {
        const int header = std::fgetc(file);
        if (header == EOF) return false;
        const std::size_t count = static_cast<std::size_t>(header & 0x7F) + 1;
        const std::size_t bytes = count * static_cast<std::size_t>(bytesPerPixel);
        if (bytes > pixelBytes - written) return false; // a packet running past the image
        if (header & 0x80) {
            if (std::fread(pixel, 1, static_cast<std::size_t>(bytesPerPixel), file) !=
                static_cast<std::size_t>(bytesPerPixel)) {
                return false;
            }
            for (std::size_t i = 0; i < count; i++) {
                std::memcpy(out + written, pixel, static_cast<std::size_t>(bytesPerPixel));
                written += static_cast<std::size_t>(bytesPerPixel);
            }
        } else {
            if (std::fread(out + written, 1, bytes, file) != bytes) return false;
            written += bytes;
        }
    }
    return true;
}

} // namespace

TGALoader::~TGALoader()
{
    Free();
}

void TGALoader::Free()
{
    std::free(data);
    data = nullptr;
}

bool TGALoader::Load(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;

    unsigned char header[18];
    if (std::fread(header, 1, sizeof(header), file) != sizeof(header)) {
        std::fclose(file);
        return false;
    }

    const int idLength = header[0];
    const int imageType = header[2];
    width = header[12] | (header[13] << 8);
    height = header[14] | (header[15] << 8);
    bpp = header[16];
    const int bytesPerPixel = bpp / 8;

    const bool knownType = imageType == kTrueColor || imageType == kGreyScale || imageType == kRunLengthTrueColor;
    // Only the depths whose pixels are decoded as whole bytes: 8 (grey), 24 (RGB) and 32 (RGBA).
    // A depth such as 9 or 25 bits would pass a bytes-per-pixel test but describe another layout.
    const bool knownDepth = bpp == 8 || bpp == 24 || bpp == 32;
    if (!knownType || width == 0 || height == 0 || !knownDepth) {
        std::fclose(file);
        return false;
    }

    // Sizes in 64 bits: 65535 x 65535 x 4 does not fit in an int.
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                                     static_cast<std::uint64_t>(bytesPerPixel);
    Free();
    if (pixelBytes > kMaxImageBytes) {
        std::fclose(file);
        return false;
    }
    data = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(pixelBytes)));
    if (!data) {
        std::fclose(file);
        return false;
    }

    bool ok = idLength == 0 || std::fseek(file, idLength, SEEK_CUR) == 0;
    if (ok) {
        if (imageType == kRunLengthTrueColor) {
            ok = ReadRunLength(file, data, static_cast<std::size_t>(pixelBytes), bytesPerPixel);
        } else {
            ok = std::fread(data, 1, static_cast<std::size_t>(pixelBytes), file) ==
                 static_cast<std::size_t>(pixelBytes);
        }
    }
    std::fclose(file);
    if (!ok) {
        // A short file would otherwise hand uninitialised memory to the texture upload.
        Free();
        return false;
    }

    // True colour is stored as blue, green, red (alpha); swap to red, green, blue (alpha).
    if (imageType != kGreyScale && bytesPerPixel >= 3) {
        for (std::uint64_t i = 0; i < pixelBytes; i += static_cast<std::uint64_t>(bytesPerPixel)) {
            const unsigned char blue = data[i];
            data[i] = data[i + 2];
            data[i + 2] = blue;
        }
    }
    return true;
}
