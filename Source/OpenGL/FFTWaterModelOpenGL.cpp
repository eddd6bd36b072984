#include "FFTWaterModelOpenGL.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "Configuration.h"
#include "Environment.h"
#include "FFT.h"
#include "GLErrorCheck.h"
#include "GLFunctions.h"

namespace Wavora {

namespace {

const char* const kSourceName = "Source\\FFTWaterModelOpenGL";
// The numbers CheckGLError reports after this file's name, one per checked step.
const int kCheckSetUp = 123; // textures and uniform look-ups (Initialize, ReloadShaders)
const int kCheckGridUploads = 244; // the grid program's uploads (PrepShaders)
const int kCheckPatchUploads = 292; // the patch program's uploads (PrepPatchShaders)

const char* const kUniformNames[FFTWaterModelOpenGL::UNIFORM_COUNT] = {
    "displacementMap", "slopeFoamMap",       "textureSize",    "noiseAmplitude",
    "invNoiseDistance", "invDampingDistance", "textureLODBias", "time",
    "fftGridSize", "foamJacobian", "foamDeviation", "foamDirection"};

GLuint ProgramName(ShaderHandle handle)
{
    return static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(handle));
}

// Sets the pixel-pack or pixel-unpack state for a tightly packed image (the given row alignment,
// no row length, no skips, no byte swapping, no pixel buffer bound) and puts the caller's state
// back when it goes out of scope. A host's own settings would otherwise make GL read or write
// past the library's buffers.
class PixelStoreScope {
public:
    PixelStoreScope(bool pack, int alignment, bool hasPixelBuffers)
        : pack_(pack), hasPixelBuffers_(hasPixelBuffers)
    {
        const GLenum* names = Names();
        for (int i = 0; i < kCount; ++i) {
            saved_[i] = 0;
            glGetIntegerv(names[i], &saved_[i]);
        }
        savedBuffer_ = 0;
        if (hasPixelBuffers_ && glBindBuffer) {
            glGetIntegerv(pack_ ? GL_PIXEL_PACK_BUFFER_BINDING : GL_PIXEL_UNPACK_BUFFER_BINDING,
                          &savedBuffer_);
            if (savedBuffer_ != 0) glBindBuffer(Target(), 0);
        }
        const GLint values[kCount] = {alignment, 0, 0, 0, GL_FALSE, GL_FALSE};
        for (int i = 0; i < kCount; ++i) {
            if (saved_[i] != values[i]) glPixelStorei(names[i], values[i]);
        }
    }

    ~PixelStoreScope()
    {
        const GLenum* names = Names();
        for (int i = 0; i < kCount; ++i) glPixelStorei(names[i], saved_[i]);
        if (hasPixelBuffers_ && glBindBuffer) glBindBuffer(Target(), static_cast<GLuint>(savedBuffer_));
    }

    PixelStoreScope(const PixelStoreScope&) = delete;
    PixelStoreScope& operator=(const PixelStoreScope&) = delete;

private:
    static const int kCount = 6;

    const GLenum* Names() const
    {
        static const GLenum packNames[kCount] = {GL_PACK_ALIGNMENT,   GL_PACK_ROW_LENGTH,
                                                 GL_PACK_SKIP_PIXELS, GL_PACK_SKIP_ROWS,
                                                 GL_PACK_SWAP_BYTES,  GL_PACK_LSB_FIRST};
        static const GLenum unpackNames[kCount] = {GL_UNPACK_ALIGNMENT,   GL_UNPACK_ROW_LENGTH,
                                                   GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_ROWS,
                                                   GL_UNPACK_SWAP_BYTES,  GL_UNPACK_LSB_FIRST};
        return pack_ ? packNames : unpackNames;
    }

    GLenum Target() const { return pack_ ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER; }

    bool pack_;
    bool hasPixelBuffers_;
    GLint saved_[kCount];
    GLint savedBuffer_;
};

// Keeps the 2-D texture binding of the active unit across a block.
class TextureBindingScope {
public:
    TextureBindingScope() : saved_(0) { glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved_); }
    ~TextureBindingScope() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved_)); }
    TextureBindingScope(const TextureBindingScope&) = delete;
    TextureBindingScope& operator=(const TextureBindingScope&) = delete;

private:
    GLint saved_;
};

bool HasPixelBuffers()
{
    return HasGLExtension("GL_ARB_pixel_buffer_object");
}

} // namespace

const char* FFTWaterModelOpenGL::GetUniformName(int uniform)
{
    if (uniform < 0 || uniform >= UNIFORM_COUNT) return nullptr;
    return kUniformNames[uniform];
}

