// Tests of the helpers a sample program carries: the camera matrices, the TGA reader of the sky
// faces and (GlPatchDemo) the patch geometry. Built once against each sample's own copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "Matrices.h"
#include "SkyBox.h"
#include "TGALoader.h"
#ifdef SAMPLE_HAS_PATCH_GEOMETRY
#include "PatchGeometry.h"
#endif

// The camera angles that MakeCameraRotation reads (the programs define them in their main file).
double yaw = 0.0;
double pitch = 0.0;
double roll = 0.0;

namespace {

// out = m v for a column-major matrix and a column vector.
void Transform(const double* m, const double* v, double* out)
{
    for (int r = 0; r < 4; r++) {
        out[r] = 0.0;
        for (int c = 0; c < 4; c++) out[r] += m[4 * c + r] * v[c];
    }
}

void Rotation(double y, double p, double r, double* out)
{
    yaw = y;
    pitch = p;
    roll = r;
    MakeCameraRotation(out);
}

TEST(SampleMatrices, PerspectiveMapsNearAndFarPlanesToTheDepthRange)
{
    double m[16];
    MakePerspectiveMatrix(m, 30.0, 4.0 / 3.0, 10.0, 100000.0);
    EXPECT_NEAR(m[5], 3.7320508, 1e-6); // 1 / tan(15 degrees)
    EXPECT_NEAR(m[0], 3.7320508 * 0.75, 1e-6);
    EXPECT_EQ(m[11], -1.0);
    EXPECT_EQ(m[15], 0.0);

    // A point on the near plane lands at depth -1, one on the far plane at +1, and the top edge of
    // the field of view at y = 1.
    const double nearPoint[4] = {0.0, 10.0 * std::tan(15.0 * M_PI / 180.0), -10.0, 1.0};
    const double farPoint[4] = {0.0, 0.0, -100000.0, 1.0};
    double clip[4];
    Transform(m, nearPoint, clip);
    EXPECT_NEAR(clip[2] / clip[3], -1.0, 1e-9);
    EXPECT_NEAR(clip[1] / clip[3], 1.0, 1e-7);
    Transform(m, farPoint, clip);
    EXPECT_NEAR(clip[2] / clip[3], 1.0, 1e-9);
}

TEST(SampleMatrices, TranslateAndMultiplyComposeInTheRightOrder)
{
    // A rotation of 90 degrees about y, then a translation on the right: the point is moved first
    // and rotated afterwards.
    double rotation[16];
    Rotation(0.0, M_PI / 2.0, 0.0, rotation);
    double camera[16];
    for (int i = 0; i < 16; i++) camera[i] = rotation[i];
    TranslateMatrix(camera, 1.0, 2.0, 3.0);
    const double point[4] = {0.0, 0.0, 0.0, 1.0};
    double moved[4];
    Transform(camera, point, moved);
    // Ry(90) maps (1, 2, 3) to (3, 2, -1).
    EXPECT_NEAR(moved[0], 3.0, 1e-12);
    EXPECT_NEAR(moved[1], 2.0, 1e-12);
    EXPECT_NEAR(moved[2], -1.0, 1e-12);
    EXPECT_NEAR(moved[3], 1.0, 1e-12);

    // MultiplyMatrices (a, b) applies a first: (b x a) v == b (a v).
    double projection[16];
    MakePerspectiveMatrix(projection, 45.0, 1.5, 1.0, 100.0);
    double product[16];
    MultiplyMatrices(camera, projection, product);
    const double v[4] = {0.5, -2.0, -7.0, 1.0};
    double direct[4], first[4], second[4];
    Transform(product, v, direct);
    Transform(camera, v, first);
    Transform(projection, first, second);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(direct[i], second[i], 1e-9) << i;
}

TEST(SampleMatrices, CameraRotationIsRzRxRyAndIdentityAtTwoPi)
{
    double m[16];
    Rotation(6.2831853, 0.0, 0.0, m);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(m[i], (i % 5 == 0) ? 1.0 : 0.0, 1e-7) << i;

    // Each angle alone: yaw turns x towards y (about z), pitch turns z towards x (about y), roll
    // turns y towards z (about x).
    const double x[4] = {1, 0, 0, 0}, y[4] = {0, 1, 0, 0}, z[4] = {0, 0, 1, 0};
    double out[4];
    Rotation(M_PI / 2.0, 0.0, 0.0, m);
    Transform(m, x, out);
    EXPECT_NEAR(out[1], 1.0, 1e-12);
    Rotation(0.0, M_PI / 2.0, 0.0, m);
    Transform(m, z, out);
    EXPECT_NEAR(out[0], 1.0, 1e-12);
    Rotation(0.0, 0.0, M_PI / 2.0, m);
    Transform(m, y, out);
    EXPECT_NEAR(out[2], 1.0, 1e-12);

    // The combination applies pitch first, then roll, then yaw; and stays orthonormal.
    const double a = 0.3, b = -0.7, c = 1.1;
    double combined[16], rz[16], rx[16], ry[16], rxy[16], expected[16];
    Rotation(a, 0.0, 0.0, rz);
    Rotation(0.0, 0.0, c, rx);
    Rotation(0.0, b, 0.0, ry);
    MultiplyMatrices(ry, rx, rxy);
    MultiplyMatrices(rxy, rz, expected);
    Rotation(a, b, c, combined);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(combined[i], expected[i], 1e-12) << i;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            double dot = 0.0;
            for (int k = 0; k < 3; k++) dot += combined[4 * i + k] * combined[4 * j + k];
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
        }
    }
}

