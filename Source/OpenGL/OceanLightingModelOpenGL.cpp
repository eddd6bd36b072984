#include "OceanLightingModelOpenGL.h"

#include <cstdint>
#include <new>

#include <GL/glu.h>

#include "DebugMessage.h"
#include "Environment.h"
#include "GLErrorCheck.h"
#include "GLFunctions.h"
#include "TGALoader.h"

namespace Wavora {

namespace {

const char* const kSourceName = "Source\\OceanLightingModelOpenGL";
// The numbers CheckGLError reports after this file's name, one per checked step.
const int kCheckSetUp = 114; // textures and uniform look-ups (Initialize, ReloadShaders)
const int kCheckGridUploads = 189; // the grid program's uploads (PrepShaders)
const int kCheckPatchUploads = 260; // the patch program's uploads (PrepPatchShaders)

const char* const kUniformNames[OceanLightingModelOpenGL::UNIFORM_COUNT] = {
    "L",
    "lightColor",
    "ambientColor",
    "refractColor",
    "cubeMap",
    "planarReflectionMap",
    "shininess",
    "foamTex",
    "foamScale",
    "noiseTex",
    "hasEnvMap",
    "hasPlanarReflectionMap",
    "planarReflectionDisplacementScale",
    "foamBlend",
    "washTex"};

// The order of the lookups.
const int kLookupOrder[OceanLightingModelOpenGL::UNIFORM_COUNT] = {
    OceanLightingModelOpenGL::U_L,
    OceanLightingModelOpenGL::U_LIGHT_COLOR,
    OceanLightingModelOpenGL::U_AMBIENT_COLOR,
    OceanLightingModelOpenGL::U_REFRACT_COLOR,
    OceanLightingModelOpenGL::U_CUBE_MAP,
    OceanLightingModelOpenGL::U_SHININESS,
    OceanLightingModelOpenGL::U_FOAM_TEX,
    OceanLightingModelOpenGL::U_FOAM_SCALE,
    OceanLightingModelOpenGL::U_FOAM_BLEND,
    OceanLightingModelOpenGL::U_NOISE_TEX,
    OceanLightingModelOpenGL::U_HAS_ENV_MAP,
    OceanLightingModelOpenGL::U_PLANAR_REFLECTION_MAP,
    OceanLightingModelOpenGL::U_HAS_PLANAR_REFLECTION_MAP,
    OceanLightingModelOpenGL::U_PLANAR_REFLECTION_DISPLACEMENT_SCALE,
    OceanLightingModelOpenGL::U_WASH_TEX};

GLuint ProgramName(ShaderHandle handle)
{
    return static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(handle));
}

void Uniform3(GLint location, const Vector3& v)
{
    if (location != -1) {
        glUniform3f(location, static_cast<float>(v.x), static_cast<float>(v.y),
                    static_cast<float>(v.z));
    }
}

void Uniform1f(GLint location, float value)
{
    if (location != -1) glUniform1f(location, value);
}

void Uniform1i(GLint location, int value)
{
    if (location != -1) glUniform1i(location, value);
}

// The unpack state of a tightly packed image with byte rows (no alignment padding, no row length,
// no skips, no swapping, no unpack buffer), restored when the scope ends.
class TightUnpackScope {
public:
    TightUnpackScope() : savedBuffer_(0), hasPixelBuffers_(false)
    {
        for (int i = 0; i < kCount; ++i) {
            saved_[i] = 0;
            glGetIntegerv(kNames[i], &saved_[i]);
        }
        const GLint values[kCount] = {1, 0, 0, 0, GL_FALSE, GL_FALSE};
        for (int i = 0; i < kCount; ++i) {
            if (saved_[i] != values[i]) glPixelStorei(kNames[i], values[i]);
        }
        hasPixelBuffers_ = glBindBuffer && HasGLExtension("GL_ARB_pixel_buffer_object");
        if (hasPixelBuffers_) {
            glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &savedBuffer_);
            if (savedBuffer_ != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        }
    }

    ~TightUnpackScope()
    {
        for (int i = 0; i < kCount; ++i) glPixelStorei(kNames[i], saved_[i]);
        if (hasPixelBuffers_ && savedBuffer_ != 0) {
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(savedBuffer_));
        }
    }

