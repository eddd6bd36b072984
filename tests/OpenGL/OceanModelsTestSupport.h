// Shared helpers of the OpenGL water-model, lighting and wake tests: a resources folder with its
// own "Wavora.config" and copies of the generated textures, an Environment for an OpenGL renderer
// on the current test context, small GLSL programs built from test sources, and uniform read-back.
#ifndef WAVORA_TEST_OCEAN_MODELS_TEST_SUPPORT_H
#define WAVORA_TEST_OCEAN_MODELS_TEST_SUPPORT_H

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <cmath>

#include "Environment.h"
#include "GLTestContext.h"
#include "Matrix4.h"
#include "ResourceLoader.h"
#include "TempDir.h"
#include "TestScene.h"
#include "Vector3.h"
#include "WavoraTypes.h"
#include "WindFetch.h"

namespace OceanModelsTest {

using WavoraTest::ReadFile;

// The generated textures every OpenGL component loads.
inline const std::vector<std::string>& TextureNames()
{
    static const std::vector<std::string> names = {"foam.tga", "perlin.tga", "wash-half.tga",
                                                   "spray.tga",
                                                   "wake-interference-normal-height.tga"};
    return names;
}

inline bool IsCore(Wavora::Renderer renderer) { return WavoraTest::IsCoreRenderer(renderer); }
using WavoraTest::ProfileFor;

// The shared test scene for an OpenGL renderer: the staged textures (and the named staged
// resources) copied, the CPU FFT forced, a wind towards the north. A GL context must be current.
class Scene : public WavoraTest::TestScene {
public:
    struct Options {
        Wavora::Renderer renderer = Wavora::OPENGL_2;
        Wavora::CoordinateSystem coordinates = Wavora::FLAT_Z_UP;
        double worldUnits = 1.0;
        std::string config;
        bool copyTextures = true;
        double windSpeed = 10.0; // m/s, blowing towards the north
        // Staged resources copied besides the textures (shader files, for instance).
        std::vector<std::string> copies;
    };

    explicit Scene(const Options& options) : WavoraTest::TestScene(SceneOptions(options)) {}

