// Tests of the texture generator (tools/texturegen) and of the staged resources folder.
//
// The image files are decoded here with small readers written from the file formats themselves
// (TGA, BMP, PNG with its CRC-32 and zlib/Adler-32, DDS), so the generator's encoders are checked
// against independent code; the sky is sampled with the cube-map face selection rule rather than
// with the generator's own texel-to-direction mapping.
#include "TextureGen.h"

#include "Configuration.h"
#include "ResourceLoader.h"
#include "TGALoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifdef WAVORA_TEST_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using WavoraTextureGen::Bytes;

const std::string kResourcesDir = WAVORA_RESOURCES_DIR;
const std::string kSkyDir = WAVORA_SKY_DIR;

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    Bytes bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return in ? bytes : Bytes();
}

// ---- Independent decoders ---------------------------------------------------------------------

// A decoded image: RGBA per pixel (alpha 255 when the file has none), rows top to bottom.
struct Decoded {
    int width = 0;
    int height = 0;
    int channels = 0;  // channels stored in the file
    std::vector<std::uint8_t> rgba;
    int At(int x, int y, int c) const { return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + c]; }
};

std::uint32_t LE16(const Bytes& b, std::size_t o) { return b[o] | (b[o + 1] << 8); }
std::uint32_t LE32(const Bytes& b, std::size_t o) { return LE16(b, o) | (LE16(b, o + 2) << 16); }
std::uint32_t BE32(const Bytes& b, std::size_t o) {
    return (std::uint32_t(b[o]) << 24) | (std::uint32_t(b[o + 1]) << 16) | (std::uint32_t(b[o + 2]) << 8) | b[o + 3];
}

