// The FFT water model of the OpenGL renderers (OPENGL_2 and OPENGL_CORE_A/B/C).
//
// It owns the two textures the grid and patch shaders sample:
// - the displacement texture (unit 2, "displacementMap"): x displacement x choppiness,
//   y displacement x choppiness and height in RGB; one level, linear filtering;
// - the slope/foam texture (unit 3, "slopeFoamMap"): dh/dx, dh/dy and foam in RGB; a mipmap chain
//   with trilinear filtering.
// Both are GL_RGBA32F, GetTextureWidth() x GetTextureHeight() texels, repeating in s and t. Every
// PrepShaders / PrepPatchShaders uploads the CPU buffers into them (or, with a GPU back end that
// writes the textures itself, only binds them) and sets the per-frame uniforms of the program:
//
//   "displacementMap" 2   "slopeFoamMap" 3   "textureSize" (patch size x, y in world units)
//   "noiseAmplitude"      "invNoiseDistance"  "invDampingDistance"  "textureLODBias"  "time"
//   "fftGridSize" (texels of the two textures along x and y, so that a shader can step one texel
//   and knows the size of a cell of the FFT grid on the sea)
//   "foamJacobian" (the surface's Jacobian below which crests break into whitecaps; see
//   FFTWaterModel::GetFoamJacobian)
//   "foamDeviation" (how far that Jacobian strays from 1 over the sea; see
//   FFTWaterModel::GetFoamDeviation)
//   "foamDirection" (the waves' direction, east and north, along which foam streaks; see
//   FFTWaterModel::GetFoamDirection)
//
// A uniform the program lacks is skipped. There may be no patch program (its shaders are missing
// or do not compile): then no lookup is made in it and PrepPatchShaders refuses to upload.
//
// UpdateHeightMap keeps a system-memory copy of the host's height-map texture for the depth
// queries, read synchronously or, with "height-map-copy-use-pbo" and a GL_LUMINANCE32F_ARB map,
// through two alternating pixel-pack buffers (one call behind the texture).
//
// Every call needs the grid's GL context current on the calling thread.
#ifndef WAVORA_FFT_WATER_MODEL_OPENGL_H
#define WAVORA_FFT_WATER_MODEL_OPENGL_H

#include "FFTWaterModel.h"

namespace Wavora {

class FFTWaterModelOpenGL : public FFTWaterModel {
public:
    // The per-frame uniforms, in the order of their lookups.
    enum Uniform {
        U_DISPLACEMENT_MAP = 0,
        U_SLOPE_FOAM_MAP,
        U_TEXTURE_SIZE,
        U_NOISE_AMPLITUDE,
        U_INV_NOISE_DISTANCE,
        U_INV_DAMPING_DISTANCE,
        U_TEXTURE_LOD_BIAS,
        U_TIME,
        U_FFT_GRID_SIZE,
        U_FOAM_JACOBIAN,
        U_FOAM_DEVIATION,
        U_FOAM_DIRECTION,
        UNIFORM_COUNT
    };

    // The GLSL name of a uniform ("displacementMap", ...); null outside the range.
    static const char* GetUniformName(int uniform);

    // Texture units of the two textures.
    static constexpr int kDisplacementUnit = 2;
    static constexpr int kSlopeFoamUnit = 3;

    FFTWaterModelOpenGL(Environment* env, WaterModelType type);
    // Deletes both textures, the read-back buffers and the framebuffer, then the FFT part.
    ~FFTWaterModelOpenGL() override;

    // shader / patchShader: the grid and patch programs (0 when not built). Sets up the FFT model
    // and its back end, looks up the uniforms, creates both textures and hands their names to the
    // back end. False when any step fails or a GL error is pending at the end.
    bool Initialize(ShaderHandle shader, ShaderHandle patchShader, bool enableHeightReads,
                    bool noGPGPU) override;

    // Uploads (or binds) the textures on units 2 and 3 and sets the uniforms of the grid program
    // (PrepShaders) or the patch program (PrepPatchShaders). Leaves the program bound and unit 3
    // active. False when the FFT part refuses, the program does not exist or a GL error is
    // pending at the end.
    bool PrepShaders(double time) override;
    bool PrepPatchShaders(double time) override;

    // System-memory copy of the environment's height map (see above). The host's pixel-pack state,
    // framebuffer, read buffer and texture bindings are left as they were.
    void UpdateHeightMap(Environment* env) override;

    // After the grid relinked its programs: takes the (possibly new) programs and looks the
    // uniforms up again. False when a GL error is pending at the end.
    bool ReloadShaders(ShaderHandle shader, ShaderHandle patchShader);

    // State, for the tests.
    unsigned int GetDisplacementTexture() const { return displacementTexture; }
    unsigned int GetSlopeFoamTexture() const { return slopeFoamTexture; }
    unsigned int GetHeightMapBuffer(int index) const;
    unsigned int GetHeightMapFramebuffer() const { return heightMapFramebuffer; }
    bool HasFramebufferObjects() const { return hasFramebufferObjects; }
    bool UsesHeightMapPBO() const { return useHeightMapPBO; }
    int GetHeightMapBufferIndex() const { return heightMapBufferIndex; }
    int GetGridUniformLocation(int uniform) const;
    int GetPatchUniformLocation(int uniform) const;
    unsigned int GetProgram() const;
    unsigned int GetPatchProgram() const;
    // The system-memory height map (null before the first copy) and its size.
    const float* GetHeightMapCopy() const { return heightMapCopy; }
    int GetHeightMapWidth() const { return heightMapWidth; }
    int GetHeightMapHeight() const { return heightMapHeight; }
    const Matrix4& GetHeightMapMatrix() const { return heightMapMatrix; }

protected:
    // Fields after those of FFTWaterModel.
    unsigned int displacementTexture;
    unsigned int slopeFoamTexture;
    unsigned int heightMapBuffers[2];  // pixel-pack buffers of the height-map read-back
    unsigned int heightMapFramebuffer;
    bool hasFramebufferObjects;        // "GL_EXT_framebuffer_object"
    bool useHeightMapPBO;              // "GL_ARB_pixel_buffer_object" and "height-map-copy-use-pbo"
    int heightMapBufferIndex;          // the buffer that receives the next read
    bool hasPixelBuffers;              // "GL_ARB_pixel_buffer_object": pack and unpack buffers exist
    int gridUniforms[UNIFORM_COUNT];
    int patchUniforms[UNIFORM_COUNT];

private:
    // The upload, bindings and uniforms shared by both prepares.
    bool PrepProgram(unsigned int program, const int* uniforms, int checkLine);
    // Looks up the uniforms of one program; every location is -1 for program 0.
    static void ResolveUniforms(unsigned int program, int* uniforms);
    // Deletes the read-back buffers.
    void DeleteHeightMapBuffers();
    // Reads the texture bound to GL_TEXTURE_2D synchronously into heightMapCopy.
    void ReadHeightMapNow();
    // Reads the texture into the pixel-pack buffer at index through the framebuffer; false when
    // the read raised a GL error.
    bool ReadHeightMapIntoBuffer(unsigned int texture, int index);
    // Copies the pixel-pack buffer at index into heightMapCopy; false when it cannot be mapped.
    bool CopyHeightMapBuffer(int index);
};

} // namespace Wavora

#endif
