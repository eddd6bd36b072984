// The library's OpenGL entry points and extension test, on real headless EGL contexts.
#include "GLFunctions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "GLTestContext.h"

using WavoraTest::GLTestContext;

namespace {

// Every entry-point pointer with its GL name, in resolution order.
struct Entry {
    const char* name;
    bool resolved;
};

std::vector<Entry> Entries()
{
    std::vector<Entry> entries;
#define WAVORA_TEST_ENTRY(type, name) entries.push_back(Entry{#name, Wavora::name != nullptr});
    WAVORA_GL_FUNCTION_LIST(WAVORA_TEST_ENTRY)
#undef WAVORA_TEST_ENTRY
    return entries;
}

std::string Unresolved()
{
    std::string names;
    for (const Entry& entry : Entries())
        if (!entry.resolved) names += std::string(entry.name) + " ";
    return names;
}

std::vector<std::string> SplitWords(const char* text)
{
    std::vector<std::string> words;
    std::istringstream in(text ? text : "");
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

} // namespace

// --- the whole-word matcher of the classic extension string -----------------------------------

TEST(ExtensionStringContains, MatchesWholeEntriesOnly)
{
    const char* list = "GL_ARB_multisample GL_ARB_multitexture GL_EXT_abgr";
    struct Case {
        const char* extensions;
        const char* name;
        bool expected;
    };
    const Case cases[] = {
        {list, "GL_ARB_multisample", true},     // first entry
        {list, "GL_ARB_multitexture", true},    // middle entry
        {list, "GL_EXT_abgr", true},            // last entry, ends the string
        {list, "GL_ARB_multi", false},          // prefix of two entries
        {list, "multisample", false},           // suffix of an entry
        {list, "ARB_multisample", false},       // starts mid-word
        {list, "GL_ARB_multisample GL_ARB_multitexture", false},  // two entries are not one
        {list, "GL_EXT_abgrx", false},          // longer than the last entry
        {list, "", false},                      // empty name matches nothing (and terminates)
        {list, nullptr, false},
        {nullptr, "GL_EXT_abgr", false},
        {"", "GL_EXT_abgr", false},
        {"GL_EXT_abgr ", "GL_EXT_abgr", true},  // trailing space, as some drivers write it
        {"GL_ARB_multiGL_ARB_multi", "GL_ARB_multi", false},  // repeated text glued together
        {"GL_ARB_multisampleX GL_ARB_multisample", "GL_ARB_multisample", true},  // found after a miss
        {"xGL_EXT_abgr", "GL_EXT_abgr", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Wavora::ExtensionStringContains(c.extensions, c.name), c.expected)
            << "extensions \"" << (c.extensions ? c.extensions : "(null)") << "\", name \""
            << (c.name ? c.name : "(null)") << "\"";
    }
}

// --- without a context ---------------------------------------------------------------------------

TEST(GLFunctionsNoContext, NothingResolvesAndNoExtensionIsFound)
{
    GLTestContext::ReleaseCurrent();
    Wavora::LoadGLFunctions();
    for (const Entry& entry : Entries()) EXPECT_FALSE(entry.resolved) << entry.name;
    EXPECT_EQ(Wavora::GetGLFunctionAddress("glGetString"), nullptr);
    EXPECT_FALSE(Wavora::HasGLExtension("GL_ARB_multisample"));
}

TEST(GLFunctionsNoContext, ExtensionTestAfterTheContextWentAwayIsFalse)
{
    // Pointers from an earlier context, then no context: the indexed branch must neither hang on
    // the error queue nor report anything.
    if (!GLTestContext::Acquire(GLTestContext::Profile::Core, 16, 16))
        GTEST_SKIP() << GLTestContext::UnavailableReason();
    Wavora::LoadGLFunctions();
    ASSERT_NE(Wavora::glGetStringi, nullptr);
    GLTestContext::ReleaseCurrent();
    EXPECT_FALSE(Wavora::HasGLExtension("GL_ARB_vertex_array_object"));
    EXPECT_FALSE(Wavora::HasGLExtension("GL_ARB_multisample"));
}

// --- compatibility profile: the classic extension string ----------------------------------------

class GLFunctionsCompatibility : public WavoraTest::GLCompatibilityTest {
protected:
    int RequestedWidth() const override { return 32; }
    int RequestedHeight() const override { return 32; }
    void SetUp() override
    {
        GLCompatibilityTest::SetUp();
        if (IsSkipped()) return;
        Wavora::ResetGLFunctions();
        Wavora::LoadGLFunctions();
    }
};

TEST_F(GLFunctionsCompatibility, LoadFillsEveryPointer)
{
    EXPECT_EQ(Entries().size(), static_cast<std::size_t>(Wavora::kGLFunctionCount));
    EXPECT_EQ(Unresolved(), "");
}

TEST_F(GLFunctionsCompatibility, FindsWholeNamesInTheExtensionString)
{
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    ASSERT_NE(list, nullptr) << "a compatibility context has the classic string";
    ASSERT_TRUE(Wavora::ExtensionStringContains(list, "GL_ARB_multisample"));
    ASSERT_TRUE(Wavora::ExtensionStringContains(list, "GL_ARB_multitexture"));

    EXPECT_TRUE(Wavora::HasGLExtension("GL_ARB_multisample"));
    EXPECT_TRUE(Wavora::HasGLExtension("GL_ARB_multitexture"));
    EXPECT_TRUE(Wavora::HasGLExtension("GL_ARB_shader_objects"));
    EXPECT_FALSE(Wavora::HasGLExtension("GL_ARB_multi"));
    EXPECT_FALSE(Wavora::HasGLExtension("GL_ARB_multisampl"));
    EXPECT_FALSE(Wavora::HasGLExtension("GL_WAVORA_no_such_extension"));
    EXPECT_FALSE(Wavora::HasGLExtension(""));
    EXPECT_FALSE(Wavora::HasGLExtension(nullptr));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLFunctionsCompatibility, EveryListedExtensionIsFoundAndItsPrefixesAreNot)
{
    const std::vector<std::string> names =
        SplitWords(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
    ASSERT_GT(names.size(), 50u);
    const std::set<std::string> known(names.begin(), names.end());
    for (const std::string& name : names) {
        EXPECT_TRUE(Wavora::HasGLExtension(name.c_str())) << name;
        const std::string prefix = name.substr(0, name.size() - 1);
        if (!known.count(prefix)) {
            EXPECT_FALSE(Wavora::HasGLExtension(prefix.c_str())) << prefix;
        }
    }
}

TEST_F(GLFunctionsCompatibility, WithoutGetStringiTheClassicStringStillAnswers)
{
    Wavora::ResetGLFunctions();
    EXPECT_TRUE(Wavora::HasGLExtension("GL_ARB_multisample"));
    EXPECT_FALSE(Wavora::HasGLExtension("GL_ARB_multi"));
}

// --- core profile: the indexed extension list -----------------------------------------------------

class GLFunctionsCore : public WavoraTest::GLCoreTest {
protected:
    int RequestedWidth() const override { return 32; }
    int RequestedHeight() const override { return 32; }
    void SetUp() override
    {
        GLCoreTest::SetUp();
        if (IsSkipped()) return;
        Wavora::ResetGLFunctions();
        Wavora::LoadGLFunctions();
    }
};

TEST_F(GLFunctionsCore, LoadFillsEveryPointer)
{
    EXPECT_EQ(Unresolved(), "");
}

TEST_F(GLFunctionsCore, UsesTheIndexedListAndLeavesNoErrorBehind)
{
    // The premise: in a core profile the classic string is gone and asking for it is an error.
    while (glGetError() != GL_NO_ERROR) {
    }
    EXPECT_EQ(glGetString(GL_EXTENSIONS), nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));

    EXPECT_TRUE(Wavora::HasGLExtension("GL_ARB_vertex_array_object"));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_FALSE(Wavora::HasGLExtension("GL_ARB_vertex_array"));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_FALSE(Wavora::HasGLExtension("GL_WAVORA_no_such_extension"));
    EXPECT_FALSE(Wavora::HasGLExtension(""));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // An error already pending does not change the answer, and is gone afterwards.
    glEnable(0x7FFF);
    EXPECT_TRUE(Wavora::HasGLExtension("GL_ARB_vertex_array_object"));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLFunctionsCore, EveryIndexedExtensionIsFoundAndItsPrefixesAreNot)
{
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    ASSERT_GT(count, 50);
    std::set<std::string> known;
    for (GLint i = 0; i < count; ++i)
        known.insert(reinterpret_cast<const char*>(Wavora::glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i))));
    for (const std::string& name : known) {
        EXPECT_TRUE(Wavora::HasGLExtension(name.c_str())) << name;
        const std::string prefix = name.substr(0, name.size() - 1);
        if (!known.count(prefix)) {
            EXPECT_FALSE(Wavora::HasGLExtension(prefix.c_str())) << prefix;
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLFunctionsCore, WithoutGetStringiACoreProfileReportsNothing)
{
    // The classic string is all that is left, and a core profile has none: resolve first.
    Wavora::ResetGLFunctions();
    EXPECT_FALSE(Wavora::HasGLExtension("GL_ARB_vertex_array_object"));
    while (glGetError() != GL_NO_ERROR) {
    }
}

// --- the resolved pointers really drive the context ------------------------------------------------

namespace Wavora {
namespace {

// Written the way the library's renderer code is: inside namespace Wavora with the plain GL names,
// which must resolve to the library's pointers (glActiveTexture included, which <GL/gl.h> also
// declares globally).
GLuint Compile(GLenum type, const char* source)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {0};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        ADD_FAILURE() << "shader did not compile: " << log;
    }
    return shader;
}

// Draws a triangle covering the left half of the viewport in a uniform colour with a core-profile
// program, vertex array and buffer made through the library's pointers.
void DrawLeftHalf(float r, float g, float b)
{
    const char* vertexSource =
        "#version 150\n"
        "in vec2 position;\n"
        "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
    const char* fragmentSource =
        "#version 150\n"
        "uniform vec4 colour;\n"
        "out vec4 fragColour;\n"
        "void main() { fragColour = colour; }\n";
    GLuint vertexShader = Compile(GL_VERTEX_SHADER, vertexSource);
    GLuint fragmentShader = Compile(GL_FRAGMENT_SHADER, fragmentSource);
    GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_TRUE(linked);
    glUseProgram(program);
    glUniform4f(glGetUniformLocation(program, "colour"), r, g, b, 1.0f);
    glActiveTexture(GL_TEXTURE0);

    // Left half of clip space: x from -1 to 0, as two triangles.
    const float vertices[] = {-1, -1, 0, -1, 0, 1, -1, -1, 0, 1, -1, 1};
    GLuint vertexArray = 0;
    GLuint buffer = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STATIC_DRAW);
    const GLint position = glGetAttribLocation(program, "position");
    ASSERT_GE(position, 0);
    glVertexAttribPointer(static_cast<GLuint>(position), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(static_cast<GLuint>(position));
    glDrawArrays(GL_TRIANGLES, 0, 6);

    glDisableVertexAttribArray(static_cast<GLuint>(position));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray);
    glUseProgram(0);
    glDetachShader(program, vertexShader);
    glDetachShader(program, fragmentShader);
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    glDeleteProgram(program);
}

} // namespace
} // namespace Wavora

TEST_F(GLFunctionsCore, ResolvedEntryPointsDrawIntoTheFramebuffer)
{
    gl->Clear(0.0f, 0.0f, 1.0f, 1.0f);
    Wavora::DrawLeftHalf(1.0f, 0.5f, 0.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const std::array<unsigned char, 4> left = gl->ReadPixel(gl->Width() / 4, gl->Height() / 2);
    const std::array<unsigned char, 4> right = gl->ReadPixel(3 * gl->Width() / 4, gl->Height() / 2);
    EXPECT_EQ(left[0], 255);
    EXPECT_NEAR(left[1], 128, 1);
    EXPECT_EQ(left[2], 0);
    EXPECT_EQ(right[0], 0);
    EXPECT_EQ(right[1], 0);
    EXPECT_EQ(right[2], 255);
    gl->SaveImage("GLFunctionsTest-left-half.png");
}