    // Copies a file of the staged resources folder into the scene's folder.
    void Copy(const std::string& name) { CopyStaged(name); }

private:
    static WavoraTest::TestScene::Options SceneOptions(const Options& options)
    {
        WavoraTest::TestScene::Options scene;
        scene.renderer = options.renderer;
        scene.coordinates = options.coordinates;
        scene.worldUnits = options.worldUnits;
        scene.config = "enable-debug-messages = true\nfft-force-cpu = yes\n" + options.config;
        if (options.copyTextures) scene.stagedCopies = TextureNames();
        scene.stagedCopies.insert(scene.stagedCopies.end(), options.copies.begin(),
                                  options.copies.end());
        scene.windSpeed = options.windSpeed;
        return scene;
    }
};

// The first line(s) of every test shader for the renderer.
inline std::string VersionHeader(Wavora::Renderer renderer)
{
    return IsCore(renderer) ? "#version 150\n#define OPENGL32\n" : "#version 120\n";
}

// Lines shared by the test shaders: IN/OUT qualifiers and a colour output for both dialects.
inline std::string DialectLines()
{
    return "#ifdef OPENGL32\n"
           "#define ATTRIBUTE in\n#define VARYING_OUT out\n#define VARYING_IN in\n"
           "out vec4 fragColor;\n#define FRAG_COLOR fragColor\n"
           "#define TEXTURE2D texture\n#define TEXTURECUBE texture\n"
           "#else\n"
           "#define ATTRIBUTE attribute\n#define VARYING_OUT varying\n#define VARYING_IN varying\n"
           "#define FRAG_COLOR gl_FragColor\n"
           "#define TEXTURE2D texture2D\n#define TEXTURECUBE textureCube\n"
           "#endif\n";
}

inline GLuint CompileShader(GLenum kind, const std::string& source, std::string* log)
{
    GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buffer[4096] = {0};
        glGetShaderInfoLog(shader, sizeof(buffer) - 1, nullptr, buffer);
        if (log) *log += buffer;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Links a program from a vertex and a fragment source, each prefixed with the version header,
// `defines` and the dialect lines ("vertex" is bound to attribute 0). 0 on failure, with the
// compiler or linker log appended to *log.
inline GLuint BuildProgram(Wavora::Renderer renderer, const std::string& defines,
                           const std::string& vertexSource, const std::string& fragmentSource,
                           std::string* log = nullptr)
{
    const std::string prefix = VersionHeader(renderer) + defines + DialectLines();
    GLuint vs = CompileShader(GL_VERTEX_SHADER, prefix + vertexSource, log);
    GLuint fs = CompileShader(GL_FRAGMENT_SHADER, prefix + fragmentSource, log);
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glBindAttribLocation(program, 0, "vertex");
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buffer[4096] = {0};
        glGetProgramInfoLog(program, sizeof(buffer) - 1, nullptr, buffer);
        if (log) *log += buffer;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// The plain fragment shader of the test programs.
inline std::string WhiteFragmentShader()
{
    return "void main() { FRAG_COLOR = vec4(1.0); }\n";
}

// Uniform read-back by name (GL_INVALID_VALUE and an empty result for a missing name).
inline std::vector<float> UniformFloats(GLuint program, const char* name, int count)
{
    std::vector<float> values(static_cast<std::size_t>(count), -12345.0f);
    const GLint location = glGetUniformLocation(program, name);
    if (location < 0) return std::vector<float>();
    glGetUniformfv(program, location, values.data());
    return values;
}

inline float UniformFloat(GLuint program, const char* name)
{
    const std::vector<float> v = UniformFloats(program, name, 1);
    return v.empty() ? -12345.0f : v[0];
}

inline int UniformInt(GLuint program, const char* name)
{
    const GLint location = glGetUniformLocation(program, name);
    if (location < 0) return -12345;
    GLint value = -12345;
    glGetUniformiv(program, location, &value);
    return value;
}

inline std::vector<GLenum> DrainGLErrors()
{
    std::vector<GLenum> errors;
    for (GLenum e = glGetError(); e != GL_NO_ERROR && errors.size() < 16; e = glGetError()) {
        errors.push_back(e);
    }
    return errors;
}

inline void* HandleOf(GLuint program)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(program));
}

// The texture bound to the 2-D (or cube-map) target of a unit; the active unit is restored.
inline GLuint BoundTexture(int unit, GLenum bindingQuery = GL_TEXTURE_BINDING_2D)
{
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    GLint bound = 0;
    glGetIntegerv(bindingQuery, &bound);
    glActiveTexture(static_cast<GLenum>(active));
    return static_cast<GLuint>(bound);
}

// World-to-view matrix of an eye at 'eye' looking along 'forward' with 'upHint' up, in the
// library's row-vector layout (p_view = p x V).
inline Wavora::Matrix4 LookAt(const Wavora::Vector3& eye, const Wavora::Vector3& forward,
                              const Wavora::Vector3& upHint)
{
    Wavora::Vector3 f = forward;
    f.Normalize();
    Wavora::Vector3 r = f.Cross(upHint);
    r.Normalize();
    const Wavora::Vector3 u = r.Cross(f);
    return Wavora::Matrix4(r.x, u.x, -f.x, 0.0, r.y, u.y, -f.y, 0.0, r.z, u.z, -f.z, 0.0,
                           -r.Dot(eye), -u.Dot(eye), f.Dot(eye), 1.0);
}

// OpenGL perspective projection (depth -1..1) in row-vector layout.
inline Wavora::Matrix4 Perspective(double fovyRadians, double aspect, double zNear, double zFar)
{
    const double t = 1.0 / std::tan(fovyRadians / 2.0);
    return Wavora::Matrix4(t / aspect, 0, 0, 0, 0, t, 0, 0, 0, 0, (zFar + zNear) / (zNear - zFar),
                           -1.0, 0, 0, 2.0 * zFar * zNear / (zNear - zFar), 0);
}

} // namespace OceanModelsTest

#endif