::testing::AssertionResult DecodeTGA(const Bytes& b, Decoded& out) {
    if (b.size() < 18) return ::testing::AssertionFailure() << "shorter than a TGA header";
    if (b[0] != 0 || b[1] != 0) return ::testing::AssertionFailure() << "unexpected image ID or colour map";
    if (b[2] != 2) return ::testing::AssertionFailure() << "image type " << int(b[2]) << ", expected 2";
    const int bpp = b[16];
    if (bpp != 24 && bpp != 32) return ::testing::AssertionFailure() << "depth " << bpp;
    const int alphaBits = b[17] & 0x0F;
    if (alphaBits != (bpp == 32 ? 8 : 0)) return ::testing::AssertionFailure() << "alpha bits " << alphaBits;
    if ((b[17] & 0x20) == 0) return ::testing::AssertionFailure() << "origin is not top-left";
    out.width = int(LE16(b, 12));
    out.height = int(LE16(b, 14));
    out.channels = bpp / 8;
    const std::size_t count = std::size_t(out.width) * out.height;
    if (b.size() != 18 + count * out.channels)
        return ::testing::AssertionFailure() << "file size " << b.size() << " does not match the header";
    out.rgba.assign(count * 4, 255);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = &b[18 + i * out.channels];
        out.rgba[i * 4 + 0] = p[2];
        out.rgba[i * 4 + 1] = p[1];
        out.rgba[i * 4 + 2] = p[0];
        if (out.channels == 4) out.rgba[i * 4 + 3] = p[3];
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult DecodeBMP(const Bytes& b, Decoded& out) {
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return ::testing::AssertionFailure() << "no BMP signature";
    if (LE32(b, 2) != b.size()) return ::testing::AssertionFailure() << "file size field " << LE32(b, 2);
    const std::uint32_t offset = LE32(b, 10), info = LE32(b, 14);
    if (info != 40 && info != 124) return ::testing::AssertionFailure() << "info header size " << info;
    out.width = int(LE32(b, 18));
    const std::int32_t h = std::int32_t(LE32(b, 22));
    if (h <= 0) return ::testing::AssertionFailure() << "expected a bottom-up BMP";
    out.height = h;
    if (LE16(b, 26) != 1) return ::testing::AssertionFailure() << "planes";
    const int bpp = int(LE16(b, 28));
    const std::uint32_t compression = LE32(b, 30);
    int shift[4] = {16, 8, 0, -1};  // byte positions of R, G, B, A in a little-endian pixel word
    if (bpp == 24) {
        if (compression != 0) return ::testing::AssertionFailure() << "24-bit with compression " << compression;
    } else if (bpp == 32) {
        if (compression != 3 || info != 124) return ::testing::AssertionFailure() << "32-bit BMP without V5 bit fields";
        // Each of the red, green, blue and alpha masks must select one whole byte.
        for (int c = 0; c < 4; ++c) {
            const std::uint32_t mask = LE32(b, 54 + 4 * std::size_t(c));
            shift[c] = mask == 0xFFu ? 0 : mask == 0xFF00u ? 8 : mask == 0xFF0000u ? 16 : mask == 0xFF000000u ? 24 : -1;
            if (shift[c] < 0) return ::testing::AssertionFailure() << "mask " << c << " is not a whole byte";
        }
    } else {
        return ::testing::AssertionFailure() << "depth " << bpp;
    }
    out.channels = bpp / 8;
    const std::size_t rowBytes = (std::size_t(out.width) * bpp / 8 + 3) & ~std::size_t(3);
    if (offset + rowBytes * out.height != b.size())
        return ::testing::AssertionFailure() << "pixel data does not fill the file";
    out.rgba.assign(std::size_t(out.width) * out.height * 4, 255);
    for (int y = 0; y < out.height; ++y) {
        const std::size_t row = offset + rowBytes * std::size_t(out.height - 1 - y);
        for (int x = 0; x < out.width; ++x) {
            std::uint32_t word = 0;
            for (int k = 0; k < out.channels; ++k) word |= std::uint32_t(b[row + std::size_t(x) * out.channels + k]) << (8 * k);
            for (int c = 0; c < 4; ++c)
                if (shift[c] >= 0) out.rgba[(std::size_t(y) * out.width + x) * 4 + c] = std::uint8_t(word >> shift[c]);
        }
    }
    return ::testing::AssertionSuccess();
}

// Bit-serial CRC-32 (polynomial 0xEDB88320) and a direct Adler-32.
std::uint32_t SlowCrc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::uint32_t SlowAdler32(const std::vector<std::uint8_t>& data) {
    std::uint64_t a = 1, b = 0;
    for (std::uint8_t v : data) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    return std::uint32_t((b << 16) | a);
}

::testing::AssertionResult DecodePNG(const Bytes& b, Decoded& out) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (b.size() < 8 || std::memcmp(b.data(), kSignature, 8) != 0) return ::testing::AssertionFailure() << "no PNG signature";
    std::size_t pos = 8;
    std::vector<std::uint8_t> zdata;
    int colourType = -1;
    bool ended = false, first = true;
    while (pos + 12 <= b.size() && !ended) {
        const std::uint32_t length = BE32(b, pos);
        if (pos + 12 + length > b.size()) return ::testing::AssertionFailure() << "chunk runs past the end";
        const std::string type(reinterpret_cast<const char*>(&b[pos + 4]), 4);
        if (SlowCrc32(&b[pos + 4], length + 4) != BE32(b, pos + 8 + length))
            return ::testing::AssertionFailure() << "CRC mismatch in chunk " << type;
        if (first && type != "IHDR") return ::testing::AssertionFailure() << "first chunk is " << type;
        first = false;
        const std::size_t data = pos + 8;
        if (type == "IHDR") {
            if (length != 13) return ::testing::AssertionFailure() << "IHDR length";
            out.width = int(BE32(b, data));
            out.height = int(BE32(b, data + 4));
            if (b[data + 8] != 8) return ::testing::AssertionFailure() << "bit depth " << int(b[data + 8]);
            colourType = b[data + 9];
            if (b[data + 10] != 0 || b[data + 11] != 0 || b[data + 12] != 0)
                return ::testing::AssertionFailure() << "compression, filter or interlace method";
        } else if (type == "IDAT") {
            zdata.insert(zdata.end(), b.begin() + std::ptrdiff_t(data), b.begin() + std::ptrdiff_t(data + length));
        } else if (type == "IEND") {
            ended = true;
        }
        pos += 12 + length;
    }
    if (!ended || pos != b.size()) return ::testing::AssertionFailure() << "missing IEND or trailing bytes";
    if (colourType != 2 && colourType != 6) return ::testing::AssertionFailure() << "colour type " << colourType;
    out.channels = colourType == 6 ? 4 : 3;

    // zlib header, then deflate blocks (this reader accepts stored blocks only), then Adler-32.
    if (zdata.size() < 6) return ::testing::AssertionFailure() << "zlib stream too short";
    if ((zdata[0] & 0x0F) != 8 || ((zdata[0] << 8) | zdata[1]) % 31 != 0 || (zdata[1] & 0x20) != 0)
        return ::testing::AssertionFailure() << "bad zlib header";
    std::vector<std::uint8_t> raw;
    std::size_t z = 2;
    for (bool last = false; !last;) {
        if (z + 5 > zdata.size()) return ::testing::AssertionFailure() << "truncated deflate block";
        last = (zdata[z] & 1) != 0;
        if ((zdata[z] >> 1) != 0) return ::testing::AssertionFailure() << "block is not stored";
        const std::uint32_t len = zdata[z + 1] | (zdata[z + 2] << 8), nlen = zdata[z + 3] | (zdata[z + 4] << 8);
        if ((len ^ 0xFFFFu) != nlen) return ::testing::AssertionFailure() << "LEN/NLEN mismatch";
        z += 5;
        if (z + len > zdata.size()) return ::testing::AssertionFailure() << "stored block runs past the stream";
        raw.insert(raw.end(), zdata.begin() + std::ptrdiff_t(z), zdata.begin() + std::ptrdiff_t(z + len));
        z += len;
    }
    if (z + 4 != zdata.size()) return ::testing::AssertionFailure() << "bytes after the Adler-32";
    if (BE32(zdata, z) != SlowAdler32(raw)) return ::testing::AssertionFailure() << "Adler-32 mismatch";
#ifdef WAVORA_TEST_HAVE_ZLIB
    std::vector<std::uint8_t> inflated(raw.size() + 1);
    uLongf inflatedSize = uLongf(inflated.size());
    if (uncompress(inflated.data(), &inflatedSize, zdata.data(), uLong(zdata.size())) != Z_OK ||
        inflatedSize != raw.size() || !std::equal(raw.begin(), raw.end(), inflated.begin()))
        return ::testing::AssertionFailure() << "zlib does not inflate the stream to the same data";
#endif
    const std::size_t rowBytes = std::size_t(out.width) * out.channels;
    if (raw.size() != (rowBytes + 1) * out.height) return ::testing::AssertionFailure() << "image data size";
    out.rgba.assign(std::size_t(out.width) * out.height * 4, 255);
    for (int y = 0; y < out.height; ++y) {
        const std::uint8_t* row = &raw[(rowBytes + 1) * std::size_t(y)];
        if (row[0] != 0) return ::testing::AssertionFailure() << "row filter " << int(row[0]);
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < out.channels; ++c)
                out.rgba[(std::size_t(y) * out.width + x) * 4 + c] = row[1 + std::size_t(x) * out.channels + c];
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult DecodeFile(const std::string& name, const Bytes& bytes, Decoded& out) {
    const std::string ext = name.substr(name.rfind('.') + 1);
    if (ext == "tga") return DecodeTGA(bytes, out);
    if (ext == "bmp") return DecodeBMP(bytes, out);
    if (ext == "png") return DecodePNG(bytes, out);
    return ::testing::AssertionFailure() << "unknown extension of " << name;
}

bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// ---- Shared fixtures ---------------------------------------------------------------------------

struct ExpectedTexture {
    const char* name;
    int size;
    int channels;
};

const ExpectedTexture kExpectedTextures[] = {
    {"foam.tga", WavoraTextureGen::kTextureSize, 4},
    {"foam.bmp", WavoraTextureGen::kTextureSize, 4},
    {"perlin.tga", WavoraTextureGen::kTextureSize, 4},
    {"perlin.bmp", WavoraTextureGen::kTextureSize, 4},
    {"wash-half.tga", WavoraTextureGen::kTextureSize, 4},
    {"wash-half.bmp", WavoraTextureGen::kTextureSize, 4},
    {"spray.tga", WavoraTextureGen::kSpraySize, 4},
    {"spray.bmp", WavoraTextureGen::kSpraySize, 4},
    {"wake-interference-normal-height.tga", WavoraTextureGen::kTextureSize, 4},
    {"wake-interference-normal-height.png", WavoraTextureGen::kTextureSize, 4},
};

// Decodes a staged texture once per test program.
const Decoded& Staged(const std::string& name) {
    static std::map<std::string, Decoded> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        Decoded d;
        EXPECT_TRUE(DecodeFile(name, ReadFile(kResourcesDir + name), d)) << name;
        it = cache.emplace(name, std::move(d)).first;
    }
    return it->second;
}