FFTWaterModelOpenGL::FFTWaterModelOpenGL(Environment* env, WaterModelType type)
    : FFTWaterModel(env, type),
      displacementTexture(0),
      slopeFoamTexture(0),
      heightMapBuffers{0, 0},
      heightMapFramebuffer(0),
      hasFramebufferObjects(true),
      useHeightMapPBO(false),
      heightMapBufferIndex(0),
      hasPixelBuffers(false)
{
    for (int i = 0; i < UNIFORM_COUNT; ++i) {
        gridUniforms[i] = -1;
        patchUniforms[i] = -1;
    }
}

FFTWaterModelOpenGL::~FFTWaterModelOpenGL()
{
    if (displacementTexture) glDeleteTextures(1, &displacementTexture);
    if (slopeFoamTexture) glDeleteTextures(1, &slopeFoamTexture);
    DeleteHeightMapBuffers();
    if (heightMapFramebuffer && glDeleteFramebuffers) glDeleteFramebuffers(1, &heightMapFramebuffer);
}

unsigned int FFTWaterModelOpenGL::GetHeightMapBuffer(int index) const
{
    if (index < 0 || index > 1) return 0;
    return heightMapBuffers[index];
}

int FFTWaterModelOpenGL::GetGridUniformLocation(int uniform) const
{
    if (uniform < 0 || uniform >= UNIFORM_COUNT) return -1;
    return gridUniforms[uniform];
}

int FFTWaterModelOpenGL::GetPatchUniformLocation(int uniform) const
{
    if (uniform < 0 || uniform >= UNIFORM_COUNT) return -1;
    return patchUniforms[uniform];
}

unsigned int FFTWaterModelOpenGL::GetProgram() const
{
    return ProgramName(shader);
}

unsigned int FFTWaterModelOpenGL::GetPatchProgram() const
{
    return ProgramName(patchShader);
}

void FFTWaterModelOpenGL::ResolveUniforms(unsigned int program, int* uniforms)
{
    for (int i = 0; i < UNIFORM_COUNT; ++i) uniforms[i] = -1;
    // Looking a name up in program 0 is a GL error; a missing program simply has no uniforms.
    if (program == 0) return;
    for (int i = 0; i < UNIFORM_COUNT; ++i) {
        uniforms[i] = glGetUniformLocation(program, kUniformNames[i]);
    }
}

bool FFTWaterModelOpenGL::Initialize(ShaderHandle shaderHandle, ShaderHandle patchShaderHandle,
                                     bool enableHeightReads, bool noGPGPU)
{
    ClearGLErrors();
    // The grid program is required (the grid has logged why it is missing); the patch program
    // is optional.
    if (ProgramName(shaderHandle) == 0) return false;
    if (!FFTWaterModel::Initialize(shaderHandle, patchShaderHandle, enableHeightReads, noGPGPU)) {
        return false;
    }
    shader = shaderHandle;
    patchShader = patchShaderHandle;

    hasFramebufferObjects = HasGLExtension("GL_EXT_framebuffer_object");
    bool usePBO = false;
    Configuration::GetBoolValue("height-map-copy-use-pbo", usePBO);
    hasPixelBuffers = HasPixelBuffers() && glBindBuffer != nullptr;
    useHeightMapPBO = usePBO && hasPixelBuffers;

    ResolveUniforms(ProgramName(shader), gridUniforms);
    ResolveUniforms(ProgramName(patchShader), patchUniforms);

    if (hasFramebufferObjects && useHeightMapPBO && glGenFramebuffers && !heightMapFramebuffer) {
        glGenFramebuffers(1, &heightMapFramebuffer);
    }

    // A repeated initialisation starts from new textures.
    if (displacementTexture) glDeleteTextures(1, &displacementTexture);
    if (slopeFoamTexture) glDeleteTextures(1, &slopeFoamTexture);
    displacementTexture = 0;
    slopeFoamTexture = 0;

    const int width = GetTextureWidth();
    const int height = GetTextureHeight();
    const std::size_t texels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    float* zeros = new (std::nothrow) float[texels * 3]();
    if (!zeros) return false;

    const Renderer renderer = environment ? environment->GetRenderer() : OPENGL_2;
    {
        TextureBindingScope keepBinding;
        PixelStoreScope unpack(false, 4, hasPixelBuffers);

        glGenTextures(1, &displacementTexture);
        glBindTexture(GL_TEXTURE_2D, displacementTexture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGB, GL_FLOAT, nullptr);

        glGenTextures(1, &slopeFoamTexture);
        glBindTexture(GL_TEXTURE_2D, slopeFoamTexture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        if (renderer == OPENGL_2 && !hasFramebufferObjects) {
            // Without glGenerateMipmap the driver rebuilds the chain on every image change.
            glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGB, GL_FLOAT, zeros);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGB, GL_FLOAT, zeros);
            if (glGenerateMipmap) glGenerateMipmap(GL_TEXTURE_2D);
        }
    }
    delete[] zeros;

    if (!fft || !fft->SetOutputTextures(displacementTexture, slopeFoamTexture)) return false;

    return CheckGLError(kSourceName, kCheckSetUp);
}

