// Shared pieces of the OpenGL projected-grid tests: a resources folder with the ocean shaders and
// a configuration of the test's own, an Environment for an OpenGL renderer on the current test
// context, and stand-ins for the water model, the lighting model and the wake manager that fill
// the grid's programs with known values through plain GL calls (so the grid is tested on its own).
#ifndef WAVORA_TEST_PROJECTED_GRID_OPENGL_TEST_SUPPORT_H
#define WAVORA_TEST_PROJECTED_GRID_OPENGL_TEST_SUPPORT_H

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Environment.h"
#include "GLTestContext.h"
#include "Matrix4.h"
#include "OceanLightingModel.h"
#include "ProjectedGridOpenGL.h"
#include "ResourceLoader.h"
#include "TGALoader.h"
#include "TempDir.h"
#include "TestScene.h"
#include "WakeManager.h"
#include "WaterModel.h"
#include "WindFetch.h"

namespace GridTest {

using WavoraTest::ReadFile;

// The ocean shader files of the OpenGL renderer.
inline const std::vector<std::string>& OceanShaderFiles()
{
    static const std::vector<std::string> names = {
        "projgrid-flat-fft.glsl",           "projgrid-ellipsoid-fft.glsl",
        "projgrid-flat-fft-patch.glsl",     "projgrid-ellipsoid-fft-patch.glsl",
        "projgrid-flat-gerstner.glsl",      "projgrid-ellipsoid-gerstner.glsl",
        "ocean-frag-flat-fft.glsl",         "ocean-frag-ellipsoid-fft.glsl",
        "ocean-frag-flat-fft-patch.glsl",   "ocean-frag-ellipsoid-fft-patch.glsl",
        "ocean-frag-gerstner.glsl",         "user-functions.glsl"};
    return names;
}

inline bool IsCore(Wavora::Renderer renderer) { return WavoraTest::IsCoreRenderer(renderer); }
using WavoraTest::ProfileFor;

// The shared test scene with the staged ocean shaders and textures (then the test's own files) for
// an OpenGL renderer, with a wind towards the north. A GL context must be current.
class Scene : public WavoraTest::TestScene {
public:
    struct Options {
        Wavora::Renderer renderer = Wavora::OPENGL_2;
        Wavora::CoordinateSystem coordinates = Wavora::FLAT_Z_UP;
        std::string config;
        bool hdr = false;
        double windSpeed = 10.0;
        // Files written into the folder after the staged ones (name, contents): replacements.
        std::vector<std::pair<std::string, std::string> > files;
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
        scene.hdr = options.hdr;
        scene.config = "enable-debug-messages = true\n" + options.config;
        scene.stagedCopies = OceanShaderFiles();
        for (const char* name : {"foam.tga", "perlin.tga", "wash-half.tga"}) {
            scene.stagedCopies.push_back(name);
        }
        scene.files = options.files;
        scene.windSpeed = options.windSpeed;
        return scene;
    }
};

// ---------------------------------------------------------------------------------------------
// Matrices (row-vector convention, as the library's).

// A camera at eye looking along the yaw/pitch direction of a y-up or z-up world, as the
// world-to-view matrix the host passes.
inline Wavora::Matrix4 LookAt(const Wavora::Vector3& eye, const Wavora::Vector3& target,
                              const Wavora::Vector3& worldUp)
{
    Wavora::Vector3 f = target - eye;
    f.Normalize();
    Wavora::Vector3 s = f.Cross(worldUp);
    s.Normalize();
    Wavora::Vector3 u = s.Cross(f);
    // Columns of the rotation part are the view axes (x = s, y = u, z = -f).
    return Wavora::Matrix4(s.x, u.x, -f.x, 0.0, s.y, u.y, -f.y, 0.0, s.z, u.z, -f.z, 0.0,
                           -s.Dot(eye), -u.Dot(eye), f.Dot(eye), 1.0);
}

// OpenGL's perspective projection (fovy in degrees) in the row-vector layout.
inline Wavora::Matrix4 Perspective(double fovyDegrees, double aspect, double zNear, double zFar)
{
    const double f = 1.0 / std::tan(fovyDegrees * 3.14159265358979323846 / 360.0);
    return Wavora::Matrix4(f / aspect, 0.0, 0.0, 0.0, 0.0, f, 0.0, 0.0, 0.0, 0.0,
                           (zFar + zNear) / (zNear - zFar), -1.0, 0.0, 0.0,
                           2.0 * zFar * zNear / (zNear - zFar), 0.0);
}

inline void SetView(Wavora::Environment* env, const Wavora::Matrix4& view,
                    const Wavora::Matrix4& projection)
{
    env->SetCameraMatrix(view.m);
    env->SetProjectionMatrix(projection.m);
}

// ---------------------------------------------------------------------------------------------
// Uniform read-back.

inline std::vector<float> UniformFloats(GLuint program, const char* name, int count)
{
    const GLint location = glGetUniformLocation(program, name);
    if (location < 0) return std::vector<float>();
    // glGetUniformfv writes the whole uniform (up to a 4 x 4 matrix), whatever count asks for.
    std::vector<float> values(16, -12345.0f);
    glGetUniformfv(program, location, values.data());
    values.resize(static_cast<std::size_t>(count));
    return values;
}

inline int UniformInt(GLuint program, const char* name)
{
    const GLint location = glGetUniformLocation(program, name);
    if (location < 0) return -12345;
    GLint value = -12345;
    glGetUniformiv(program, location, &value);
    return value;
}

inline GLuint ProgramOf(Wavora::ShaderHandle handle)
{
    return static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(handle));
}