const Decoded& SkyFace(int face) {
    static std::map<int, Decoded> cache;
    auto it = cache.find(face);
    if (it == cache.end()) {
        Decoded d;
        EXPECT_TRUE(DecodeTGA(ReadFile(kSkyDir + WavoraTextureGen::kSkyFaceFileNames[face]), d)) << face;
        it = cache.emplace(face, std::move(d)).first;
    }
    return it->second;
}

// Mean absolute difference across the wrap-around seam (last column to first, or last row to
// first) and across every interior pair of neighbouring columns (rows) of one channel.
struct EdgeStats {
    double seam = 0.0;
    double interior = 0.0;
};

EdgeStats WrapStats(const Decoded& img, int channel, bool columns, int width = -1) {
    const int w = width < 0 ? img.width : width, h = img.height;
    EdgeStats s;
    const int lines = columns ? w : h, along = columns ? h : w;
    double interior = 0.0;
    for (int i = 0; i < lines; ++i) {
        const int j = (i + 1) % lines;
        double sum = 0.0;
        for (int k = 0; k < along; ++k) {
            const int a = columns ? img.At(i, k, channel) : img.At(k, i, channel);
            const int b = columns ? img.At(j, k, channel) : img.At(k, j, channel);
            sum += std::abs(a - b);
        }
        if (j == 0)
            s.seam = sum / along;
        else
            interior += sum / along;
    }
    s.interior = interior / (lines - 1);
    return s;
}