bool FFTWaterModelOpenGL::ReloadShaders(ShaderHandle shaderHandle, ShaderHandle patchShaderHandle)
{
    ClearGLErrors();
    shader = shaderHandle;
    patchShader = patchShaderHandle;
    ResolveUniforms(ProgramName(shader), gridUniforms);
    ResolveUniforms(ProgramName(patchShader), patchUniforms);
    return CheckGLError(kSourceName, kCheckSetUp);
}

bool FFTWaterModelOpenGL::PrepShaders(double frameTime)
{
    if (!FFTWaterModel::PrepShaders(frameTime)) return false;
    return PrepProgram(ProgramName(shader), gridUniforms, kCheckGridUploads);
}

bool FFTWaterModelOpenGL::PrepPatchShaders(double frameTime)
{
    if (!FFTWaterModel::PrepShaders(frameTime)) return false;
    return PrepProgram(ProgramName(patchShader), patchUniforms, kCheckPatchUploads);
}

bool FFTWaterModelOpenGL::PrepProgram(unsigned int program, const int* uniforms, int checkLine)
{
    // No program to shade with (its shaders are missing or did not compile): nothing to prepare.
    if (program == 0 || !displacementTexture || !slopeFoamTexture) return false;

    ClearGLErrors();
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0 + kDisplacementUnit);

    const int width = GetTextureWidth();
    const int height = GetTextureHeight();
    if (IsEndToEnd()) {
        // The back end has written both textures.
        glBindTexture(GL_TEXTURE_2D, displacementTexture);
        glActiveTexture(GL_TEXTURE0 + kSlopeFoamUnit);
        glBindTexture(GL_TEXTURE_2D, slopeFoamTexture);
    } else {
        PixelStoreScope unpack(false, 4, hasPixelBuffers);
        glBindTexture(GL_TEXTURE_2D, displacementTexture);
        if (displacement) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGB, GL_FLOAT, displacement);
        }
        glActiveTexture(GL_TEXTURE0 + kSlopeFoamUnit);
        glBindTexture(GL_TEXTURE_2D, slopeFoamTexture);
        if (slopeFoam) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGB, GL_FLOAT, slopeFoam);
        }
    }

    const bool coreRenderer = environment && environment->GetRenderer() != OPENGL_2;
    if ((hasFramebufferObjects || coreRenderer) && glGenerateMipmap) glGenerateMipmap(GL_TEXTURE_2D);

    if (uniforms[U_DISPLACEMENT_MAP] != -1) glUniform1i(uniforms[U_DISPLACEMENT_MAP], kDisplacementUnit);
    if (uniforms[U_SLOPE_FOAM_MAP] != -1) glUniform1i(uniforms[U_SLOPE_FOAM_MAP], kSlopeFoamUnit);
    if (uniforms[U_TEXTURE_SIZE] != -1) glUniform2f(uniforms[U_TEXTURE_SIZE], sizeX, sizeY);
    if (uniforms[U_NOISE_AMPLITUDE] != -1) glUniform1f(uniforms[U_NOISE_AMPLITUDE], noiseScale);
    if (uniforms[U_INV_NOISE_DISTANCE] != -1) {
        glUniform1f(uniforms[U_INV_NOISE_DISTANCE], 1.0f / noiseDistance);
    }
    if (uniforms[U_INV_DAMPING_DISTANCE] != -1) {
        glUniform1f(uniforms[U_INV_DAMPING_DISTANCE], 1.0f / dampingDistance);
    }
    if (uniforms[U_TEXTURE_LOD_BIAS] != -1) glUniform1f(uniforms[U_TEXTURE_LOD_BIAS], lodBias);
    if (uniforms[U_TIME] != -1) glUniform1f(uniforms[U_TIME], static_cast<float>(time));
    if (uniforms[U_FOAM_JACOBIAN] != -1) glUniform1f(uniforms[U_FOAM_JACOBIAN], GetFoamJacobian());
    if (uniforms[U_FOAM_DEVIATION] != -1) glUniform1f(uniforms[U_FOAM_DEVIATION], GetFoamDeviation());
    if (uniforms[U_FOAM_DIRECTION] != -1) {
        float east = 0.0f, north = 1.0f;
        GetFoamDirection(east, north);
        glUniform2f(uniforms[U_FOAM_DIRECTION], east, north);
    }
    if (uniforms[U_FFT_GRID_SIZE] != -1) {
        glUniform2f(uniforms[U_FFT_GRID_SIZE], static_cast<float>(GetTextureWidth()),
                    static_cast<float>(GetTextureHeight()));
    }

    return CheckGLError(kSourceName, checkLine);
}

