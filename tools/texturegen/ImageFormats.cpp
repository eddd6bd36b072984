// File encoders of the texture generator: TGA, BMP, PNG and DDS, written byte by byte.
#include "TextureGen.h"

#include <algorithm>
#include <stdexcept>

namespace WavoraTextureGen {

namespace {

void PutU16LE(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void PutU32LE(Bytes& out, std::uint32_t v) {
    PutU16LE(out, v & 0xFFFF);
    PutU16LE(out, v >> 16);
}

void PutU32BE(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>((v >> 16) & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

void RequireChannels(const Image& image, bool allowGrey) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * image.channels)
        throw std::invalid_argument("image has no pixels or a wrong pixel count");
    if (image.channels == 3 || image.channels == 4 || (allowGrey && image.channels == 1)) return;
    throw std::invalid_argument("unsupported channel count");
}

std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

void PutPngChunk(Bytes& out, const char type[4], const Bytes& data) {
    PutU32BE(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeStart = out.size();
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(type[i]));
    out.insert(out.end(), data.begin(), data.end());
    PutU32BE(out, Crc32(out.data() + typeStart, out.size() - typeStart));
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t previous) {
    static const std::array<std::uint32_t, 256> table = MakeCrcTable();
    std::uint32_t c = previous ^ 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t Adler32(const std::uint8_t* data, std::size_t size) {
    const std::uint32_t mod = 65521u;
    std::uint32_t a = 1, b = 0;
    for (std::size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % mod;
        b = (b + a) % mod;
    }
    return (b << 16) | a;
}

Bytes EncodeTGA(const Image& image) {
    RequireChannels(image, true);
    if (image.width > 0xFFFF || image.height > 0xFFFF) throw std::invalid_argument("image too large for TGA");
    Bytes out;
    out.reserve(18 + image.pixels.size());
    out.push_back(0);                                       // no image ID
    out.push_back(0);                                       // no colour map
    out.push_back(image.channels == 1 ? 3 : 2);             // grey or true colour, uncompressed
    for (int i = 0; i < 5; ++i) out.push_back(0);           // colour-map fields (none)
    PutU16LE(out, 0);                                       // x origin
    PutU16LE(out, 0);                                       // y origin
    PutU16LE(out, static_cast<std::uint32_t>(image.width));
    PutU16LE(out, static_cast<std::uint32_t>(image.height));
    out.push_back(static_cast<std::uint8_t>(image.channels * 8));
    // Top-left origin (bit 5), plus the alpha bit count for 32-bit images.
    out.push_back(static_cast<std::uint8_t>(0x20 | (image.channels == 4 ? 8 : 0)));
    const int n = image.channels;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.Pixel(x, y);
            if (n == 1) {
                out.push_back(p[0]);
            } else {
                out.push_back(p[2]);
                out.push_back(p[1]);
                out.push_back(p[0]);
                if (n == 4) out.push_back(p[3]);
            }
        }
    }
    return out;
}

Bytes EncodeBMP(const Image& image) {
    RequireChannels(image, false);
    const bool alpha = image.channels == 4;
    const std::uint32_t infoSize = alpha ? 124u : 40u;  // BITMAPV5HEADER or BITMAPINFOHEADER
    const std::uint32_t rowBytes = alpha ? static_cast<std::uint32_t>(image.width) * 4u
                                         : (static_cast<std::uint32_t>(image.width) * 3u + 3u) & ~3u;
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(image.height);
    const std::uint32_t offset = 14u + infoSize;
    Bytes out;
    out.reserve(offset + imageBytes);
    // BITMAPFILEHEADER
    out.push_back('B');
    out.push_back('M');
    PutU32LE(out, offset + imageBytes);
    PutU32LE(out, 0);
    PutU32LE(out, offset);
    // BITMAPINFOHEADER part (shared by the V5 header)
    PutU32LE(out, infoSize);
    PutU32LE(out, static_cast<std::uint32_t>(image.width));
    PutU32LE(out, static_cast<std::uint32_t>(image.height));  // positive: rows stored bottom-up
    PutU16LE(out, 1);                                         // planes
    PutU16LE(out, alpha ? 32 : 24);
    PutU32LE(out, alpha ? 3u : 0u);                           // BI_BITFIELDS or BI_RGB
    PutU32LE(out, imageBytes);
    PutU32LE(out, 2835);                                      // 72 dpi
    PutU32LE(out, 2835);
    PutU32LE(out, 0);                                         // colours used
    PutU32LE(out, 0);                                         // important colours
    if (alpha) {
        PutU32LE(out, 0x00FF0000u);  // red mask
        PutU32LE(out, 0x0000FF00u);  // green mask
        PutU32LE(out, 0x000000FFu);  // blue mask
        PutU32LE(out, 0xFF000000u);  // alpha mask
        PutU32LE(out, 0x73524742u);  // colour space 'sRGB'
        for (int i = 0; i < 9; ++i) PutU32LE(out, 0);  // end points (unused for sRGB)
        PutU32LE(out, 0);            // gamma red
        PutU32LE(out, 0);            // gamma green
        PutU32LE(out, 0);            // gamma blue
        PutU32LE(out, 4);            // LCS_GM_IMAGES
        PutU32LE(out, 0);            // profile data
        PutU32LE(out, 0);            // profile size
        PutU32LE(out, 0);            // reserved
    }
    for (int y = image.height - 1; y >= 0; --y) {
        std::size_t written = 0;
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.Pixel(x, y);
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
            written += 3;
            if (alpha) {
                out.push_back(p[3]);
                ++written;
            }
        }
        for (; written < rowBytes; ++written) out.push_back(0);
    }
    return out;
}

Bytes EncodePNG(const Image& image) {
    RequireChannels(image, false);
    // Raw scanlines, each preceded by filter type 0 (none).
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * image.channels;
    Bytes raw;
    raw.reserve((rowBytes + 1) * image.height);
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        const std::uint8_t* row = image.Pixel(0, y);
        raw.insert(raw.end(), row, row + rowBytes);
    }
    // zlib stream: header (deflate, 32K window, no dictionary, check bits), stored blocks, Adler-32.
    Bytes zlib;
    zlib.reserve(raw.size() + raw.size() / 65535 * 5 + 16);
    zlib.push_back(0x78);
    zlib.push_back(0x01);
    std::size_t pos = 0;
    do {
        const std::size_t len = std::min<std::size_t>(65535, raw.size() - pos);
        const bool last = pos + len == raw.size();
        zlib.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
        PutU16LE(zlib, static_cast<std::uint32_t>(len));
        PutU16LE(zlib, static_cast<std::uint32_t>(~len & 0xFFFF));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                    raw.begin() + static_cast<std::ptrdiff_t>(pos + len));
        pos += len;
    } while (pos < raw.size());
    PutU32BE(zlib, Adler32(raw.data(), raw.size()));

    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    PutU32BE(header, static_cast<std::uint32_t>(image.width));
    PutU32BE(header, static_cast<std::uint32_t>(image.height));
    header.push_back(8);                              // bit depth
    header.push_back(image.channels == 4 ? 6 : 2);    // RGBA or RGB
    header.push_back(0);                              // deflate
    header.push_back(0);                              // adaptive filtering
    header.push_back(0);                              // no interlace
    PutPngChunk(out, "IHDR", header);
    PutPngChunk(out, "IDAT", zlib);
    PutPngChunk(out, "IEND", Bytes());
    return out;
}