inline void SetInt(GLuint program, const char* name, int value)
{
    const GLint location = glGetUniformLocation(program, name);
    if (location >= 0) glUniform1i(location, value);
}
inline void SetFloat(GLuint program, const char* name, float value)
{
    const GLint location = glGetUniformLocation(program, name);
    if (location >= 0) glUniform1f(location, value);
}
inline void SetVec2(GLuint program, const char* name, float x, float y)
{
    const GLint location = glGetUniformLocation(program, name);
    if (location >= 0) glUniform2f(location, x, y);
}
inline void SetVec3(GLuint program, const char* name, float x, float y, float z)
{
    const GLint location = glGetUniformLocation(program, name);
    if (location >= 0) glUniform3f(location, x, y, z);
}

// ---------------------------------------------------------------------------------------------
// Stand-ins for the components the grid drives.

// A sea of a few dozen periodic wave trains over one square patch: its displacement (choppy x,
// y and height) and exact slopes, as float textures on units 2 and 3 (FFT), or a Gerstner wave
// table. PrepShaders uploads into the program the grid handed over, and counts its calls.
class FieldWaterModel : public Wavora::WaterModel {
public:
    FieldWaterModel(Wavora::Environment* env, Wavora::ShaderHandle grid, Wavora::ShaderHandle patch,
                    bool gerstner, float patchSize = 256.0f, int texels = 128)
        : WaterModel(env), gridProgram(ProgramOf(grid)), patchProgram(ProgramOf(patch)),
          gerstner(gerstner), size(patchSize)
    {
        shader = grid;
        patchShader = patch;
        if (!gerstner) BuildTextures(texels);
    }
    ~FieldWaterModel() override
    {
        if (displacement) glDeleteTextures(1, &displacement);
        if (slope) glDeleteTextures(1, &slope);
    }
    bool PrepShaders(double time) override
    {
        ++calls;
        return Upload(gridProgram, time);
    }
    bool PrepPatchShaders(double time) override
    {
        ++patchCalls;
        return Upload(patchProgram, time);
    }
    float GetHeight(const Wavora::Vector3&, Wavora::ProjectedGrid*, Wavora::Vector3& normal,
                    bool) override
    {
        normal = Wavora::Vector3(0.0, 0.0, 1.0);
        return 0.0f;
    }