// ---------------------------------------------------------------------------------------------
// Height-map copy.

void FFTWaterModelOpenGL::DeleteHeightMapBuffers()
{
    if (heightMapBuffers[0] && heightMapBuffers[1] && glDeleteBuffers) {
        glDeleteBuffers(2, heightMapBuffers);
    } else if (glDeleteBuffers) {
        for (GLuint& buffer : heightMapBuffers) {
            if (buffer) glDeleteBuffers(1, &buffer);
        }
    }
    heightMapBuffers[0] = 0;
    heightMapBuffers[1] = 0;
    heightMapBufferIndex = 0;
}

void FFTWaterModelOpenGL::ReadHeightMapNow()
{
    if (!heightMapCopy) return;
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, heightMapCopy);
}

bool FFTWaterModelOpenGL::ReadHeightMapIntoBuffer(unsigned int texture, int index)
{
    // The host's framebuffers, for both targets (they may differ).
    GLint drawFramebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    // A GL 2 context without separate read framebuffers rejects this query and leaves the value.
    GLint readFramebuffer = drawFramebuffer;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    ClearGLErrors();

    glBindFramebuffer(GL_FRAMEBUFFER, heightMapFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, heightMapBuffers[index]);
    glReadPixels(0, 0, heightMapWidth, heightMapHeight, GL_RED, GL_FLOAT, nullptr);
    const bool ok = glGetError() == GL_NO_ERROR;
    ClearGLErrors();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);

    if (drawFramebuffer == readFramebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    } else {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    }
    return ok;
}

bool FFTWaterModelOpenGL::CopyHeightMapBuffer(int index)
{
    if (!heightMapCopy) return false;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, heightMapBuffers[index]);
    const void* mapped = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    if (mapped) {
        // The buffers are made for exactly this size and dropped whenever the size changes.
        std::memcpy(heightMapCopy, mapped,
                    static_cast<std::size_t>(heightMapWidth) * static_cast<std::size_t>(heightMapHeight) *
                        sizeof(float));
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return mapped != nullptr;
}

void FFTWaterModelOpenGL::UpdateHeightMap(Environment* env)
{
    if (!env) return;
    const GLuint texture = GLNameFromTextureHandle(env->GetHeightMap());
    if (texture == 0) return;
    heightMapMatrix = env->GetHeightMapMatrix();

    ClearGLErrors();
    TextureBindingScope keepBinding;
    PixelStoreScope pack(true, 4, hasPixelBuffers);

    glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0;
    GLint height = 0;
    GLint internalFormat = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
    if (width <= 0 || height <= 0) return;

    const bool eligible = useHeightMapPBO && internalFormat == GL_LUMINANCE32F_ARB &&
                          heightMapFramebuffer != 0 && glGenBuffers && glBufferData && glMapBuffer &&
                          glUnmapBuffer && glFramebufferTexture2D && glBindFramebuffer;

    bool primeBuffers = false;
    if (width != heightMapWidth || height != heightMapHeight || !heightMapCopy) {
        // Buffers made for another size are never reused.
        DeleteHeightMapBuffers();
        delete[] heightMapCopy;
        const std::size_t texels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        heightMapCopy = new (std::nothrow) float[texels]();
        if (!heightMapCopy) {
            heightMapWidth = 0;
            heightMapHeight = 0;
            return;
        }
        heightMapWidth = width;
        heightMapHeight = height;

        if (eligible) {
            glGenBuffers(2, heightMapBuffers);
            for (GLuint buffer : heightMapBuffers) {
                glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
                glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(texels * sizeof(float)),
                             nullptr, GL_STREAM_READ);
            }
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
            if (glGetError() != GL_NO_ERROR) {
                ClearGLErrors();
                DeleteHeightMapBuffers();
            } else {
                primeBuffers = true;
            }
        }
    }

    const bool haveBuffers = heightMapBuffers[0] != 0 && heightMapBuffers[1] != 0;
    if (!haveBuffers || internalFormat != GL_LUMINANCE32F_ARB) {
        ReadHeightMapNow();
        return;
    }

    if (primeBuffers) {
        // Fresh buffers hold no data yet: fill both, so that the first copy is the texture itself.
        if (!ReadHeightMapIntoBuffer(texture, 0) || !ReadHeightMapIntoBuffer(texture, 1)) {
            DeleteHeightMapBuffers();
            ReadHeightMapNow();
            return;
        }
    }

    heightMapBufferIndex = 1 - heightMapBufferIndex;
    if (!ReadHeightMapIntoBuffer(texture, heightMapBufferIndex)) {
        // The texture cannot be read through the framebuffer: read it directly instead.
        ReadHeightMapNow();
        return;
    }
    // A failed mapping keeps the previous copy.
    CopyHeightMapBuffer(1 - heightMapBufferIndex);
}

} // namespace Wavora
