// Headless OpenGL for the tests: an EGL context on Mesa's surfaceless platform (no window system,
// no X server), in a compatibility or a core profile, drawing into an offscreen framebuffer
// (colour RGBA8 + depth 24 / stencil 8) that the tests read back with glReadPixels.
//
//   WavoraTest::GLTestContext* gl =
//       WavoraTest::GLTestContext::Acquire(WavoraTest::GLTestContext::Profile::Core, 64, 64);
//   if (!gl) GTEST_SKIP() << WavoraTest::GLTestContext::UnavailableReason();
//   ... draw ...
//   std::vector<unsigned char> rgba = gl->ReadPixels();
//   gl->SaveImage("my-test.png");      // written below WAVORA_TEST_OUTPUT_DIR, path printed
//
// Or derive the test fixture from GLCompatibilityTest / GLCoreTest (below), which skip the test
// with the reason when no context can be made, and leave `gl` pointing at the current context.
//
// The EGL display and both contexts live for the whole process and are never terminated:
// unloading Mesa's driver at eglTerminate leaks blocks that LeakSanitizer would report. GL state
// therefore carries over from one test to the next within a test program; Acquire only rebinds
// the framebuffer, resets the viewport to it and drains pending GL errors.
//
// This header includes no GL header; GL object names are plain unsigned ints.
#ifndef WAVORA_TEST_GL_TEST_CONTEXT_H
#define WAVORA_TEST_GL_TEST_CONTEXT_H

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "WavoraTypes.h"

namespace WavoraTest {

class GLTestContext {
public:
    enum class Profile {
        Compatibility,  // the highest compatibility-profile version (4.5 on llvmpipe)
        Core            // 3.2 or newer core profile (4.5 on llvmpipe)
    };

    static const int kDefaultWidth = 640;
    static const int kDefaultHeight = 480;

    // Makes the profile's context current on the calling thread with its offscreen framebuffer
    // bound for drawing and reading, sized width x height (re-created when the size changes), and
    // the viewport covering it. Returns null when EGL or the profile is unavailable; then
    // UnavailableReason() says why. The returned object lives until the process ends.
    // Tests skip without a context, except in CI (MissingContextFails): there Acquire also
    // records a test failure, so that a run whose GL tests were all skipped cannot pass.
    // WAVORA_TEST_NO_GL=1 makes every Acquire fail, to try that out.
    static GLTestContext* Acquire(Profile profile, int width = kDefaultWidth,
                                  int height = kDefaultHeight);
    // True when the environment variable CI is set to anything but "", "0" or "false".
    static bool MissingContextFails();
    // Why the last Acquire failed ("" when it succeeded).
    static std::string UnavailableReason();
    // Leaves the calling thread with no current context (to test the "no context" paths).
    // The contexts themselves stay alive for a later Acquire.
    static void ReleaseCurrent();

    Profile GetProfile() const { return profile_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The GL version of the context, e.g. 4 and 5.
    int MajorVersion() const { return major_; }
    int MinorVersion() const { return minor_; }
    // GL_VERSION and GL_RENDERER texts.
    std::string VersionString() const;
    std::string RendererString() const;

    // The offscreen framebuffer and its attachments (renderbuffers).
    unsigned int Framebuffer() const { return framebuffer_; }
    unsigned int ColorRenderbuffer() const { return colour_; }
    unsigned int DepthRenderbuffer() const { return depth_; }
    // Binds the offscreen framebuffer for drawing and reading and sets the viewport to it (after
    // code under test has bound something else).
    void BindFramebuffer() const;
    // Clears colour (to the given RGBA), depth (to 1) and stencil (to 0).
    void Clear(float r = 0.0f, float g = 0.0f, float b = 0.0f, float a = 0.0f) const;

    // The framebuffer's colour as RGBA8, width x height, bottom row first (GL's order).
    std::vector<unsigned char> ReadPixels() const;
    // One pixel, x and y counted from the bottom-left corner.
    std::array<unsigned char, 4> ReadPixel(int x, int y) const;
    // Reads the framebuffer and writes it with WriteTestImage. Returns the path ("" on failure).
    std::string SaveImage(const std::string& fileName) const;

    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

private:
    GLTestContext() = default;
    ~GLTestContext() = default;
    static GLTestContext* AcquireContext(Profile profile, int width, int height);
    bool Resize(int width, int height);

    Profile profile_ = Profile::Compatibility;
    void* context_ = nullptr;  // EGLContext
    int width_ = 0;
    int height_ = 0;
    int major_ = 0;
    int minor_ = 0;
    unsigned int framebuffer_ = 0;
    unsigned int colour_ = 0;
    unsigned int depth_ = 0;
};

// Writes an RGBA8 image (rows bottom first, as read back from GL) to WAVORA_TEST_OUTPUT_DIR under
// fileName: as PNG when the name ends in ".png", as TGA when it ends in ".tga". Prints the path
// to stdout and returns it; returns "" (and prints why) when it cannot be written.
std::string WriteTestImage(const std::string& fileName, const unsigned char* rgba, int width,
                           int height);

// Base of test fixtures that need a current GL context. SetUp acquires the context of
// RequestedProfile() at RequestedWidth() x RequestedHeight() and skips the test, with the
// reason, when there is none. A derived SetUp must call GLTest::SetUp() first and return when
// IsSkipped() is true.
class GLTest : public ::testing::Test {
protected:
    virtual GLTestContext::Profile RequestedProfile() const = 0;
    virtual int RequestedWidth() const { return GLTestContext::kDefaultWidth; }
    virtual int RequestedHeight() const { return GLTestContext::kDefaultHeight; }
    void SetUp() override;

    GLTestContext* gl = nullptr;
};

class GLCompatibilityTest : public GLTest {
protected:
    GLTestContext::Profile RequestedProfile() const override
    {
        return GLTestContext::Profile::Compatibility;
    }
};

class GLCoreTest : public GLTest {
protected:
    GLTestContext::Profile RequestedProfile() const override
    {
        return GLTestContext::Profile::Core;
    }
};

// The renderers 1 to 3 need a core profile; OPENGL_2 a compatibility profile.
inline bool IsCoreRenderer(Wavora::Renderer renderer)
{
    return renderer != Wavora::OPENGL_2;
}

inline GLTestContext::Profile ProfileFor(Wavora::Renderer renderer)
{
    return IsCoreRenderer(renderer) ? GLTestContext::Profile::Core
                                    : GLTestContext::Profile::Compatibility;
}

} // namespace WavoraTest

#endif
