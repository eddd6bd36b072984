#include "GallerySea.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "Flyover.h"
#include "Matrix3.h"
#include "TGALoader.h"
#include "Vector3.h"
#include "WavoraTypes.h"
#include "WindFetch.h"

namespace WavoraTest {

bool GallerySky::Load()
{
    const std::string folder = std::string(WAVORA_RESOURCES_DIR) + "../samples/";
    Wavora::ResourceLoader loader(folder.c_str());
    const char* faces[6] = {"posX.tga", "negX.tga", "posY.tga", "negY.tga", "posZ.tga", "negZ.tga"};
    glGenTextures(1, &cubeMap);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cubeMap);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glTexParameteri(GL_TEXTURE_CUBE_MAP, wrap, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < 6; ++i) {
        Wavora::TGALoader tga;
        if (!tga.Load(faces[i], &loader)) return false;
        if (tga.bitsPerPixel != 32 && tga.bitsPerPixel != 24) return false;
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(i), 0, GL_RGBA8, tga.width, tga.height, 0,
                     tga.bitsPerPixel == 32 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, tga.pixels);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const char* vertex = "#version 120\n"
                         "uniform mat4 invViewProj;\n"
                         "varying vec3 dir;\n"
                         "void main() {\n"
                         "  vec4 far = invViewProj * vec4(gl_Vertex.xy, 1.0, 1.0);\n"
                         "  dir = far.xyz;\n"
                         "  gl_Position = vec4(gl_Vertex.xy, 1.0, 1.0);\n"
                         "}\n";
    const char* fragment = "#version 120\n"
                           "uniform samplerCube cubeMap;\n"
                           "varying vec3 dir;\n"
                           "void main() { gl_FragColor = textureCube(cubeMap, dir); }\n";
    program = glCreateProgram();
    for (int stage = 0; stage < 2; ++stage) {
        const GLuint shader = glCreateShader(stage == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        const char* source = stage == 0 ? vertex : fragment;
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked != 0;
}

GallerySky::~GallerySky()
{
    if (program) glDeleteProgram(program);
    if (cubeMap) glDeleteTextures(1, &cubeMap);
}

void GallerySky::Draw(const Wavora::Matrix4& view, const Wavora::Matrix4& projection) const
{
    Wavora::Matrix4 rotation = view;
    rotation.m[12] = rotation.m[13] = rotation.m[14] = 0.0;
    const Wavora::Matrix4 inverse = (rotation * projection).Inverse();
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(inverse.m[i]);
    glUseProgram(program);
    glUniformMatrix4fv(glGetUniformLocation(program, "invViewProj"), 1, GL_FALSE, m);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cubeMap);
    glUniform1i(glGetUniformLocation(program, "cubeMap"), 0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(-1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glEnd();
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glUseProgram(0);
}

GallerySea::GallerySea(double wind, const std::string& folder, unsigned int cubeMap)
{
    loader.reset(new Wavora::ResourceLoader(folder.c_str()));
    env.reset(new Wavora::Environment());
    ok = env->Initialize(Wavora::FLAT_Y_UP, Wavora::OPENGL_2, loader.get(), nullptr, false) == 0;
    Wavora::WindFetch fetch;
    fetch.SetWind(wind, 0.0);
    env->AddWindFetch(fetch);
    double toSun[3];
    FlyoverSun(toSun);
    env->SetDirectionalLight(Wavora::Vector3(toSun[0], toSun[1], toSun[2]), Wavora::Vector3(1.0, 1.0, 1.0));
    env->SetAmbientLight(Wavora::Vector3(0.3941176470588236, 0.6, 0.611764705882353));
    env->SetEnvironmentMap(Wavora::TextureHandleFromGLName(cubeMap), Wavora::Matrix3());
    if (ok) ocean.reset(Wavora::Ocean::Create(env.get(), Wavora::FFT_JONSWAP, false, false));
    ok = ok && ocean;
}

GallerySea::~GallerySea()
{
    // The ocean before its environment, the environment before its loader.
    ocean.reset();
    env.reset();
    loader.reset();
}

void StageShippedResources(const TempDir& dir)
{
    for (const char* file :
         {"projgrid-flat-fft.glsl", "ocean-frag-flat-fft.glsl", "projgrid-flat-fft-patch.glsl",
          "ocean-frag-flat-fft-patch.glsl", "particle.glsl", "particle-frag.glsl", "user-functions.glsl",
          "foam.tga", "perlin.tga", "wash-half.tga", "spray.tga", "wake-interference-normal-height.tga"}) {
        dir.Write(file, ReadFile(std::string(WAVORA_RESOURCES_DIR) + file));
    }
}

void StageShippedOcean(const TempDir& dir, int gridResolution)
{
    StageShippedResources(dir);
    std::string config = ReadFile(std::string(WAVORA_RESOURCES_DIR) + "Wavora.config");
    const std::string key = "default-grid-resolution = 512";
    const std::size_t at = config.find(key);
    if (gridResolution > 0 && at != std::string::npos)
        config.replace(at, key.size(), "default-grid-resolution = " + std::to_string(gridResolution));
    dir.Write("Wavora.config", config);
}

}  // namespace WavoraTest
