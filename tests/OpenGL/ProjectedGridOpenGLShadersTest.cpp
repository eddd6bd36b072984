// The ocean's GLSL sources in the resources folder: every one compiles under both generated headers
// (GLSL 120 and GLSL 150) with every feature macro on and off, links into the programs the grid
// builds, and keeps the uniforms the renderer fills active.
#include "ProjectedGridOpenGLTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

using GridTest::ReadFile;
using WavoraTest::GLTestContext;

namespace {

std::string Resource(const std::string& name)
{
    return ReadFile(std::string(WAVORA_RESOURCES_DIR) + name);
}

struct Compiled {
    GLuint shader = 0;
    std::string log;
};

// Compiles a resource with the header strings the grid generates.
Compiled CompileWithHeader(GLenum kind, const std::string& name,
                           const std::vector<std::string>& header)
{
    Compiled out;
    const std::string text = Resource(name);
    std::vector<const char*> strings;
    for (const std::string& line : header) strings.push_back(line.c_str());
    strings.push_back(text.c_str());
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, static_cast<GLsizei>(strings.size()), strings.data(), nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length > 1) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
        glGetShaderInfoLog(shader, length, nullptr, buffer.data());
        out.log = buffer.data();
    }
    if (!ok) {
        glDeleteShader(shader);
        return out;
    }
    out.shader = shader;
    return out;
}

struct Linked {
    GLuint program = 0;
    std::string log;
};

Linked Link(const std::vector<GLuint>& shaders)
{
    Linked out;
    GLuint program = glCreateProgram();
    for (GLuint shader : shaders) glAttachShader(program, shader);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length > 1) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
        glGetProgramInfoLog(program, length, nullptr, buffer.data());
        out.log = buffer.data();
    }
    if (!ok) {
        glDeleteProgram(program);
        return out;
    }
    out.program = program;
    return out;
}

std::set<std::string> ActiveUniforms(GLuint program)
{
    std::set<std::string> names;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[256] = {0};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), sizeof(name) - 1, nullptr, &size, &type,
                           name);
        names.insert(name);
    }
    return names;
}

// One program of the grid: its vertex and fragment files.
struct ProgramFiles {
    const char* vertex;
    const char* fragment;
    bool curved;
    bool fft;
    bool patch;
};

const ProgramFiles kPrograms[] = {
    {"projgrid-flat-fft.glsl", "ocean-frag-flat-fft.glsl", false, true, false},
    {"projgrid-ellipsoid-fft.glsl", "ocean-frag-ellipsoid-fft.glsl", true, true, false},
    {"projgrid-flat-fft-patch.glsl", "ocean-frag-flat-fft-patch.glsl", false, true, true},
    {"projgrid-ellipsoid-fft-patch.glsl", "ocean-frag-ellipsoid-fft-patch.glsl", true, true, true},
    {"projgrid-flat-gerstner.glsl", "ocean-frag-gerstner.glsl", false, false, false},
    {"projgrid-ellipsoid-gerstner.glsl", "ocean-frag-gerstner.glsl", true, false, false},
};