// The seam between the last and first column (row) looks like any other neighbouring pair.
::testing::AssertionResult Tiles(const Decoded& img, int channel, bool columns, int width = -1) {
    const EdgeStats s = WrapStats(img, channel, columns, width);
    if (s.seam <= 2.0 * s.interior + 1.0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (columns ? "columns" : "rows") << " of channel " << channel
                                         << ": seam step " << s.seam << " against an interior step of " << s.interior;
}

// ---- Cube-map sampling by the face selection rule ------------------------------------------------

struct Texel {
    int face, x, y;
};

// Picks the face by the major axis and maps (sc / |ma| + 1) / 2, (tc / |ma| + 1) / 2 to texels.
Texel CubeLookup(double x, double y, double z, int size) {
    const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    int face;
    double sc, tc, ma;
    if (ax >= ay && ax >= az) {
        face = x > 0 ? 0 : 1;
        sc = x > 0 ? -z : z;
        tc = -y;
        ma = ax;
    } else if (ay >= az) {
        face = y > 0 ? 2 : 3;
        sc = x;
        tc = y > 0 ? z : -z;
        ma = ay;
    } else {
        face = z > 0 ? 4 : 5;
        sc = z > 0 ? x : -x;
        tc = -y;
        ma = az;
    }
    const double s = (sc / ma + 1.0) * 0.5, t = (tc / ma + 1.0) * 0.5;
    const int tx = std::min(size - 1, std::max(0, int(std::floor(s * size))));
    const int ty = std::min(size - 1, std::max(0, int(std::floor(t * size))));
    return {face, tx, ty};
}

int MaxChannelDiff(const Decoded& a, int ax, int ay, const Decoded& b, int bx, int by) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a.At(ax, ay, c) - b.At(bx, by, c)));
    return d;
}

std::array<int, 3> SampleSky(double x, double y, double z) {
    const int size = SkyFace(0).width;
    const Texel t = CubeLookup(x, y, z, size);
    const Decoded& f = SkyFace(t.face);
    return {f.At(t.x, t.y, 0), f.At(t.x, t.y, 1), f.At(t.x, t.y, 2)};
}

// ---- Tests -----------------------------------------------------------------------------------

TEST(TextureGenTest, StagedFilesAreWhatAFreshRunProduces) {
    // The build ran the generator as its own process; running it again here must give the same
    // bytes, and running it twice in one process as well.
    const std::vector<WavoraTextureGen::OutputFile> first = WavoraTextureGen::GenerateResourceTextures();
    const std::vector<WavoraTextureGen::OutputFile> second = WavoraTextureGen::GenerateResourceTextures();
    ASSERT_EQ(first.size(), std::size(kExpectedTextures));
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].name, kExpectedTextures[i].name);
        EXPECT_TRUE(first[i].bytes == second[i].bytes) << first[i].name << " differs between two runs";
        EXPECT_TRUE(first[i].bytes == ReadFile(kResourcesDir + first[i].name))
            << first[i].name << " differs from the staged file";
    }

    // The sky at full size is checked through one face; the whole set at a small size.
    const WavoraTextureGen::Image face = WavoraTextureGen::MakeSkyFace(WavoraTextureGen::POSITIVE_Z, WavoraTextureGen::kSkyFaceSize);
    EXPECT_TRUE(WavoraTextureGen::EncodeTGA(face) == ReadFile(kSkyDir + "posZ.tga"));
    const auto skyA = WavoraTextureGen::GenerateSkyFiles(16);
    const auto skyB = WavoraTextureGen::GenerateSkyFiles(16);
    ASSERT_EQ(skyA.size(), 7u);
    for (std::size_t i = 0; i < skyA.size(); ++i) EXPECT_TRUE(skyA[i].bytes == skyB[i].bytes) << skyA[i].name;
}

TEST(TextureGenTest, EveryTextureHasItsHeaderSizeAndFormat) {
    for (const ExpectedTexture& e : kExpectedTextures) {
        SCOPED_TRACE(e.name);
        const Bytes bytes = ReadFile(kResourcesDir + e.name);
        ASSERT_FALSE(bytes.empty());
        Decoded d;
        ASSERT_TRUE(DecodeFile(e.name, bytes, d));
        EXPECT_EQ(d.width, e.size);
        EXPECT_EQ(d.height, e.size);
        EXPECT_EQ(d.channels, e.channels);
        EXPECT_TRUE(IsPowerOfTwo(d.width) && IsPowerOfTwo(d.height));
    }
    // The header fields the library's TGA reader takes, read at their offsets.
    const Bytes foam = ReadFile(kResourcesDir + "foam.tga");
    ASSERT_GE(foam.size(), 18u);
    EXPECT_EQ(foam[0], 0);   // ID length
    EXPECT_EQ(foam[2], 2);   // uncompressed true colour
    EXPECT_EQ(LE16(foam, 12), 256u);
    EXPECT_EQ(LE16(foam, 14), 256u);
    EXPECT_EQ(foam[16], 32);
}

