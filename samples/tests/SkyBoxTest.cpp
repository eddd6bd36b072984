// The sample's sky box loading its six faces into a cube map on a real (headless) GL context: each
// face is uploaded in the format of what the TGA reader decoded, and faces the reader cannot decode
// are refused before any upload. Built once against each sample's own copy.
#include "SkyBox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "GLTestContext.h"

using WavoraTest::GLTestContext;

namespace {

const char* const kFaceNames[6] = {"posX.tga", "negX.tga", "posY.tga",
                                   "negY.tga", "posZ.tga", "negZ.tga"};

// A folder holding the faces and a working folder below it, from which "../posX.tga" .. resolve.
class SkyBoxFaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        gl = GLTestContext::Acquire(GLTestContext::Profile::Compatibility, 16, 16);
        if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
        char pattern[] = "/tmp/skyboxXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(mkdir((root + "/run").c_str(), 0700), 0);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous = cwd;
        ASSERT_EQ(chdir((root + "/run").c_str()), 0);
    }
    void TearDown() override
    {
        if (root.empty()) return;
        EXPECT_EQ(chdir(previous.c_str()), 0);
        for (const char* name : kFaceNames) std::remove((root + "/" + name).c_str());
        rmdir((root + "/run").c_str());
        rmdir(root.c_str());
    }

    // Writes one 2 x 2 face: type 2 (true colour) or 3 (grey), pixels as stored in the file.
    void WriteFace(int face, int type, int bits, const std::vector<std::uint8_t>& pixels)
    {
        std::vector<std::uint8_t> bytes(18, 0);
        bytes[2] = static_cast<std::uint8_t>(type);
        bytes[12] = 2;
        bytes[14] = 2;
        bytes[16] = static_cast<std::uint8_t>(bits);
        bytes.insert(bytes.end(), pixels.begin(), pixels.end());
        std::FILE* file = std::fopen((root + "/" + kFaceNames[face]).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    // The four RGBA texels of a face of the cube map.
    static std::vector<std::uint8_t> ReadFace(GLuint cubeMap, int face)
    {
        std::vector<std::uint8_t> rgba(2 * 2 * 4, 0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, cubeMap);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_RGBA,
                      GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    GLTestContext* gl = nullptr;
    std::string root;
    std::string previous;
};

TEST_F(SkyBoxFaces, EachFaceIsUploadedInTheFormatOfWhatWasDecoded)
{
    // Faces of 32, 24 and 8 bits side by side in one cube map.
    struct Face {
        int type;
        int bits;
        std::vector<std::uint8_t> stored;   // 2 x 2 pixels as in the file (BGR(A) or grey)
        std::vector<std::uint8_t> expected; // RGBA read back
    };
    std::vector<Face> faces;
    for (int i = 0; i < 6; i++) {
        const std::uint8_t v = static_cast<std::uint8_t>(20 + 30 * i);
        Face f;
        if (i % 3 == 0) {
            f = {2, 32, {}, {}};
            for (int p = 0; p < 4; p++) {
                const std::uint8_t b = v;
                const std::uint8_t g = static_cast<std::uint8_t>(v + p);
                const std::uint8_t r = static_cast<std::uint8_t>(p * 9);
                const std::uint8_t a = 200;
                f.stored.insert(f.stored.end(), {b, g, r, a});
                f.expected.insert(f.expected.end(), {r, g, b, a});
            }
        } else if (i % 3 == 1) {
            f = {2, 24, {}, {}};
            for (int p = 0; p < 4; p++) {
                const std::uint8_t b = static_cast<std::uint8_t>(v + p);
                const std::uint8_t g = 7;
                const std::uint8_t r = static_cast<std::uint8_t>(250 - p);
                f.stored.insert(f.stored.end(), {b, g, r});
                f.expected.insert(f.expected.end(), {r, g, b, 255});
            }
        } else {
            f = {3, 8, {}, {}};
            for (int p = 0; p < 4; p++) {
                const std::uint8_t grey = static_cast<std::uint8_t>(v + 5 * p);
                f.stored.push_back(grey);
                f.expected.insert(f.expected.end(), {grey, grey, grey, 255});
            }
        }
        faces.push_back(f);
        WriteFace(i, f.type, f.bits, f.stored);
    }

    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    while (glGetError() != GL_NO_ERROR) {
    }
    SkyBox sky(0, 0, 0, 0, 0, 0);
    ASSERT_TRUE(sky.LoadCubeMap());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_NE(sky.GetCubeMap(), 0u);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(ReadFace(sky.GetCubeMap(), i), faces[static_cast<std::size_t>(i)].expected)
            << kFaceNames[i];
    }
    // The host's unpack alignment is back.
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 8);
    sky.Release();
    EXPECT_EQ(sky.GetCubeMap(), 0u);
}

TEST_F(SkyBoxFaces, AFaceOfADepthTheReaderDoesNotDecodeIsNeverUploaded)
{
    // A 9-bit face holds one byte per pixel; uploaded as RGB it was read three bytes per pixel,
    // past the end of its buffer. Such depths are refused: LoadCubeMap fails at that face.
    for (int bits : {9, 15, 25, 31, 33, 39}) {
        SCOPED_TRACE(bits);
        for (int i = 0; i < 6; i++) {
            const int stored = i == 3 ? (bits + 7) / 8 : 3;
            WriteFace(i, i == 3 ? 3 : 2, i == 3 ? bits : 24,
                      std::vector<std::uint8_t>(static_cast<std::size_t>(4 * stored), 90));
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        SkyBox sky(0, 0, 0, 0, 0, 0);
        EXPECT_FALSE(sky.LoadCubeMap());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // The three faces before it were uploaded, the failing one was not.
        const std::vector<std::uint8_t> rgb = ReadFace(sky.GetCubeMap(), 2);
        EXPECT_EQ(rgb[0], 90);
        GLint width = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, 0);
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 4);
        sky.Release();
    }
}

} // namespace