    bool Upload(GLuint program, double time)
    {
        if (!program) return false;
        glUseProgram(program);
        if (gerstner) {
            // Four waves around the wind, as the Gerstner model builds them.
            const float lengths[4] = {60.0f, 37.0f, 91.0f, 23.0f};
            const float angles[4] = {0.1f, -0.35f, 0.25f, 0.6f};
            for (int i = 0; i < 4; ++i) {
                const float k = 6.2831853f / lengths[i];
                const float a = lengths[i] * 0.012f;
                std::string base = "waves[" + std::to_string(i) + "].";
                SetFloat(program, (base + "frequency").c_str(), k);
                SetFloat(program, (base + "phaseSpeed").c_str(), std::sqrt(9.8f * k));
                SetFloat(program, (base + "amplitude").c_str(), a);
                SetFloat(program, (base + "steepness").c_str(), 0.7f / (k * a * 4.0f));
                SetVec2(program, (base + "direction").c_str(), std::sin(angles[i]),
                        std::cos(angles[i]));
            }
            SetInt(program, "numWaves", 4);
            SetFloat(program, "time", static_cast<float>(time));
            return glGetError() == GL_NO_ERROR;
        }
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, displacement);
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, slope);
        SetInt(program, "displacementMap", 2);
        SetInt(program, "slopeFoamMap", 3);
        SetVec2(program, "textureSize", size, size);
        SetFloat(program, "noiseAmplitude", 0.05f);
        SetFloat(program, "invNoiseDistance", 1.0f / 500.0f);
        SetFloat(program, "invDampingDistance", 1.0f / 300.0f);
        SetFloat(program, "textureLODBias", 0.8f);
        SetFloat(program, "time", static_cast<float>(time));
        return glGetError() == GL_NO_ERROR;
    }

    GLuint gridProgram;
    GLuint patchProgram;
    bool gerstner;
    float size;
    GLuint displacement = 0;
    GLuint slope = 0;
    int calls = 0;
    int patchCalls = 0;

private:
    void BuildTextures(int n)
    {
        // Wave trains with whole numbers of cycles across the patch, so the field tiles; longer
        // waves are taller (a rough wind-sea spectrum), directions spread around +y.
        struct Train {
            float kx, ky, amplitude, phase;
        };
        std::vector<Train> trains;
        unsigned int state = 1234u;
        auto next = [&state]() {
            state = state * 214013u + 2531011u;
            return static_cast<float>((state >> 16) & 0x7FFF) / 32767.0f;
        };
        for (int i = 0; i < 220; ++i) {
            const float u = next();
            const float cycles = 1.0f + 70.0f * u * u;
            const float angle = (next() + next() - 1.0f) * 1.3f;
            const int cx = static_cast<int>(std::lround(cycles * std::sin(angle)));
            const int cy = static_cast<int>(std::lround(cycles * std::cos(angle)));
            if (cx == 0 && cy == 0) continue;
            const float kx = 6.2831853f * static_cast<float>(cx) / size;
            const float ky = 6.2831853f * static_cast<float>(cy) / size;
            const float k = std::sqrt(kx * kx + ky * ky);
            const float ratio = (6.2831853f / 50.0f) / k;
            const float amplitude = std::min(0.22f * std::pow(ratio, 1.4f), 0.45f);
            trains.push_back(Train{kx, ky, amplitude * (0.4f + 1.2f * next()), 6.2831853f * next()});
        }
        std::vector<float> d(static_cast<std::size_t>(n) * n * 3);
        std::vector<float> s(static_cast<std::size_t>(n) * n * 3);
        for (int row = 0; row < n; ++row) {
            for (int col = 0; col < n; ++col) {
                const float x = size * static_cast<float>(col) / static_cast<float>(n);
                const float y = size * static_cast<float>(row) / static_cast<float>(n);
                float h = 0.0f, dx = 0.0f, dy = 0.0f, sx = 0.0f, sy = 0.0f;
                for (const Train& t : trains) {
                    const float k = std::sqrt(t.kx * t.kx + t.ky * t.ky);
                    const float phase = t.kx * x + t.ky * y + t.phase;
                    h += t.amplitude * std::cos(phase);
                    // Choppy displacement towards the crests.
                    dx -= 0.8f * t.amplitude * t.kx / k * std::sin(phase);
                    dy -= 0.8f * t.amplitude * t.ky / k * std::sin(phase);
                    sx -= t.amplitude * t.kx * std::sin(phase);
                    sy -= t.amplitude * t.ky * std::sin(phase);
                }
                const std::size_t at = (static_cast<std::size_t>(row) * n + col) * 3;
                d[at] = dx;
                d[at + 1] = dy;
                d[at + 2] = h;
                s[at] = sx;
                s[at + 1] = sy;
                s[at + 2] = 0.0f;
            }
        }
        glGenTextures(1, &displacement);
        glBindTexture(GL_TEXTURE_2D, displacement);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, n, n, 0, GL_RGB, GL_FLOAT, d.data());
        glGenTextures(1, &slope);
        glBindTexture(GL_TEXTURE_2D, slope);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, n, n, 0, GL_RGB, GL_FLOAT, s.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
};