TEST(TextureGenTest, EveryFormatOfATextureHoldsTheSamePixels) {
    // Direct3D 11 loads the .bmp / .png forms; rows must come out in the same order as the TGA.
    const char* pairs[][2] = {{"foam.tga", "foam.bmp"},
                              {"perlin.tga", "perlin.bmp"},
                              {"wash-half.tga", "wash-half.bmp"},
                              {"spray.tga", "spray.bmp"},
                              {"wake-interference-normal-height.tga", "wake-interference-normal-height.png"}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair[1]);
        const Decoded& a = Staged(pair[0]);
        const Decoded& b = Staged(pair[1]);
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        EXPECT_TRUE(a.rgba == b.rgba);
    }
}

TEST(TextureGenTest, SignedByteTexturesStayWithin0To127) {
    for (const char* name : {"perlin.tga", "perlin.bmp", "wash-half.tga", "wash-half.bmp"}) {
        SCOPED_TRACE(name);
        const Decoded& d = Staged(name);
        ASSERT_FALSE(d.rgba.empty());
        EXPECT_LE(*std::max_element(d.rgba.begin(), d.rgba.end()), 127);
    }
    // The noise uses the whole range in every channel, and the channels are not copies.
    const Decoded& noise = Staged("perlin.tga");
    for (int c = 0; c < 4; ++c) {
        int lo = 255, hi = 0;
        for (int y = 0; y < noise.height; ++y)
            for (int x = 0; x < noise.width; ++x) {
                lo = std::min(lo, noise.At(x, y, c));
                hi = std::max(hi, noise.At(x, y, c));
            }
        EXPECT_EQ(lo, 0) << "channel " << c;
        EXPECT_EQ(hi, 127) << "channel " << c;
    }
    int sameRG = 0;
    for (int y = 0; y < noise.height; ++y)
        for (int x = 0; x < noise.width; ++x) sameRG += noise.At(x, y, 0) == noise.At(x, y, 1);
    EXPECT_LT(sameRG, noise.width * noise.height / 8);

    // The wash is strongest along its centre line (first columns) and clear water at its edge.
    const Decoded& wash = Staged("wash-half.tga");
    double centre = 0.0;
    for (int y = 0; y < wash.height; ++y) {
        centre += wash.At(0, y, 0);
        EXPECT_EQ(wash.At(wash.width - 1, y, 0), 0) << "row " << y;
    }
    EXPECT_GT(centre / wash.height, 40.0);
}

TEST(TextureGenTest, SprayFadesToTransparentAtItsRim) {
    const Decoded& s = Staged("spray.tga");
    const int n = s.width;
    ASSERT_GT(n, 8);
    for (const auto& corner : {std::pair<int, int>{0, 0}, {n - 1, 0}, {0, n - 1}, {n - 1, n - 1}})
        EXPECT_EQ(s.At(corner.first, corner.second, 3), 0);
    EXPECT_GE(s.At(n / 2, n / 2, 3), 200);
    // Alpha falls from the centre outward, is zero outside the inscribed circle, and the colour
    // never exceeds alpha (premultiplied, so additive blending fades as well).
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const double dx = (x + 0.5) / n * 2.0 - 1.0, dy = (y + 0.5) / n * 2.0 - 1.0;
            const int a = s.At(x, y, 3);
            if (dx * dx + dy * dy >= 1.0) {
                EXPECT_EQ(a, 0) << x << "," << y;
            }
            for (int c = 0; c < 3; ++c) {
                EXPECT_LE(s.At(x, y, c), a) << x << "," << y;
            }
        }
    }
    EXPECT_GT(s.At(n / 2, n / 2, 3), s.At(n / 2, n / 8, 3));
    EXPECT_GT(s.At(n / 2, n / 8, 3), s.At(n / 2, 1, 3));
}

TEST(TextureGenTest, RepeatingTexturesTileAcrossTheirEdges) {
    const Decoded& foam = Staged("foam.tga");
    EXPECT_TRUE(Tiles(foam, 0, true));
    EXPECT_TRUE(Tiles(foam, 0, false));
    const Decoded& noise = Staged("perlin.tga");
    for (int c = 0; c < 4; ++c) {
        EXPECT_TRUE(Tiles(noise, c, true));
        EXPECT_TRUE(Tiles(noise, c, false));
    }
    const Decoded& wake = Staged("wake-interference-normal-height.tga");
    for (int c = 0; c < 4; ++c) {
        EXPECT_TRUE(Tiles(wake, c, true));
        EXPECT_TRUE(Tiles(wake, c, false));
    }
    // The wash repeats along its length (rows) only.
    EXPECT_TRUE(Tiles(Staged("wash-half.tga"), 0, false));
    // The check itself notices a seam: the left 3/5 of the noise does not tile.
    EXPECT_FALSE(Tiles(noise, 0, true, noise.width * 3 / 5));
}