// The uniforms each program must keep active: the grid's own, the lighting model's, the water
// model's and the wake manager's (with the macros that enable them).
std::vector<std::string> RequiredUniforms(const ProgramFiles& files, bool breaking, bool kelvin,
                                          int maxWakes)
{
    std::vector<std::string> names = {
        "plane", "basis", "invBasis", "cameraPos", "fogColor", "fogDensity", "fogDensityBelow",
        "cubeMapMatrix", "planarReflectionMapMatrix", "floorPlanePoint", "floorPlaneNormal",
        "planarHeight", "hasHeightMap", "heightMap", "heightMapMatrix", "seaLevel",
        "planarReflectionBlend", "modelview", "projection", "depthOffset", "antiAliasing",
        // lighting
        "L", "lightColor", "ambientColor", "refractColor", "cubeMap", "planarReflectionMap",
        "shininess", "foamTex", "foamScale", "noiseTex", "hasEnvMap", "hasPlanarReflectionMap",
        "planarReflectionDisplacementScale", "foamBlend",
        // wakes
        "doWakes"};
    if (files.patch) {
        names.push_back("modelMatrix");
    } else {
        names.insert(names.end(), {"invModelviewProj", "gridScale", "gridSize"});
    }
    if (files.curved) {
        names.insert(names.end(), {"radii", "oneOverRadii", "northPole", "north", "east",
                                   "referenceLocation", "planarAdjust"});
    }
    if (breaking) {
        names.insert(names.end(), {"kexp", "breakerWavelength", "breakerWavelengthVariance",
                                   "breakerDirection", "breakerAmplitude", "breakerPhaseConstant",
                                   "surgeDepth", "steepnessVariance"});
    }
    if (files.fft) {
        names.insert(names.end(), {"displacementMap", "slopeFoamMap", "textureSize",
                                   "noiseAmplitude", "invNoiseDistance", "invDampingDistance",
                                   "textureLODBias", "time", "fftGridSize", "foamJacobian",
                                   "foamDeviation", "foamDirection"});
    } else {
        names.insert(names.end(), {"numWaves", "time"});
        for (int i = 0; i < 4; ++i) {
            for (const char* member : {"frequency", "phaseSpeed", "amplitude", "steepness",
                                       "direction"}) {
                names.push_back("waves[" + std::to_string(i) + "]." + member);
            }
        }
    }
    if (maxWakes > 0) {
        // The propeller wash texture and its fade length serve the wash array.
        names.insert(names.end(), {"washTex", "washLength"});
        for (int i : {0, maxWakes - 1}) {
            const std::string c = "circularWaves[" + std::to_string(i) + "].";
            for (const char* member : {"amplitude", "radius", "k", "halfWavelength", "position"}) {
                names.push_back(c + member);
            }
            const std::string w = "washes[" + std::to_string(i) + "].";
            for (const char* member : {"deltaPos", "washWidth", "propPosition", "distFromSource",
                                       "washLength"}) {
                names.push_back(w + member);
            }
            if (kelvin) {
                const std::string k = "wakes[" + std::to_string(i) + "].";
                for (const char* member : {"amplitude", "position", "shipPosition"}) {
                    names.push_back(k + member);
                }
            }
        }
        if (kelvin) names.push_back("displacementTexture");
    }
    return names;
}

// glGetActiveUniform reports array elements as "name[0]..." only for the first element of an
// array of basic types, and struct members one by one; GetUniformLocation answers for every
// element, which is what the renderer uses.
bool IsActive(GLuint program, const std::set<std::string>& active, const std::string& name)
{
    if (active.count(name) || active.count(name + "[0]")) return true;
    return glGetUniformLocation(program, name.c_str()) != -1;
}

// Warnings worth failing for; the compilers' notes about unused values are not among them.
bool HasWarning(const std::string& log)
{
    std::string lower = log;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("warning") != std::string::npos;
}

// Whether some line is a "#version" directive (spaces allowed around the '#').
bool HasVersionDirective(const std::string& text)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line[at] != '#') continue;
        at = line.find_first_not_of(" \t", at + 1);
        if (at != std::string::npos && line.compare(at, 7, "version") == 0) return true;
    }
    return false;
}

// Whether the text defines main(): "void", blanks, "main".
bool DefinesMain(const std::string& text)
{
    for (std::size_t at = text.find("void"); at != std::string::npos; at = text.find("void", at + 4)) {
        std::size_t next = text.find_first_not_of(" \t\n", at + 4);
        if (next != at + 4 && next != std::string::npos && text.compare(next, 4, "main") == 0) {
            return true;
        }
    }
    return false;
}

struct HeaderCase {
    const char* label;
    bool propellerWash;
    bool kelvin;
    bool breaking;
    bool hdr;
    int maxWakes;
};

const HeaderCase kHeaderCases[] = {
    {"every feature", true, true, true, true, 25},
    {"no feature", false, false, false, false, 25},
    {"ten wakes, Kelvin only", false, true, false, false, 10},
    {"no wake arrays", true, true, true, false, 0},
};

class OceanShaders : public ::testing::TestWithParam<Wavora::Renderer> {
protected:
    void SetUp() override
    {
        gl = GLTestContext::Acquire(GridTest::ProfileFor(GetParam()), 64, 64);
        if (!gl) GTEST_SKIP() << GLTestContext::UnavailableReason();
    }
    GLTestContext* gl = nullptr;
};

} // namespace