// The lighting stand-in: a sky cube map generated here, the staged foam, noise and wash textures,
// and the lighting uniforms, into either program.
class SkyLighting : public Wavora::OceanLightingModel {
public:
    // up: the world's up direction at the camera, for the sky and the sun.
    SkyLighting(Wavora::Environment* env, Wavora::ShaderHandle grid, Wavora::ShaderHandle patch,
                const Wavora::Vector3& worldUp, bool withCubeMap = true)
        : OceanLightingModel(env), up(worldUp)
    {
        // A low sun to one side of the views the tests use.
        Wavora::Vector3 side = std::fabs(up.x) < 0.9 ? Wavora::Vector3(1.0, 0.0, 0.0)
                                                     : Wavora::Vector3(0.0, 0.0, 1.0);
        Wavora::Vector3 ahead = up.Cross(side);
        sun = side * 0.35 + ahead * -1.0 + up * 0.28;
        if (up.y > 0.5) sun = Wavora::Vector3(0.35, 0.28, -1.0);
        if (up.z > 0.5) sun = Wavora::Vector3(0.35, 1.0, 0.28);
        if (up.x > 0.5) sun = Wavora::Vector3(0.28, 0.35, 1.0);
        sun.Normalize();
        shader = grid;
        patchShader = patch;
        if (withCubeMap) BuildSky();
        foam = LoadTexture(env, "foam.tga", GL_UNSIGNED_BYTE);
        noise = LoadTexture(env, "perlin.tga", GL_BYTE);
        wash = LoadTexture(env, "wash-half.tga", GL_BYTE);
    }
    ~SkyLighting() override
    {
        GLuint names[4] = {sky, foam, noise, wash};
        glDeleteTextures(4, names);
    }
    bool PrepShaders() override
    {
        ++calls;
        return Upload(ProgramOf(shader));
    }
    bool PrepPatchShaders() override
    {
        ++patchCalls;
        return Upload(ProgramOf(patchShader));
    }
    bool Upload(GLuint program)
    {
        if (!program) return false;
        glUseProgram(program);
        SetVec3(program, "L", static_cast<float>(sun.x), static_cast<float>(sun.y),
                static_cast<float>(sun.z));
        SetVec3(program, "lightColor", 1.0f, 0.95f, 0.85f);
        SetVec3(program, "ambientColor", 0.39f, 0.6f, 0.61f);
        SetVec3(program, "refractColor", 0.0f, 0.2f, 0.3f);
        SetFloat(program, "shininess", 5.0f);
        SetFloat(program, "foamScale", 16.0f);
        SetFloat(program, "foamBlend", 0.5f);
        SetFloat(program, "planarReflectionDisplacementScale", 0.0f);
        SetInt(program, "hasEnvMap", sky ? 1 : 0);
        if (sky) {
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_CUBE_MAP, sky);
        }
        SetInt(program, "cubeMap", 0);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, foam);
        SetInt(program, "foamTex", 1);
        glActiveTexture(GL_TEXTURE4);
        glBindTexture(GL_TEXTURE_2D, wash);
        SetInt(program, "washTex", 4);
        glActiveTexture(GL_TEXTURE6);
        glBindTexture(GL_TEXTURE_2D, 0);
        SetInt(program, "planarReflectionMap", 6);
        SetInt(program, "hasPlanarReflectionMap", 0);
        glActiveTexture(GL_TEXTURE7);
        glBindTexture(GL_TEXTURE_2D, noise);
        SetInt(program, "noiseTex", 7);
        return glGetError() == GL_NO_ERROR;
    }

    Wavora::Vector3 up;
    Wavora::Vector3 sun;
    GLuint sky = 0;
    GLuint foam = 0;
    GLuint noise = 0;
    GLuint wash = 0;
    int calls = 0;
    int patchCalls = 0;