// ---- TGA reader -------------------------------------------------------------------------------

class SampleTGALoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/sampletgaXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        for (const std::string& file : files) std::remove(file.c_str());
        rmdir(folder.c_str());
    }

    static std::vector<std::uint8_t> Header(int type, int width, int height, int bits, int idLength = 0)
    {
        std::vector<std::uint8_t> h(18, 0);
        h[0] = static_cast<std::uint8_t>(idLength);
        h[2] = static_cast<std::uint8_t>(type);
        h[12] = static_cast<std::uint8_t>(width & 0xFF);
        h[13] = static_cast<std::uint8_t>(width >> 8);
        h[14] = static_cast<std::uint8_t>(height & 0xFF);
        h[15] = static_cast<std::uint8_t>(height >> 8);
        h[16] = static_cast<std::uint8_t>(bits);
        return h;
    }

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const std::string path = folder + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        files.push_back(path);
        return path;
    }

    std::string folder;
    std::vector<std::string> files;
};

TEST_F(SampleTGALoader, ReadsTrueColourAndGreyInRgbOrder)
{
    struct Case {
        const char* name;
        int type;
        int bits;
        int idLength;
        std::vector<std::uint8_t> stored;   // two pixels as in the file
        std::vector<std::uint8_t> expected; // as the loader returns them
    };
    const Case cases[] = {
        {"bgr24", 2, 24, 0, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
        {"bgra32", 2, 32, 0, {1, 2, 3, 200, 4, 5, 6, 100}, {3, 2, 1, 200, 6, 5, 4, 100}},
        {"grey8", 3, 8, 0, {17, 250}, {17, 250}},
        {"id-field", 2, 24, 3, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = Header(c.type, 2, 1, c.bits, c.idLength);
        for (int i = 0; i < c.idLength; i++) bytes.push_back(0xEE);
        bytes.insert(bytes.end(), c.stored.begin(), c.stored.end());
        TGALoader loader;
        ASSERT_TRUE(loader.Load(Write(c.name, bytes).c_str())) << c.name;
        EXPECT_EQ(loader.width, 2);
        EXPECT_EQ(loader.height, 1);
        EXPECT_EQ(loader.bpp, c.bits);
        ASSERT_NE(loader.data, nullptr);
        EXPECT_EQ(std::vector<std::uint8_t>(loader.data, loader.data + c.expected.size()), c.expected) << c.name;
    }
}

TEST_F(SampleTGALoader, DecodesRunLengthImages)
{
    // 3 x 2 pixels, 24-bit: a run of four (BGR 10 20 30) and two raw pixels.
    std::vector<std::uint8_t> bytes = Header(10, 3, 2, 24);
    const std::vector<std::uint8_t> packets = {0x83, 10, 20, 30, 0x01, 1, 2, 3, 4, 5, 6};
    bytes.insert(bytes.end(), packets.begin(), packets.end());
    TGALoader loader;
    ASSERT_TRUE(loader.Load(Write("rle.tga", bytes).c_str()));
    const std::vector<std::uint8_t> expected = {30, 20, 10, 30, 20, 10, 30, 20, 10, 30, 20, 10, 3, 2, 1, 6, 5, 4};
    EXPECT_EQ(std::vector<std::uint8_t>(loader.data, loader.data + expected.size()), expected);

    // A packet that runs past the image, and a stream that ends early, are refused.
    std::vector<std::uint8_t> overrun = Header(10, 3, 2, 24);
    const std::vector<std::uint8_t> tooLong = {0x86, 10, 20, 30};
    overrun.insert(overrun.end(), tooLong.begin(), tooLong.end());
    EXPECT_FALSE(loader.Load(Write("rle-overrun.tga", overrun).c_str()));
    EXPECT_EQ(loader.data, nullptr);
    std::vector<std::uint8_t> truncated = Header(10, 3, 2, 24);
    truncated.push_back(0x83);
    truncated.push_back(10);
    EXPECT_FALSE(loader.Load(Write("rle-short.tga", truncated).c_str()));
}

TEST_F(SampleTGALoader, RefusesHeadersItCannotDecodeAndShortFiles)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> pixels(4 * 4 * 4, 7);
    auto with = [&pixels](std::vector<std::uint8_t> header, std::size_t pixelBytes) {
        header.insert(header.end(), pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(pixelBytes));
        return header;
    };
    const Case cases[] = {
        {"16-bit", with(Header(2, 2, 2, 16), 8)},
        {"colour-mapped", with(Header(1, 2, 2, 24), 12)},
        {"zero-width", with(Header(2, 0, 2, 24), 12)},
        {"zero-height", with(Header(2, 2, 0, 24), 12)},
        {"short-header", std::vector<std::uint8_t>(10, 0)},
        {"empty", {}},
        {"short-pixels", with(Header(2, 4, 4, 32), 63)},
        {"id-past-end", with(Header(2, 1, 1, 24, 200), 3)},
        // 65535 x 65535 x 4 bytes would overflow 32-bit arithmetic; the file holds four bytes.
        {"huge", with(Header(2, 65535, 65535, 32), 4)},
    };
    for (const Case& c : cases) {
        TGALoader loader;
        EXPECT_FALSE(loader.Load(Write(c.name, c.bytes).c_str())) << c.name;
        EXPECT_EQ(loader.data, nullptr) << c.name;
    }
    TGALoader loader;
    EXPECT_FALSE(loader.Load((folder + "/missing.tga").c_str()));
}

// The bytes per pixel that an upload in this format reads from client memory.
static int UploadBytesPerPixel(GLenum format)
{
    switch (format) {
    case GL_RGBA:
        return 4;
    case GL_RGB:
        return 3;
    case GL_LUMINANCE:
        return 1;
    default:
        return 0;
    }
}

TEST_F(SampleTGALoader, EveryAcceptedDepthIsOneTheSkyBoxUploadsWithinTheDecodedPixels)
{
    // Every depth a header can state, for each image type the reader knows. A 3 x 2 face is
    // followed by enough bytes for the deepest pixels, so only the depth decides.
    const int width = 3;
    const int height = 2;
    for (int type : {2, 3, 10}) {
        for (int bits = 0; bits < 256; bits++) {
            SCOPED_TRACE("type " + std::to_string(type) + ", " + std::to_string(bits) + " bits");
            std::vector<std::uint8_t> bytes = Header(type, width, height, bits);
            const int stored = std::max(1, (bits + 7) / 8);
            if (type == 10) {
                // One raw packet of all six pixels, then padding.
                bytes.push_back(static_cast<std::uint8_t>(width * height - 1));
            }
            for (int i = 0; i < width * height * 32; i++) {
                bytes.push_back(static_cast<std::uint8_t>(i * 7 + 1));
            }

            TGALoader loader;
            const bool accepted = loader.Load(Write("depth.tga", bytes).c_str());
            const bool decodable = bits == 8 || bits == 24 || bits == 32;
            EXPECT_EQ(accepted, decodable);
            if (!accepted) {
                EXPECT_EQ(loader.data, nullptr);
                continue;
            }
            // The sky box's format reads exactly the bytes the reader decoded (under
            // AddressSanitizer the copy below would report a read past the buffer).
            const GLenum format = SkyBoxFaceFormat(loader.bpp);
            ASSERT_NE(format, 0u);
            EXPECT_EQ(UploadBytesPerPixel(format), stored);
            const std::size_t uploaded =
                static_cast<std::size_t>(UploadBytesPerPixel(format) * width * height);
            const std::vector<std::uint8_t> copy(loader.data, loader.data + uploaded);
            EXPECT_EQ(copy.size(), uploaded);
        }
    }
    // Depths that are not decoded get no upload format either.
    for (int bits : {0, 1, 9, 15, 16, 25, 31, 33, 39, 64}) {
        EXPECT_EQ(SkyBoxFaceFormat(bits), 0u) << bits;
    }
}

TEST_F(SampleTGALoader, ANewLoadReplacesThePreviousImage)
{
    std::vector<std::uint8_t> big = Header(2, 2, 2, 32);
    big.resize(big.size() + 16, 9);
    std::vector<std::uint8_t> small = Header(3, 1, 1, 8);
    small.push_back(42);
    TGALoader loader;
    ASSERT_TRUE(loader.Load(Write("big.tga", big).c_str()));
    ASSERT_TRUE(loader.Load(Write("small.tga", small).c_str()));
    EXPECT_EQ(loader.width, 1);
    EXPECT_EQ(loader.bpp, 8);
    EXPECT_EQ(loader.data[0], 42);
}

#ifdef SAMPLE_HAS_PATCH_GEOMETRY
TEST(SamplePatchGeometry, VerticesAndStripIndicesCoverThePatch)
{
    static_assert(kPatchIndexCount == 4998, "one strip of 49 row pairs");
    std::vector<float> vertices(kPatchVertexCount * 4, -1.0f);
    std::vector<unsigned int> indices(kPatchIndexCount, 0xFFFFFFFFu);
    FillPatchGeometry(vertices.data(), indices.data());

    EXPECT_EQ(std::vector<float>(vertices.begin(), vertices.begin() + 4), (std::vector<float>{-25, 0, -25, 1}));
    const float* last = &vertices[(kPatchVertexCount - 1) * 4];
    EXPECT_EQ(std::vector<float>(last, last + 4), (std::vector<float>{24, 0, -74, 1}));
    const float* v = &vertices[(50 * 3 + 7) * 4]; // row 3, column 7
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{-22, 0, -32, 1}));

    // Row pair 0: 0, 0, 50, 1, 51, ..., 49, 99, 99.
    EXPECT_EQ(indices[0], 0u);
    EXPECT_EQ(indices[1], 0u);
    EXPECT_EQ(indices[2], 50u);
    EXPECT_EQ(indices[3], 1u);
    EXPECT_EQ(indices[100], 99u);
    EXPECT_EQ(indices[101], 99u);
    EXPECT_EQ(indices[102], 50u);
    EXPECT_EQ(indices[kPatchIndexCount - 1], 2499u);

    // Every index is in range, every vertex is used, and apart from the joins each triangle of the
    // strip spans one grid cell (its three vertices within one row and column step).
    std::vector<int> used(kPatchVertexCount, 0);
    for (unsigned int index : indices) {
        ASSERT_LT(index, static_cast<unsigned int>(kPatchVertexCount));
        used[index]++;
    }
    for (int i = 0; i < kPatchVertexCount; i++) EXPECT_GT(used[i], 0) << i;
    int degenerate = 0;
    for (int i = 2; i < kPatchIndexCount; i++) {
        const unsigned int a = indices[i - 2], b = indices[i - 1], c = indices[i];
        if (a == b || b == c || a == c) {
            degenerate++;
            continue;
        }
        const int rows[3] = {static_cast<int>(a / 50), static_cast<int>(b / 50), static_cast<int>(c / 50)};
        const int cols[3] = {static_cast<int>(a % 50), static_cast<int>(b % 50), static_cast<int>(c % 50)};
        EXPECT_LE(std::max({rows[0], rows[1], rows[2]}) - std::min({rows[0], rows[1], rows[2]}), 1) << i;
        EXPECT_LE(std::max({cols[0], cols[1], cols[2]}) - std::min({cols[0], cols[1], cols[2]}), 1) << i;
    }
    // Two at the ends of each of the 49 row pairs, and two more across each of the 48 joins.
    EXPECT_EQ(degenerate, 49 * 2 + 48 * 2);
}

