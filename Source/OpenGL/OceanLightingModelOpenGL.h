// The lighting model of the OpenGL renderers (OPENGL_2 and OPENGL_CORE_A/B/C).
//
// It finds the fifteen lighting uniforms in the grid program and in the patch program, loads the
// three lighting textures and, every frame, sets the uniforms and binds the textures:
//
//   unit 0  GL_TEXTURE_CUBE_MAP  the environment cube map (only when there is one)  "cubeMap"
//   unit 1  GL_TEXTURE_2D        foam ("foam.tga", unsigned bytes)                  "foamTex"
//   unit 4  GL_TEXTURE_2D        propeller wash ("wash-half.tga", signed bytes)     "washTex"
//   unit 6  GL_TEXTURE_2D        the planar reflection map, or texture 0            "planarReflectionMap"
//   unit 7  GL_TEXTURE_2D        noise ("perlin.tga", signed bytes)                 "noiseTex"
//
// plus "L", "lightColor", "ambientColor", "refractColor" (vec3), "shininess", "foamScale",
// "foamBlend", "planarReflectionDisplacementScale" (float), "hasEnvMap" and
// "hasPlanarReflectionMap" (int). A uniform the program lacks is skipped without a message; a
// program of 0 (a Gerstner ocean has no patch program) is never asked for locations.
//
// Every call needs the grid's GL context current on the calling thread.
#ifndef WAVORA_OCEAN_LIGHTING_MODEL_OPENGL_H
#define WAVORA_OCEAN_LIGHTING_MODEL_OPENGL_H

#include "OceanLightingModel.h"

namespace Wavora {

class TGALoader;

class OceanLightingModelOpenGL : public OceanLightingModel {
public:
    // The fifteen uniforms, in the order of the location tables.
    enum Uniform {
        U_L = 0,
        U_LIGHT_COLOR,
        U_AMBIENT_COLOR,
        U_REFRACT_COLOR,
        U_CUBE_MAP,
        U_PLANAR_REFLECTION_MAP,
        U_SHININESS,
        U_FOAM_TEX,
        U_FOAM_SCALE,
        U_NOISE_TEX,
        U_HAS_ENV_MAP,
        U_HAS_PLANAR_REFLECTION_MAP,
        U_PLANAR_REFLECTION_DISPLACEMENT_SCALE,
        U_FOAM_BLEND,
        U_WASH_TEX,
        UNIFORM_COUNT
    };

    // The GLSL name of a uniform ("L", ...); null outside the range.
    static const char* GetUniformName(int uniform);

    // Texture units.
    static constexpr int kCubeMapUnit = 0;
    static constexpr int kFoamUnit = 1;
    static constexpr int kWashUnit = 4;
    static constexpr int kPlanarReflectionUnit = 6;
    static constexpr int kNoiseUnit = 7;

    // Stores the environment; no textures, every location -1.
    explicit OceanLightingModelOpenGL(Environment* env);
    // Deletes the textures made so far (foam, noise, wash), then the base part.
    ~OceanLightingModelOpenGL() override;

    // shader / patchShader: the grid and patch programs (0 when not built). Looks up the uniforms,
    // loads "foam.tga", "perlin.tga" and "wash-half.tga" ("Could not load the OpenGL whitecaps
    // texture.", "Could not load the OpenGL noise texture.", "Could not load the OpenGL propellor
    // wash texture."), then runs the base Initialize. False at the first failure.
    bool Initialize(ShaderHandle shader, ShaderHandle patchShader) override;

    // Sets the uniforms of the grid program (PrepShaders) or the patch program (PrepPatchShaders)
    // and binds the textures. Leaves the program bound and unit 7 active. False without an
    // environment, without the program, or with a GL error pending at the end.
    bool PrepShaders() override;
    bool PrepPatchShaders() override;

    // After the grid relinked its programs: takes the (possibly new) programs and looks the
    // uniforms up again. False when a GL error is pending at the end.
    bool ReloadShaders(ShaderHandle shader, ShaderHandle patchShader);

    // Uploads a loaded TGA image into the texture with a full mipmap chain (gluBuild2DMipmaps),
    // wrap mode 'wrap' in s and t, trilinear minification and linear magnification. 24-bit
    // images go up as GL_RGB, 32-bit ones as GL_RGBA; 8-bit grey ones are widened first, to
    // GL_RGB, or with greyInAlpha to GL_RGBA with the grey value in all four channels (sprites).
    // pixelType is GL_UNSIGNED_BYTE or GL_BYTE. The host's unpack state is set for a tightly
    // packed image for the upload and restored afterwards. Leaves the texture bound. False when
    // the image has no pixels or the upload fails.
    static bool UploadImage(unsigned int texture, const TGALoader& image, unsigned int pixelType,
                            int wrap, bool greyInAlpha = false);

    // State, for the tests.
    unsigned int GetFoamTexture() const { return foamTexture; }
    unsigned int GetNoiseTexture() const { return noiseTexture; }
    unsigned int GetWashTexture() const { return washTexture; }
    int GetGridUniformLocation(int uniform) const;
    int GetPatchUniformLocation(int uniform) const;

protected:
    // Fields after those of OceanLightingModel.
    int gridUniforms[UNIFORM_COUNT];
    int patchUniforms[UNIFORM_COUNT];
    unsigned int foamTexture;
    unsigned int noiseTexture;
    unsigned int washTexture;

private:
    // Looks up the uniforms of one program; every location is -1 for program 0.
    static void ResolveUniforms(unsigned int program, int* uniforms);
    // The shared body of both prepares.
    bool PrepProgram(unsigned int program, const int* uniforms, int checkLine);
    // Creates *texture and fills it from the named TGA file; false (with message) when the file
    // cannot be read.
    bool LoadTexture(unsigned int* texture, const char* fileName, unsigned int pixelType,
                     const char* failureMessage, TGALoader& loader);
};

} // namespace Wavora

#endif