private:
    static GLuint LoadTexture(Wavora::Environment* env, const char* name, GLenum type)
    {
        Wavora::TGALoader image;
        if (!image.Load(name, env->GetResourceLoader())) return 0;
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        const GLenum format = image.bitsPerPixel == 32 ? GL_RGBA : GL_RGB;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), image.width, image.height, 0,
                     format, type, image.pixels);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glGenerateMipmap(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        return texture;
    }

    // A sky cube: a pale horizon, a deeper zenith, a warm glow around the sun, a dark haze below.
    void BuildSky()
    {
        const int n = 64;
        glGenTextures(1, &sky);
        glBindTexture(GL_TEXTURE_CUBE_MAP, sky);
        for (int face = 0; face < 6; ++face) {
            std::vector<unsigned char> texels(static_cast<std::size_t>(n) * n * 3);
            for (int t = 0; t < n; ++t) {
                for (int s = 0; s < n; ++s) {
                    const double sc = 2.0 * (s + 0.5) / n - 1.0, tc = 2.0 * (t + 0.5) / n - 1.0;
                    double d[3];
                    switch (face) {
                    case 0: d[0] = 1; d[1] = -tc; d[2] = -sc; break;
                    case 1: d[0] = -1; d[1] = -tc; d[2] = sc; break;
                    case 2: d[0] = sc; d[1] = 1; d[2] = tc; break;
                    case 3: d[0] = sc; d[1] = -1; d[2] = -tc; break;
                    case 4: d[0] = sc; d[1] = -tc; d[2] = 1; break;
                    default: d[0] = -sc; d[1] = -tc; d[2] = -1; break;
                    }
                    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    const double elevation = (d[0] * up.x + d[1] * up.y + d[2] * up.z) / len;
                    const double e = elevation > 0.0 ? std::sqrt(elevation) : 0.0;
                    double rgb[3] = {0.78 + (0.25 - 0.78) * e, 0.86 + (0.47 - 0.86) * e,
                                     0.93 + (0.80 - 0.93) * e};
                    if (elevation < 0.0) {
                        rgb[0] = 0.30;
                        rgb[1] = 0.36;
                        rgb[2] = 0.42;
                    }
                    unsigned char* texel = &texels[(static_cast<std::size_t>(t) * n + s) * 3];
                    for (int c = 0; c < 3; ++c) {
                        double v = rgb[c] < 0.0 ? 0.0 : (rgb[c] > 1.0 ? 1.0 : rgb[c]);
                        texel[c] = static_cast<unsigned char>(v * 255.0 + 0.5);
                    }
                }
            }
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGB8, n, n, 0, GL_RGB,
                         GL_UNSIGNED_BYTE, texels.data());
        }
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    }
};

// The wake stand-in: no disturbances ("doWakes" 0), the wash length, and a 1 x 1 texture on
// unit 8 for the Kelvin-wake sampler. Counts its calls; `fail` makes the upload refuse.
class QuietWakes : public Wavora::WakeManager {
public:
    explicit QuietWakes(double worldUnits = 1.0) : WakeManager(worldUnits, nullptr)
    {
        const unsigned char texel[4] = {128, 128, 255, 128};
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ~QuietWakes() override { glDeleteTextures(1, &texture); }
    bool PrepShaders(Wavora::Environment* env) override
    {
        ++calls;
        return Upload(env);
    }
    bool PrepPatchShaders(Wavora::Environment* env) override
    {
        ++patchCalls;
        return Upload(env);
    }
    bool Upload(Wavora::Environment*)
    {
        if (fail) return false;
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        const GLuint p = static_cast<GLuint>(program);
        SetInt(p, "doWakes", 0);
        SetFloat(p, "washLength", 1000.0f);
        if (glGetUniformLocation(p, "displacementTexture") >= 0) {
            glActiveTexture(GL_TEXTURE8);
            glBindTexture(GL_TEXTURE_2D, texture);
            SetInt(p, "displacementTexture", 8);
        }
        return glGetError() == GL_NO_ERROR;
    }

    GLuint texture = 0;
    int calls = 0;
    int patchCalls = 0;
    bool fail = false;
};

// Attaches the three stand-ins to a grid (which owns the water and lighting models; the wake
// stand-in is returned for the caller to delete after the grid).
struct Components {
    FieldWaterModel* water = nullptr;
    SkyLighting* lighting = nullptr;
    QuietWakes* wakes = nullptr;
};

inline Components Attach(Wavora::ProjectedGridOpenGL& grid, Wavora::Environment* env,
                         bool gerstner, const Wavora::Vector3& up, bool withCubeMap = true)
{
    Components c;
    c.water = new FieldWaterModel(env, grid.GetShader(), grid.GetPatchShader(), gerstner);
    c.lighting = new SkyLighting(env, grid.GetShader(), grid.GetPatchShader(), up, withCubeMap);
    c.wakes = new QuietWakes();
    grid.SetWaterModel(c.water);
    grid.SetLightingModel(c.lighting);
    grid.SetWakeManager(c.wakes);
    return c;
}

} // namespace GridTest

#endif
