// CheckGLError and ClearGLErrors against the error queue of real headless GL contexts.
#include "GLErrorCheck.h"

#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <functional>
#include <vector>
#include <string>

#include "GLTestContext.h"
#include "LogCapture.h"

using WavoraTest::GLTestContext;

namespace {

// One way to raise each common error, valid in compatibility and core profiles alike.
struct Provocation {
    const char* what;
    std::function<void()> raise;
    GLenum error;
    const char* description;  // the error's text as the check logs it
};

std::vector<Provocation> Provocations()
{
    return {
        {"unknown capability", [] { glEnable(0x7FFF); }, GL_INVALID_ENUM, "invalid enumerant"},
        {"negative viewport", [] { glViewport(0, 0, -1, -1); }, GL_INVALID_VALUE, "invalid value"},
        {"ending a query that never began", [] { glEndQuery(GL_SAMPLES_PASSED); },
         GL_INVALID_OPERATION, "invalid operation"},
    };
}

void DrainErrors()
{
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// The checks shared by both profiles.
void CheckReportsEachErrorOnce()
{
    for (const Provocation& p : Provocations()) {
        SCOPED_TRACE(p.what);
        DrainErrors();
        p.raise();
        WavoraTest::LogCapture log;
        EXPECT_FALSE(Wavora::CheckGLError("Source\\ProjectedGridOpenGL", 286));
        ASSERT_EQ(log.Lines().size(), 2u) << log.Text();
        EXPECT_EQ(log.Lines()[0], "WAVORA: GL error in Source\\ProjectedGridOpenGL line 286:\n");
        EXPECT_EQ(log.Lines()[1], std::string("WAVORA: ") + p.description + "\n");
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the queue is drained";

        log.Clear();
        EXPECT_TRUE(Wavora::CheckGLError("Source\\ProjectedGridOpenGL", 286));
        EXPECT_EQ(log.Lines().size(), 0u) << log.Text();
    }
}

void CheckClearDrainsSilently()
{
    for (const Provocation& p : Provocations()) {
        SCOPED_TRACE(p.what);
        p.raise();
        p.raise();
        WavoraTest::LogCapture log;
        Wavora::ClearGLErrors();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_TRUE(Wavora::CheckGLError("Source\\Test", 1));
        EXPECT_EQ(log.Lines().size(), 0u) << log.Text();
    }
}

void CheckSeveralErrors()
{
    // Drivers may keep one error or one per kind; whatever was queued is reported in pairs of
    // lines and nothing is left behind.
    DrainErrors();
    for (const Provocation& p : Provocations()) p.raise();
    WavoraTest::LogCapture log;
    EXPECT_FALSE(Wavora::CheckGLError("Source\\Test", 7));
    const std::size_t lines = log.Lines().size();
    EXPECT_GE(lines, 2u);
    EXPECT_EQ(lines % 2, 0u);
    EXPECT_EQ(log.Count("GL error in Source\\Test line 7:"), static_cast<int>(lines / 2));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace

class GLErrorCheckCompatibility : public WavoraTest::GLCompatibilityTest {
protected:
    int RequestedWidth() const override { return 16; }
    int RequestedHeight() const override { return 16; }
};

class GLErrorCheckCore : public WavoraTest::GLCoreTest {
protected:
    int RequestedWidth() const override { return 16; }
    int RequestedHeight() const override { return 16; }
};

TEST_F(GLErrorCheckCompatibility, ReportsEachErrorOnce) { CheckReportsEachErrorOnce(); }
TEST_F(GLErrorCheckCompatibility, ClearDrainsSilently) { CheckClearDrainsSilently(); }
TEST_F(GLErrorCheckCompatibility, SeveralErrors) { CheckSeveralErrors(); }
TEST_F(GLErrorCheckCore, ReportsEachErrorOnce) { CheckReportsEachErrorOnce(); }
TEST_F(GLErrorCheckCore, ClearDrainsSilently) { CheckClearDrainsSilently(); }
TEST_F(GLErrorCheckCore, SeveralErrors) { CheckSeveralErrors(); }

TEST(GLErrorCheckNoContext, ReturnsAtOnceAndReportsNothing)
{
    // Without a current context the queue reads as empty: neither call may loop or log.
    GLTestContext::ReleaseCurrent();
    WavoraTest::LogCapture log;
    Wavora::ClearGLErrors();
    EXPECT_TRUE(Wavora::CheckGLError("Source\\Test", 1));
    EXPECT_EQ(log.Lines().size(), 0u) << log.Text();
}
