// The diagnostics sink, driven by the two configuration keys, and the GL error reporting that goes
// through it (fed here by a scripted error source, so no GL context is needed).
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "Configuration.h"
#include "DebugMessage.h"
#include "GLErrorCheck.h"
#include "LogCapture.h"

using Wavora::Configuration;

namespace {

class DebugMessageTest : public ::testing::Test {
protected:
    void SetUp() override { Configuration::Clear(); }
    void TearDown() override
    {
        Configuration::Clear();
        Wavora::SetGLErrorSource(nullptr);
    }
};

std::deque<unsigned int> g_pendingErrors;
int g_errorReads = 0;

unsigned int ScriptedErrors()
{
    ++g_errorReads;
    if (g_pendingErrors.empty()) return 0;
    const unsigned int error = g_pendingErrors.front();
    g_pendingErrors.pop_front();
    return error;
}

} // namespace

TEST_F(DebugMessageTest, PresetsSendOnePrefixedLineToTheDebuggerOutput)
{
    WavoraTest::LogCapture log;
    Wavora::DebugMessage("Lighting model failed to initialize.");
    Wavora::DebugMessage(nullptr);
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_EQ("WAVORA: Lighting model failed to initialize.\n", log.Lines()[0]);
    EXPECT_TRUE(log.Alerts().empty());

    // Long messages stay whole, in one line.
    const std::string longMessage(5000, 'm');
    Wavora::DebugMessage(longMessage.c_str());
    ASSERT_EQ(2u, log.Lines().size());
    EXPECT_EQ("WAVORA: " + longMessage + "\n", log.Lines()[1]);
}

TEST_F(DebugMessageTest, KeysChooseDebuggerOutputAlertsBothOrNothing)
{
    struct Case {
        const char* debug;  // null: key absent
        const char* alert;  // null: key absent
        size_t lines;
        size_t alerts;
    } cases[] = {
        {nullptr, nullptr, 1, 0}, {"yes", nullptr, 1, 0}, {"no", nullptr, 0, 0},
        {"no", "no", 0, 0},       {"no", "yes", 0, 1},     {"true", "true", 1, 1},
        {nullptr, "yes", 1, 1},   {"1", "TRUE", 0, 0},     {"Yes", "on", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("debug=") + (c.debug ? c.debug : "<absent>") +
                     " alert=" + (c.alert ? c.alert : "<absent>"));
        Configuration::Clear();
        // Keep the store non-empty so that absent keys are looked up, not short-cut.
        Configuration::Set("unrelated", "1");
        if (c.debug) Configuration::Set("enable-debug-messages", c.debug);
        if (c.alert) Configuration::Set("enable-debug-alert-messages", c.alert);
        WavoraTest::LogCapture log;
        Wavora::DebugMessage("hello");
        EXPECT_EQ(c.lines, log.Lines().size());
        ASSERT_EQ(c.alerts, log.Alerts().size());
        if (c.lines) {
            EXPECT_EQ("WAVORA: hello\n", log.Lines()[0]);
        }
        if (c.alerts) {
            EXPECT_EQ("WAVORA: hello\n", log.Alerts()[0]);
        }
    }
}

TEST_F(DebugMessageTest, KeysAreReadAnewForEveryMessage)
{
    WavoraTest::LogCapture log;
    Configuration::Set("enable-debug-messages", "no");
    Wavora::DebugMessage("hidden");
    Configuration::Set("enable-debug-messages", "yes");
    Wavora::DebugMessage("shown");
    Configuration::Clear(); // back to the presets
    Wavora::DebugMessage("shown again");
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("WAVORA: shown\n", lines[0]);
    EXPECT_EQ("WAVORA: shown again\n", lines[1]);
}

TEST_F(DebugMessageTest, CheckGLErrorLogsTwoLinesPerPendingError)
{
    Wavora::SetGLErrorSource(&ScriptedErrors);
    WavoraTest::LogCapture log;

    g_pendingErrors.clear();
    EXPECT_TRUE(Wavora::CheckGLError("Source\\ProjectedGridOpenGL", 120));
    EXPECT_TRUE(log.Lines().empty());

    g_pendingErrors = {0x0500, 0x0502}; // GL_INVALID_ENUM, GL_INVALID_OPERATION
    EXPECT_FALSE(Wavora::CheckGLError("Source\\ProjectedGridOpenGL", 7));
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("WAVORA: GL error in Source\\ProjectedGridOpenGL line 7:\n", lines[0]);
    EXPECT_EQ("WAVORA: invalid enumerant\n", lines[1]);
    EXPECT_EQ("WAVORA: GL error in Source\\ProjectedGridOpenGL line 7:\n", lines[2]);
    EXPECT_EQ("WAVORA: invalid operation\n", lines[3]);
    EXPECT_TRUE(g_pendingErrors.empty());

    // The lines obey the same keys as every other message.
    log.Clear();
    Configuration::Set("enable-debug-messages", "no");
    g_pendingErrors = {0x0501};
    EXPECT_FALSE(Wavora::CheckGLError("Source\\X", 1));
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(DebugMessageTest, CheckGLErrorDescribesUnknownCodes)
{
    Wavora::SetGLErrorSource(&ScriptedErrors);
    WavoraTest::LogCapture log;
    g_pendingErrors = {0x1234};
    EXPECT_FALSE(Wavora::CheckGLError("Source\\X", 3));
    ASSERT_EQ(2u, log.Lines().size());
    EXPECT_EQ("WAVORA: GL error in Source\\X line 3:\n", log.Lines()[0]);
    EXPECT_NE(std::string::npos, log.Lines()[1].find("0x1234")) << log.Lines()[1];
}

TEST_F(DebugMessageTest, ClearGLErrorsDrainsSilently)
{
    Wavora::SetGLErrorSource(&ScriptedErrors);
    WavoraTest::LogCapture log;
    g_pendingErrors = {0x0500, 0x0501, 0x0505};
    g_errorReads = 0;
    Wavora::ClearGLErrors();
    EXPECT_TRUE(g_pendingErrors.empty());
    EXPECT_EQ(4, g_errorReads); // three errors and the final "no error"
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(Wavora::CheckGLError("Source\\X", 1));
}