TEST(TextureGenTest, WakeNormalsAgreeWithTheHeightInAlpha) {
    const Decoded& w = Staged("wake-interference-normal-height.tga");
    const int n = w.width;
    int lo = 255, hi = 0;
    double sumXY = 0, sumXX = 0, sumYY = 0, sumVX = 0, sumVV = 0, sumWW = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const double nx = w.At(x, y, 0) / 255.0 * 2.0 - 1.0;
            const double ny = w.At(x, y, 1) / 255.0 * 2.0 - 1.0;
            const double nz = w.At(x, y, 2) / 255.0 * 2.0 - 1.0;
            EXPECT_NEAR(std::sqrt(nx * nx + ny * ny + nz * nz), 1.0, 0.03);
            EXPECT_GT(nz, 0.3);
            lo = std::min(lo, w.At(x, y, 3));
            hi = std::max(hi, w.At(x, y, 3));
            // A surface rising toward +x has a normal leaning toward -x (central differences,
            // wrapping at the edges).
            const double dhdx = w.At((x + 1) % n, y, 3) - w.At((x + n - 1) % n, y, 3);
            const double dhdy = w.At(x, (y + 1) % n, 3) - w.At(x, (y + n - 1) % n, 3);
            sumXY += -dhdx * nx;
            sumXX += dhdx * dhdx;
            sumYY += nx * nx;
            sumVX += -dhdy * ny;
            sumVV += dhdy * dhdy;
            sumWW += ny * ny;
        }
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 255);
    EXPECT_GT(sumXY / std::sqrt(sumXX * sumYY), 0.95);
    EXPECT_GT(sumVX / std::sqrt(sumVV * sumWW), 0.95);
}

TEST(TextureGenTest, SkyFacesJoinWithoutSeams) {
    const int size = SkyFace(0).width;
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(WavoraTextureGen::kSkyFaceFileNames[f]);
        const Bytes bytes = ReadFile(kSkyDir + WavoraTextureGen::kSkyFaceFileNames[f]);
        ASSERT_GE(bytes.size(), 18u);
        EXPECT_EQ(bytes[2], 2);
        EXPECT_EQ(bytes[16], 24);
        EXPECT_EQ(SkyFace(f).width, WavoraTextureGen::kSkyFaceSize);
        EXPECT_EQ(SkyFace(f).height, WavoraTextureGen::kSkyFaceSize);
    }
    // Walk the four edges of every face. Each edge texel's direction (from the face selection rule
    // run backwards: s, t -> sc, tc on the face's axes) is pushed one texel beyond the edge and
    // looked up; it must land on a neighbouring face with a colour as close as the texel next to
    // it on its own face.
    auto direction = [](int face, double s, double t, double out[3]) {
        const double sc = 2.0 * s - 1.0, tc = 2.0 * t - 1.0;
        // Solve the selection rule for each face: which axis is major and how sc, tc map back.
        switch (face) {
        case 0: out[0] = 1; out[1] = -tc; out[2] = -sc; break;
        case 1: out[0] = -1; out[1] = -tc; out[2] = sc; break;
        case 2: out[0] = sc; out[1] = 1; out[2] = tc; break;
        case 3: out[0] = sc; out[1] = -1; out[2] = -tc; break;
        case 4: out[0] = sc; out[1] = -tc; out[2] = 1; break;
        default: out[0] = -sc; out[1] = -tc; out[2] = -1; break;
        }
    };
    int worst = 0;
    double seamSum = 0.0, localSum = 0.0;
    int count = 0;
    for (int f = 0; f < 6; ++f) {
        const Decoded& face = SkyFace(f);
        for (int edge = 0; edge < 4; ++edge) {
            for (int i = 2; i < size - 2; ++i) {
                int x, y, ix, iy;
                double ds = 0.0, dt = 0.0;
                switch (edge) {
                case 0: x = 0; y = i; ix = 1; iy = i; ds = -1.0; break;
                case 1: x = size - 1; y = i; ix = size - 2; iy = i; ds = 1.0; break;
                case 2: x = i; y = 0; ix = i; iy = 1; dt = -1.0; break;
                default: x = i; y = size - 1; ix = i; iy = size - 2; dt = 1.0; break;
                }
                double d[3];
                direction(f, (x + 0.5 + ds) / size, (y + 0.5 + dt) / size, d);
                const Texel t = CubeLookup(d[0], d[1], d[2], size);
                ASSERT_NE(t.face, f) << "edge " << edge << " texel " << i << " did not cross to another face";
                const Decoded& other = SkyFace(t.face);
                const int seam = MaxChannelDiff(face, x, y, other, t.x, t.y);
                const int local = MaxChannelDiff(face, x, y, face, ix, iy);
                EXPECT_LE(seam, 3 * local + 6) << "face " << f << " edge " << edge << " texel " << i;
                worst = std::max(worst, seam);
                seamSum += seam;
                localSum += local;
                ++count;
            }
        }
    }
    EXPECT_LE(seamSum / count, 1.5 * localSum / count + 1.0) << "worst seam step " << worst;
}