    TightUnpackScope(const TightUnpackScope&) = delete;
    TightUnpackScope& operator=(const TightUnpackScope&) = delete;

private:
    static const int kCount = 6;
    static constexpr GLenum kNames[kCount] = {GL_UNPACK_ALIGNMENT,   GL_UNPACK_ROW_LENGTH,
                                              GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_ROWS,
                                              GL_UNPACK_SWAP_BYTES,  GL_UNPACK_LSB_FIRST};
    GLint saved_[kCount];
    GLint savedBuffer_;
    bool hasPixelBuffers_;
};

} // namespace

const char* OceanLightingModelOpenGL::GetUniformName(int uniform)
{
    if (uniform < 0 || uniform >= UNIFORM_COUNT) return nullptr;
    return kUniformNames[uniform];
}

OceanLightingModelOpenGL::OceanLightingModelOpenGL(Environment* env)
    : OceanLightingModel(env), foamTexture(0), noiseTexture(0), washTexture(0)
{
    for (int i = 0; i < UNIFORM_COUNT; ++i) {
        gridUniforms[i] = -1;
        patchUniforms[i] = -1;
    }
}

OceanLightingModelOpenGL::~OceanLightingModelOpenGL()
{
    if (foamTexture) glDeleteTextures(1, &foamTexture);
    if (noiseTexture) glDeleteTextures(1, &noiseTexture);
    if (washTexture) glDeleteTextures(1, &washTexture);
}

int OceanLightingModelOpenGL::GetGridUniformLocation(int uniform) const
{
    if (uniform < 0 || uniform >= UNIFORM_COUNT) return -1;
    return gridUniforms[uniform];
}

int OceanLightingModelOpenGL::GetPatchUniformLocation(int uniform) const
{
    if (uniform < 0 || uniform >= UNIFORM_COUNT) return -1;
    return patchUniforms[uniform];
}

void OceanLightingModelOpenGL::ResolveUniforms(unsigned int program, int* uniforms)
{
    for (int i = 0; i < UNIFORM_COUNT; ++i) uniforms[i] = -1;
    // Looking a name up in program 0 is a GL error; a missing program simply has no uniforms.
    if (program == 0) return;
    for (int uniform : kLookupOrder) {
        uniforms[uniform] = glGetUniformLocation(program, kUniformNames[uniform]);
    }
}

bool OceanLightingModelOpenGL::UploadImage(unsigned int texture, const TGALoader& image,
                                           unsigned int pixelType, int wrap, bool greyInAlpha)
{
    if (!image.pixels || image.width <= 0 || image.height <= 0) return false;

    const int bytesPerPixel = image.bitsPerPixel / 8;
    const unsigned char* pixels = image.pixels;
    unsigned char* widened = nullptr;
    GLenum format = GL_RGBA;
    if (bytesPerPixel == 3) {
        format = GL_RGB;
    } else if (bytesPerPixel == 1) {
        // A grey image goes up with the grey value in every channel; one byte per pixel read as
        // RGB(A) would run past the image.
        const std::size_t count =
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
        const std::size_t channels = greyInAlpha ? 4 : 3;
        widened = new (std::nothrow) unsigned char[count * channels];
        if (!widened) return false;
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t c = 0; c < channels; ++c) widened[i * channels + c] = image.pixels[i];
        }
        pixels = widened;
        format = greyInAlpha ? GL_RGBA : GL_RGB;
    } else if (bytesPerPixel != 4) {
        return false;
    }

    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    GLint result = 0;
    {
        TightUnpackScope unpack;
        result = gluBuild2DMipmaps(GL_TEXTURE_2D, static_cast<GLint>(format), image.width,
                                   image.height, format, pixelType, pixels);
    }
    delete[] widened;
    return result == 0;
}

bool OceanLightingModelOpenGL::LoadTexture(unsigned int* texture, const char* fileName,
                                           unsigned int pixelType, const char* failureMessage,
                                           TGALoader& loader)
{
    glGenTextures(1, texture);
    ResourceLoader* resources = environment ? environment->GetResourceLoader() : nullptr;
    if (!resources || !loader.Load(fileName, resources)) {
        DebugMessage(failureMessage);
        return false;
    }
    UploadImage(*texture, loader, pixelType, GL_REPEAT);
    return true;
}

