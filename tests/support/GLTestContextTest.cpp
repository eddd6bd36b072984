// The headless GL fixture that the other GL tests stand on: contexts, framebuffer, read-back and
// the image files it writes.
#include "GLTestContext.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ResourceLoader.h"
#include "TGALoader.h"

using WavoraTest::GLTestContext;

namespace {

void ExpectPixel(const std::array<unsigned char, 4>& pixel, int r, int g, int b, int a)
{
    EXPECT_EQ(pixel[0], r);
    EXPECT_EQ(pixel[1], g);
    EXPECT_EQ(pixel[2], b);
    EXPECT_EQ(pixel[3], a);
}

} // namespace

TEST(GLTestContext, BothProfilesAreAvailableWithTheRequestedFramebuffer)
{
    struct Case {
        GLTestContext::Profile profile;
        int width, height;
    };
    const Case cases[] = {
        {GLTestContext::Profile::Compatibility, 64, 32},
        {GLTestContext::Profile::Core, 40, 30},
        {GLTestContext::Profile::Compatibility, GLTestContext::kDefaultWidth,
         GLTestContext::kDefaultHeight},
        {GLTestContext::Profile::Core, 7, 5},
    };
    for (const Case& c : cases) {
        GLTestContext* gl = GLTestContext::Acquire(c.profile, c.width, c.height);
        ASSERT_NE(gl, nullptr) << GLTestContext::UnavailableReason();
        EXPECT_EQ(GLTestContext::UnavailableReason(), "");
        EXPECT_EQ(gl->GetProfile(), c.profile);
        EXPECT_EQ(gl->Width(), c.width);
        EXPECT_EQ(gl->Height(), c.height);

        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], c.width);
        EXPECT_EQ(viewport[3], c.height);
        GLint bound = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(static_cast<unsigned>(bound), gl->Framebuffer());
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

        if (c.profile == GLTestContext::Profile::Core) {
            EXPECT_TRUE(gl->MajorVersion() > 3 || (gl->MajorVersion() == 3 && gl->MinorVersion() >= 2))
                << gl->VersionString();
            GLint mask = 0;
            glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
            EXPECT_TRUE(mask & GL_CONTEXT_CORE_PROFILE_BIT);
        } else {
            EXPECT_NE(glGetString(GL_EXTENSIONS), nullptr) << "compatibility keeps the classic string";
        }
        EXPECT_EQ(gl->ReadPixels().size(), static_cast<std::size_t>(c.width * c.height * 4));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST(GLTestContext, ReleasedThreadHasNoContextUntilTheNextAcquire)
{
    ASSERT_NE(GLTestContext::Acquire(GLTestContext::Profile::Core, 8, 8), nullptr)
        << GLTestContext::UnavailableReason();
    GLTestContext::ReleaseCurrent();
    EXPECT_EQ(glGetString(GL_VERSION), nullptr);
    ASSERT_NE(GLTestContext::Acquire(GLTestContext::Profile::Core, 8, 8), nullptr);
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
}

TEST(GLTestContext, RefusesAnEmptyFramebuffer)
{
    EXPECT_EQ(GLTestContext::Acquire(GLTestContext::Profile::Core, 0, 8), nullptr);
    EXPECT_NE(GLTestContext::UnavailableReason(), "");
}