TEST(TextureGenTest, SkyShowsTheSunHorizonAndSeaWhereTheLightIs) {
    // The samples light the scene from (0, 1/sqrt 2, 1/sqrt 2) in a y-up world.
    const auto sun = SampleSky(0.0, 0.7071, 0.7072);
    for (int c = 0; c < 3; ++c) EXPECT_GE(sun[c], 235) << "sun channel " << c;
    const auto away = SampleSky(0.0, 0.7071, -0.7071);
    EXPECT_GT(away[2], away[0] + 40) << "the sky opposite the sun is blue";
    const auto zenith = SampleSky(0.3, 1.0, -0.6);
    const auto horizon = SampleSky(-1.0, 0.02, -0.3);
    EXPECT_LT(zenith[0], horizon[0]) << "the zenith is deeper than the horizon";
    EXPECT_GT(horizon[0] + horizon[1] + horizon[2], 3 * 170) << "the horizon is pale";
    const auto nadir = SampleSky(0.1, -1.0, 0.2);
    for (int c = 0; c < 3; ++c) EXPECT_LT(nadir[c], 90) << "the sea below is dark";
    const auto belowHorizon = SampleSky(1.0, -0.1, 0.4);
    EXPECT_LT(belowHorizon[0] + belowHorizon[1] + belowHorizon[2], horizon[0] + horizon[1] + horizon[2]);
}

TEST(TextureGenTest, SkyboxDdsHoldsTheSixFaces) {
    const Bytes dds = ReadFile(kSkyDir + "skybox.dds");
    const int size = WavoraTextureGen::kSkyFaceSize;
    const std::size_t faceBytes = std::size_t(size) * size * 4;
    ASSERT_EQ(dds.size(), 128 + 6 * faceBytes);
    EXPECT_EQ(std::string(dds.begin(), dds.begin() + 4), "DDS ");
    EXPECT_EQ(LE32(dds, 4), 124u);
    EXPECT_EQ(LE32(dds, 12), std::uint32_t(size));  // height
    EXPECT_EQ(LE32(dds, 16), std::uint32_t(size));  // width
    EXPECT_EQ(LE32(dds, 76), 32u);                  // pixel format size
    EXPECT_EQ(LE32(dds, 88), 32u);                  // bits per pixel
    EXPECT_EQ(LE32(dds, 92), 0x00FF0000u);          // red mask
    EXPECT_EQ(LE32(dds, 112) & 0x200u, 0x200u);     // cube map
    EXPECT_EQ(LE32(dds, 112) & 0xFC00u, 0xFC00u);   // all six faces
    for (int f = 0; f < 6; ++f) {
        const Decoded& face = SkyFace(f);
        const std::size_t base = 128 + std::size_t(f) * faceBytes;
        bool same = true;
        for (int y = 0; y < size && same; ++y)
            for (int x = 0; x < size && same; ++x) {
                const std::size_t o = base + (std::size_t(y) * size + x) * 4;
                same = dds[o] == face.At(x, y, 2) && dds[o + 1] == face.At(x, y, 1) && dds[o + 2] == face.At(x, y, 0) &&
                       dds[o + 3] == 255;
            }
        EXPECT_TRUE(same) << "face " << f;
    }
}

TEST(TextureGenTest, EncodersRejectImagesTheyCannotWrite) {
    WavoraTextureGen::Image twoChannels(4, 4, 2);
    EXPECT_THROW(WavoraTextureGen::EncodeTGA(twoChannels), std::invalid_argument);
    EXPECT_THROW(WavoraTextureGen::EncodePNG(twoChannels), std::invalid_argument);
    WavoraTextureGen::Image empty;
    EXPECT_THROW(WavoraTextureGen::EncodeBMP(empty), std::invalid_argument);
    // A grey image becomes a type 3 TGA of one byte per pixel.
    WavoraTextureGen::Image grey(2, 1, 1);
    grey.pixels = {7, 9};
    const Bytes tga = WavoraTextureGen::EncodeTGA(grey);
    ASSERT_EQ(tga.size(), 20u);
    EXPECT_EQ(tga[2], 3);
    EXPECT_EQ(tga[16], 8);
    EXPECT_EQ(tga[18], 7);
    EXPECT_EQ(tga[19], 9);
    // A 3-channel BMP row of one pixel is padded to four bytes; PNG data over 65535 bytes is split
    // into several stored blocks.
    WavoraTextureGen::Image rgb(1, 2, 3);
    rgb.pixels = {1, 2, 3, 4, 5, 6};
    Decoded d;
    ASSERT_TRUE(DecodeBMP(WavoraTextureGen::EncodeBMP(rgb), d));
    EXPECT_EQ(d.At(0, 0, 0), 1);
    EXPECT_EQ(d.At(0, 1, 2), 6);
    WavoraTextureGen::Image big(300, 300, 3);
    for (std::size_t i = 0; i < big.pixels.size(); ++i) big.pixels[i] = std::uint8_t(i * 7);
    ASSERT_TRUE(DecodePNG(WavoraTextureGen::EncodePNG(big), d));
    EXPECT_EQ(d.At(299, 299, 2), int(std::uint8_t((big.pixels.size() - 1) * 7)));
}