bool OceanLightingModelOpenGL::Initialize(ShaderHandle shaderHandle, ShaderHandle patchShaderHandle)
{
    ClearGLErrors();

    ResolveUniforms(ProgramName(shaderHandle), gridUniforms);
    ResolveUniforms(ProgramName(patchShaderHandle), patchUniforms);

    // A repeated initialisation starts from new textures.
    for (GLuint* texture : {&foamTexture, &noiseTexture, &washTexture}) {
        if (*texture) glDeleteTextures(1, texture);
        *texture = 0;
    }

    GLint savedTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &savedTexture);
    TGALoader loader;
    bool loaded =
        LoadTexture(&foamTexture, "foam.tga", GL_UNSIGNED_BYTE,
                    "Could not load the OpenGL whitecaps texture.", loader) &&
        LoadTexture(&noiseTexture, "perlin.tga", GL_BYTE, "Could not load the OpenGL noise texture.",
                    loader) &&
        LoadTexture(&washTexture, "wash-half.tga", GL_BYTE,
                    "Could not load the OpenGL propellor wash texture.", loader);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(savedTexture));
    if (!loaded) return false;

    if (!CheckGLError(kSourceName, kCheckSetUp)) return false;

    return OceanLightingModel::Initialize(shaderHandle, patchShaderHandle);
}

bool OceanLightingModelOpenGL::ReloadShaders(ShaderHandle shaderHandle, ShaderHandle patchShaderHandle)
{
    ClearGLErrors();
    shader = shaderHandle;
    patchShader = patchShaderHandle;
    ResolveUniforms(ProgramName(shader), gridUniforms);
    ResolveUniforms(ProgramName(patchShader), patchUniforms);
    return CheckGLError(kSourceName, kCheckSetUp);
}

bool OceanLightingModelOpenGL::PrepShaders()
{
    return PrepProgram(ProgramName(shader), gridUniforms, kCheckGridUploads);
}

bool OceanLightingModelOpenGL::PrepPatchShaders()
{
    return PrepProgram(ProgramName(patchShader), patchUniforms, kCheckPatchUploads);
}

bool OceanLightingModelOpenGL::PrepProgram(unsigned int program, const int* uniforms, int checkLine)
{
    LightingShaderValues values;
    if (!GetShaderValues(values)) return false;
    // No program to shade with (its shaders are missing or did not compile).
    if (program == 0) return false;

    ClearGLErrors();
    glUseProgram(program);

    Uniform3(uniforms[U_L], values.lightDirection);
    Uniform3(uniforms[U_LIGHT_COLOR], values.lightColor);
    Uniform3(uniforms[U_AMBIENT_COLOR], values.ambientColor);
    Uniform3(uniforms[U_REFRACT_COLOR], values.refractColor);
    Uniform1f(uniforms[U_SHININESS], values.shininess);
    Uniform1f(uniforms[U_FOAM_SCALE], values.foamScale);
    Uniform1f(uniforms[U_FOAM_BLEND], values.foamBlend);

    if (values.hasEnvMap) {
        glActiveTexture(GL_TEXTURE0 + kCubeMapUnit);
        glBindTexture(GL_TEXTURE_CUBE_MAP, GLNameFromTextureHandle(values.envMap));
        Uniform1i(uniforms[U_CUBE_MAP], kCubeMapUnit);
        Uniform1i(uniforms[U_HAS_ENV_MAP], 1);
    } else {
        Uniform1i(uniforms[U_HAS_ENV_MAP], 0);
    }

    Uniform1f(uniforms[U_PLANAR_REFLECTION_DISPLACEMENT_SCALE],
              values.planarReflectionDisplacementScale);

    glActiveTexture(GL_TEXTURE0 + kPlanarReflectionUnit);
    glBindTexture(GL_TEXTURE_2D,
                  values.hasPlanarReflectionMap ? GLNameFromTextureHandle(values.planarReflectionMap)
                                                : 0u);
    Uniform1i(uniforms[U_PLANAR_REFLECTION_MAP], kPlanarReflectionUnit);
    Uniform1i(uniforms[U_HAS_PLANAR_REFLECTION_MAP], values.hasPlanarReflectionMap ? 1 : 0);

    glActiveTexture(GL_TEXTURE0 + kFoamUnit);
    glBindTexture(GL_TEXTURE_2D, foamTexture);
    Uniform1i(uniforms[U_FOAM_TEX], kFoamUnit);

    glActiveTexture(GL_TEXTURE0 + kWashUnit);
    glBindTexture(GL_TEXTURE_2D, washTexture);
    Uniform1i(uniforms[U_WASH_TEX], kWashUnit);

    glActiveTexture(GL_TEXTURE0 + kNoiseUnit);
    glBindTexture(GL_TEXTURE_2D, noiseTexture);
    Uniform1i(uniforms[U_NOISE_TEX], kNoiseUnit);

    return CheckGLError(kSourceName, checkLine);
}

} // namespace Wavora