// Sets (or, with null, removes) an environment variable for one scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name)
    {
        const char* old = std::getenv(name);
        hadValue_ = old != nullptr;
        if (old) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (hadValue_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::string old_;
    bool hadValue_ = false;
};

TEST(GLTestContext, MissingContextSkipsLocallyButFailsInCI)
{
    ScopedEnvironment noGL("WAVORA_TEST_NO_GL", "1");
    {
        ScopedEnvironment ci("CI", nullptr);
        EXPECT_FALSE(GLTestContext::MissingContextFails());
        EXPECT_EQ(GLTestContext::Acquire(GLTestContext::Profile::Core, 8, 8), nullptr);
        EXPECT_NE(GLTestContext::UnavailableReason().find("WAVORA_TEST_NO_GL"), std::string::npos);
    }
    for (const char* off : {"", "0", "false"}) {
        ScopedEnvironment ci("CI", off);
        EXPECT_FALSE(GLTestContext::MissingContextFails()) << "CI=" << off;
    }
    {
        ScopedEnvironment ci("CI", "true");
        EXPECT_TRUE(GLTestContext::MissingContextFails());
        EXPECT_FATAL_FAILURE(GLTestContext::Acquire(GLTestContext::Profile::Compatibility, 8, 8),
                             "CI is set");
        // A bad request is the test's own fault, not the machine's: no extra failure.
        EXPECT_EQ(GLTestContext::Acquire(GLTestContext::Profile::Core, 0, 8), nullptr);
    }
}

class GLTestContextDrawing : public WavoraTest::GLCoreTest {
protected:
    int RequestedWidth() const override { return 8; }
    int RequestedHeight() const override { return 4; }
};

TEST_F(GLTestContextDrawing, ReadsBackClearsAndScissoredRegionsBottomRowFirst)
{
    gl->Clear(0.0f, 0.0f, 1.0f, 1.0f);
    // Paint the bottom-left 2 x 1 pixels red.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 2, 1);
    glClearColor(1.0f, 0.0f, 0.0f, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    ExpectPixel(gl->ReadPixel(0, 0), 255, 0, 0, 128);
    ExpectPixel(gl->ReadPixel(1, 0), 255, 0, 0, 128);
    ExpectPixel(gl->ReadPixel(2, 0), 0, 0, 255, 255);
    ExpectPixel(gl->ReadPixel(0, 1), 0, 0, 255, 255);
    ExpectPixel(gl->ReadPixel(7, 3), 0, 0, 255, 255);

    const std::vector<unsigned char> rgba = gl->ReadPixels();
    EXPECT_EQ(rgba[0], 255);      // first pixel read back: bottom left
    EXPECT_EQ(rgba[2 * 4], 0);    // third pixel of the bottom row

    // The depth attachment clears to 1.
    float depth = 0.0f;
    glReadPixels(0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_EQ(depth, 1.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLTestContextDrawing, ReadBackIgnoresPackStateLeftByTheCodeUnderTest)
{
    gl->Clear(0.0f, 1.0f, 0.0f, 1.0f);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, 16, nullptr, GL_STREAM_READ);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 1);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    ExpectPixel(gl->ReadPixel(5, 2), 0, 255, 0, 255);

    GLint value = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &value);
    EXPECT_EQ(static_cast<GLuint>(value), buffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 8);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &value);
    EXPECT_EQ(value, 1);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);

    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    gl->BindFramebuffer();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLTestContextDrawing, SavedImagesHoldTheFramebuffer)
{
    gl->Clear(0.25f, 0.5f, 0.75f, 1.0f);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    const std::vector<unsigned char> rgba = gl->ReadPixels();

    // The TGA comes back, through the library's own reader, as the pixels read from GL: a
    // bottom-left origin keeps GL's row order, and 32-bit BGRA turns back into RGBA.
    const std::string tgaPath = gl->SaveImage("GLTestContextTest-saved.tga");
    ASSERT_NE(tgaPath, "");
    Wavora::ResourceLoader loader(WAVORA_TEST_OUTPUT_DIR);
    Wavora::TGALoader tga;
    ASSERT_TRUE(tga.Load("GLTestContextTest-saved.tga", &loader));
    EXPECT_EQ(tga.width, gl->Width());
    EXPECT_EQ(tga.height, gl->Height());
    EXPECT_EQ(tga.bitsPerPixel, 32);
    EXPECT_EQ(std::vector<unsigned char>(tga.pixels, tga.pixels + rgba.size()), rgba);

    // The PNG: signature, size in the header, and a stored-block stream whose raw rows run top
    // first (the white pixel, bottom left in GL, is in the last row).
    const std::string pngPath = gl->SaveImage("GLTestContextTest-saved.png");
    ASSERT_NE(pngPath, "");
    std::ifstream in(pngPath, std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(png.size(), 8u + 25u + 12u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(static_cast<unsigned char>(png[19]), gl->Width());
    EXPECT_EQ(static_cast<unsigned char>(png[23]), gl->Height());
    const std::size_t rowBytes = static_cast<std::size_t>(gl->Width()) * 4 + 1;
    const std::size_t idatData = 8 + 25 + 8;  // after the IHDR chunk and the IDAT length + type
    const std::size_t raw = idatData + 2 + 5;   // zlib header, one stored block header
    const std::size_t lastRow = raw + rowBytes * static_cast<std::size_t>(gl->Height() - 1);
    EXPECT_EQ(png.substr(idatData - 4, 4), "IDAT");
    EXPECT_EQ(png[lastRow], '\0') << "filter byte";
    EXPECT_EQ(static_cast<unsigned char>(png[lastRow + 1]), 255);
    EXPECT_EQ(static_cast<unsigned char>(png[raw + 1]), rgba[(static_cast<std::size_t>(gl->Height()) - 1) * static_cast<std::size_t>(gl->Width()) * 4]);
}

TEST(WriteTestImage, RefusesUnknownFormatsAndEmptyImages)
{
    const unsigned char pixel[4] = {1, 2, 3, 4};
    EXPECT_EQ(WavoraTest::WriteTestImage("GLTestContextTest-image.bmp", pixel, 1, 1), "");
    EXPECT_EQ(WavoraTest::WriteTestImage("GLTestContextTest-image.png", nullptr, 1, 1), "");
    EXPECT_EQ(WavoraTest::WriteTestImage("GLTestContextTest-image.png", pixel, 0, 1), "");
}