TEST(TextureGenTest, LibraryTgaReaderLoadsEveryStagedTexture) {
    Wavora::ResourceLoader loader(kResourcesDir.c_str());
    Wavora::TGALoader reader;
    for (const ExpectedTexture& e : kExpectedTextures) {
        const std::string name = e.name;
        if (name.substr(name.size() - 4) != ".tga") continue;
        SCOPED_TRACE(name);
        ASSERT_TRUE(reader.Load(name.c_str(), &loader));
        ASSERT_EQ(reader.width, e.size);
        ASSERT_EQ(reader.height, e.size);
        ASSERT_EQ(reader.bitsPerPixel, 32);
        const Decoded& d = Staged(name);
        EXPECT_TRUE(std::equal(d.rgba.begin(), d.rgba.end(), reader.pixels)) << "pixels differ from the RGBA decode";
    }
}

TEST(TextureGenTest, StagedConfigurationLoadsThroughTheLibrary) {
    Wavora::ResourceLoader loader(kResourcesDir.c_str());
    ASSERT_TRUE(Wavora::Configuration::Load("Wavora.config", &loader));
    int dimension = 0;
    EXPECT_TRUE(Wavora::Configuration::GetIntValue("fft-grid-dimension-x", dimension));
    EXPECT_EQ(dimension, 128);
    bool flag = false;
    EXPECT_TRUE(Wavora::Configuration::GetBoolValue("enable-debug-messages", flag));
    EXPECT_TRUE(flag);
    flag = true;
    EXPECT_TRUE(Wavora::Configuration::GetBoolValue("use-mesh", flag));
    EXPECT_FALSE(flag);
    double constant = 0.0;
    EXPECT_TRUE(Wavora::Configuration::GetDoubleValue("fft-phillips-constant-pierson-moskowitz", constant));
    EXPECT_DOUBLE_EQ(constant, 0.0081);  // the textbook value, not the built-in preset
    float scale = 0.0f;
    EXPECT_TRUE(Wavora::Configuration::GetFloatValue("foam-scale", scale));
    EXPECT_EQ(scale, 16.0f);
    const char* text = nullptr;
    EXPECT_TRUE(Wavora::Configuration::GetStringValue("user-shader-functions-filename", text));
    EXPECT_STREQ(text, "user-functions.glsl");
    double untouched = 42.0;
    EXPECT_FALSE(Wavora::Configuration::GetDoubleValue("fft-grid-size-x", untouched));
    EXPECT_EQ(untouched, 42.0);
    EXPECT_FALSE(Wavora::Configuration::GetDoubleValue("default-visibility-below", untouched));
    Wavora::Configuration::Clear();
}

TEST(TextureGenTest, StagedConfigurationIsWellFormed) {
    // Every setting is a key=value line after the reader's filtering (only 0x21..0x7D kept),
    // documented by a comment line above it, set once, and every line fits the line buffer.
    std::ifstream in(kResourcesDir + "Wavora.config", std::ios::binary);
    ASSERT_TRUE(in) << "no staged Wavora.config";
    std::string line;
    std::set<std::string> keys;
    bool previousWasComment = false, inGroup = false;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        EXPECT_LE(line.size(), 1023u) << "line " << lineNumber;
        std::string filtered;
        for (unsigned char ch : line)
            if (ch >= 0x21 && ch <= 0x7D) filtered.push_back(char(ch));
        if (filtered.empty()) {
            inGroup = false;
            previousWasComment = false;
            continue;
        }
        if (filtered[0] == '#') {
            previousWasComment = true;
            continue;
        }
        const std::size_t eq = filtered.find('=');
        ASSERT_NE(eq, std::string::npos) << "line " << lineNumber << ": " << line;
        const std::string key = filtered.substr(0, eq), value = filtered.substr(eq + 1);
        EXPECT_FALSE(key.empty()) << "line " << lineNumber;
        EXPECT_FALSE(value.empty()) << "line " << lineNumber;
        EXPECT_EQ(value.find('='), std::string::npos) << "line " << lineNumber;
        EXPECT_TRUE(previousWasComment || inGroup) << key << " has no comment above it";
        EXPECT_TRUE(keys.insert(key).second) << key << " is set twice";
        inGroup = true;
        previousWasComment = false;
    }
    // Keys read with different presets by different components stay unset.
    for (const char* key : {"fft-grid-size-x", "fft-grid-size-y", "fft-displacement-damping-distance",
                            "wake-kelvin-wakes", "fft-enable-multi-gpu"})
        EXPECT_EQ(keys.count(key), 0u) << key;
    for (const char* key : {"enable-debug-messages", "fft-grid-dimension-x", "default-grid-resolution",
                            "foam-scale", "max-wake-waves-opengl", "fft-max-sprays"})
        EXPECT_EQ(keys.count(key), 1u) << key;
}

}  // namespace