Bytes EncodeDDSCube(const std::array<Image, 6>& faces) {
    const int size = faces[0].width;
    for (const Image& face : faces) {
        RequireChannels(face, false);
        if (face.width != size || face.height != size) throw std::invalid_argument("cube faces differ in size");
    }
    const std::uint32_t faceBytes = static_cast<std::uint32_t>(size) * static_cast<std::uint32_t>(size) * 4u;
    Bytes out;
    out.reserve(128 + 6 * static_cast<std::size_t>(faceBytes));
    out.push_back('D');
    out.push_back('D');
    out.push_back('S');
    out.push_back(' ');
    PutU32LE(out, 124);                                   // header size
    PutU32LE(out, 0x1u | 0x2u | 0x4u | 0x8u | 0x1000u);   // CAPS, HEIGHT, WIDTH, PITCH, PIXELFORMAT
    PutU32LE(out, static_cast<std::uint32_t>(size));      // height
    PutU32LE(out, static_cast<std::uint32_t>(size));      // width
    PutU32LE(out, static_cast<std::uint32_t>(size) * 4u); // pitch
    PutU32LE(out, 0);                                     // depth
    PutU32LE(out, 1);                                     // mip levels
    for (int i = 0; i < 11; ++i) PutU32LE(out, 0);        // reserved
    // Pixel format: 32-bit RGB with alpha, stored B, G, R, A.
    PutU32LE(out, 32);
    PutU32LE(out, 0x1u | 0x40u);                          // ALPHAPIXELS | RGB
    PutU32LE(out, 0);                                     // no FourCC
    PutU32LE(out, 32);
    PutU32LE(out, 0x00FF0000u);
    PutU32LE(out, 0x0000FF00u);
    PutU32LE(out, 0x000000FFu);
    PutU32LE(out, 0xFF000000u);
    PutU32LE(out, 0x8u | 0x1000u);                        // COMPLEX | TEXTURE
    PutU32LE(out, 0x200u | 0xFC00u);                      // CUBEMAP | all six faces
    PutU32LE(out, 0);
    PutU32LE(out, 0);
    PutU32LE(out, 0);                                     // reserved
    for (const Image& face : faces) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const std::uint8_t* p = face.Pixel(x, y);
                out.push_back(p[2]);
                out.push_back(p[1]);
                out.push_back(p[0]);
                out.push_back(face.channels == 4 ? p[3] : 255);
            }
        }
    }
    return out;
}

}  // namespace WavoraTextureGen