TEST(SamplePatchGeometry, EveryStripTriangleIsClockwiseSeenFromAbove)
{
    // The program draws the patch with a clockwise front face and back faces culled, from a camera
    // above it: every triangle, in the order the strip hands it over (odd triangles swap their
    // first two vertices), must wind clockwise seen from +y, so its counter-clockwise normal
    // points down.
    std::vector<float> vertices(kPatchVertexCount * 4);
    std::vector<unsigned int> indices(kPatchIndexCount);
    FillPatchGeometry(vertices.data(), indices.data());
    int faces = 0;
    for (int i = 2; i < kPatchIndexCount; i++) {
        unsigned int a = indices[i - 2], b = indices[i - 1];
        const unsigned int c = indices[i];
        if (a == b || b == c || a == c) continue;
        if ((i - 2) % 2 == 1) std::swap(a, b);
        const float* pa = &vertices[a * 4];
        const float* pb = &vertices[b * 4];
        const float* pc = &vertices[c * 4];
        const double ab[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
        const double ac[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
        const double normalY = ab[2] * ac[0] - ab[0] * ac[2];
        EXPECT_LT(normalY, 0.0) << "triangle " << i - 2;
        faces++;
    }
    EXPECT_EQ(faces, 49 * 49 * 2);
}
#endif

} // namespace