// Every file compiles under every header, without warnings, and each program of the grid links
// with the user-functions shader and keeps the uniforms of every component active.
TEST_P(OceanShaders, CompileAndLinkUnderEveryHeaderWithTheUniformsActive)
{
    const Wavora::Renderer renderer = GetParam();
    for (const HeaderCase& c : kHeaderCases) {
        SCOPED_TRACE(c.label);
        const std::vector<std::string> header = Wavora::ProjectedGridOpenGL::BuildShaderHeader(
            renderer, c.propellerWash, c.kelvin, c.breaking, c.hdr, 32, c.maxWakes, c.maxWakes,
            c.maxWakes);
        std::map<std::string, GLuint> shaders;
        for (const std::string& name : GridTest::OceanShaderFiles()) {
            const bool vertex = name.rfind("projgrid-", 0) == 0;
            Compiled compiled =
                CompileWithHeader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, name, header);
            EXPECT_NE(compiled.shader, 0u) << name << ":\n" << compiled.log;
            EXPECT_FALSE(HasWarning(compiled.log)) << name << ":\n" << compiled.log;
            shaders[name] = compiled.shader;
        }
        for (const ProgramFiles& files : kPrograms) {
            SCOPED_TRACE(files.vertex);
            if (!shaders[files.vertex] || !shaders[files.fragment]) continue;
            Linked linked = Link({shaders[files.vertex], shaders[files.fragment],
                                  shaders["user-functions.glsl"]});
            ASSERT_NE(linked.program, 0u) << linked.log;
            EXPECT_FALSE(HasWarning(linked.log)) << linked.log;
            const std::set<std::string> active = ActiveUniforms(linked.program);
            for (const std::string& name :
                 RequiredUniforms(files, c.breaking, c.kelvin, c.maxWakes)) {
                EXPECT_TRUE(IsActive(linked.program, active, name)) << name;
            }
            if (GridTest::IsCore(renderer)) {
                EXPECT_NE(glGetAttribLocation(linked.program, "vertex"), -1);
            }
            glDeleteProgram(linked.program);
        }
        for (const auto& entry : shaders) {
            if (entry.second) glDeleteShader(entry.second);
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The wake arrays are as long as the macros say (the wake manager fills them to that length).
TEST_P(OceanShaders, WakeArraysFollowTheirMacros)
{
    const std::vector<std::string> header = Wavora::ProjectedGridOpenGL::BuildShaderHeader(
        GetParam(), true, true, false, false, 32, 7, 9, 11);
    Compiled vs = CompileWithHeader(GL_VERTEX_SHADER, "projgrid-flat-fft.glsl", header);
    Compiled fs = CompileWithHeader(GL_FRAGMENT_SHADER, "ocean-frag-flat-fft.glsl", header);
    Compiled user = CompileWithHeader(GL_FRAGMENT_SHADER, "user-functions.glsl", header);
    ASSERT_TRUE(vs.shader && fs.shader && user.shader) << vs.log << fs.log << user.log;
    Linked linked = Link({vs.shader, fs.shader, user.shader});
    ASSERT_NE(linked.program, 0u) << linked.log;
    EXPECT_NE(glGetUniformLocation(linked.program, "wakes[6].shipPosition"), -1);
    EXPECT_EQ(glGetUniformLocation(linked.program, "wakes[7].shipPosition"), -1);
    EXPECT_NE(glGetUniformLocation(linked.program, "circularWaves[8].radius"), -1);
    EXPECT_EQ(glGetUniformLocation(linked.program, "circularWaves[9].radius"), -1);
    EXPECT_NE(glGetUniformLocation(linked.program, "washes[10].deltaPos"), -1);
    EXPECT_EQ(glGetUniformLocation(linked.program, "washes[11].deltaPos"), -1);
    glDeleteProgram(linked.program);
    glDeleteShader(vs.shader);
    glDeleteShader(fs.shader);
    glDeleteShader(user.shader);
}

// The user-functions file also links into programs built with only the version line (the
// particle programs) and holds no main().
TEST_P(OceanShaders, UserFunctionsNeedNoMacroAndHaveNoMain)
{
    const std::string version = GridTest::IsCore(GetParam()) ? "#version 150\n#define OPENGL32\n"
                                                             : "#version 120\n";
    Compiled user = CompileWithHeader(GL_FRAGMENT_SHADER, "user-functions.glsl", {version});
    ASSERT_NE(user.shader, 0u) << user.log;
    EXPECT_FALSE(DefinesMain(Resource("user-functions.glsl")));
    glDeleteShader(user.shader);
    // The version line is the library's to give: no file has a #version directive.
    for (const std::string& name : GridTest::OceanShaderFiles()) {
        EXPECT_FALSE(HasVersionDirective(Resource(name))) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Renderers, OceanShaders,
                         ::testing::Values(Wavora::OPENGL_2, Wavora::OPENGL_CORE_B),
                         [](const ::testing::TestParamInfo<Wavora::Renderer>& param) {
                             return param.param == Wavora::OPENGL_2 ? std::string("Compatibility")
                                                                    : std::string("Core");
                         });
