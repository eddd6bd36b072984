// The FFT water model of the Direct3D 11 renderer (DIRECT3D11).
//
// It owns the two textures the grid and patch effects sample, both DXGI_FORMAT_R32G32B32A32_FLOAT,
// GetTextureWidth() (M) texels wide and GetTextureHeight() (N) high, so that texel (j, i) holds
// the model's buffer element i * M + j:
// - the displacement texture ("displacementMap"): x displacement x choppiness, y displacement x
//   choppiness and height in RGB; one level;
// - the slope/foam texture ("slopeFoamMap"): dh/dx, dh/dy and foam in RGB; a full mip chain,
//   rebuilt every frame.
// With the CPU back ends the displacement texture is dynamic and written with a discarding map;
// the slope/foam texture is written through a staging copy. A GPU back end (end to end) writes
// both itself, through unordered-access views at feature level 11_0 and above. Each texture is
// described by a D3D11TextureRecord (texture, staging copy, shader-resource view, unordered-access
// view), which the object owns and hands to the GPU back end.
//
// Every PrepShaders / PrepPatchShaders fills the textures (unless they already hold the buffers'
// current contents: a patch host may bind the patch effect many times a frame) and sets the effect
// variables of the grid or patch effect:
//
//   "displacementMap", "slopeFoamMap"  the two views
//   "textureSize"       (patch size x, y in world units)
//   "noiseAmplitude", "invNoiseDistance", "invDampingDistance", "textureLODBias", "time"
//   "fftGridSize"       (texels along x and y)
//   "foamJacobian"      (see FFTWaterModel::GetFoamJacobian)
//   "foamDeviation"     (see FFTWaterModel::GetFoamDeviation)
//   "foamDirection"     (east, north, 0, 0; see FFTWaterModel::GetFoamDirection)
//
// A variable the effect lacks is skipped. UpdateHeightMap keeps a system-memory copy of the host's
// R32_FLOAT height map for the depth queries.
//
// Every call runs on the thread that uses the device's immediate context.
#ifndef WAVORA_FFT_WATER_MODEL_DIRECTX11_H
#define WAVORA_FFT_WATER_MODEL_DIRECTX11_H

#include <d3d11.h>
#include <d3dx11effect.h>

#include "FFTPluginInterface.h"
#include "FFTWaterModel.h"

namespace Wavora {

class FFTWaterModelDirectX11 : public FFTWaterModel {
public:
    // The effect variables set in one effect (grid or patch).
    struct EffectVariables {
        ID3DX11EffectShaderResourceVariable* displacementMap;
        ID3DX11EffectShaderResourceVariable* slopeFoamMap;
        ID3DX11EffectVectorVariable* textureSize;
        ID3DX11EffectScalarVariable* noiseAmplitude;
        ID3DX11EffectScalarVariable* invNoiseDistance;
        ID3DX11EffectScalarVariable* invDampingDistance;
        ID3DX11EffectScalarVariable* textureLODBias;
        ID3DX11EffectScalarVariable* time;
        ID3DX11EffectVectorVariable* fftGridSize;
        ID3DX11EffectScalarVariable* foamJacobian;
        ID3DX11EffectScalarVariable* foamDeviation;
        ID3DX11EffectVectorVariable* foamDirection;
    };

    FFTWaterModelDirectX11(Environment* env, WaterModelType type);
    // Releases both textures with their staging copies and views, and the records; then the FFT
    // part.
    ~FFTWaterModelDirectX11() override;

    // shader / patchShader: the grid and patch effects (ID3DX11Effect*). Sets up the FFT model and
    // its back end, finds the variables of both effects, creates the textures and hands their
    // records to a GPU back end. False (logged) when a step fails.
    bool Initialize(ShaderHandle shader, ShaderHandle patchShader, bool enableHeightReads,
                    bool noGPGPU) override;

    // Fills the textures (CPU back ends) or rebuilds the slope/foam mip chain (GPU back ends) and
    // sets the variables of the grid effect (PrepShaders) or the patch effect (PrepPatchShaders).
    // The first four vertex- and pixel-shader resource slots are unbound first, so that the
    // textures are not bound while they are written. False when the FFT part refuses, a texture
    // cannot be mapped or a variable cannot be set.
    bool PrepShaders(double time) override;
    bool PrepPatchShaders(double time) override;

    // System-memory copy of the environment's height map (an ID3D11ShaderResourceView* of an
    // R32_FLOAT texture): level 0 is read back through a staging copy. Without a map, or when the
    // copy fails, no copy is kept. Not called by the library: hosts call it when their map changes.
    void UpdateHeightMap(Environment* env) override;

    // For tests and the GPU back ends.
    D3D11TextureRecord* GetDisplacementTexture() const { return displacementTexture; }
    D3D11TextureRecord* GetSlopeFoamTexture() const { return slopeFoamTexture; }
    const EffectVariables& GetGridVariables() const { return gridVariables; }
    const EffectVariables& GetPatchVariables() const { return patchVariables; }
    const float* GetHeightMapCopy() const { return heightMapCopy; }
    int GetHeightMapWidth() const { return heightMapWidth; }
    int GetHeightMapHeight() const { return heightMapHeight; }

protected:
    // Fields after those of FFTWaterModel.
    D3D11TextureRecord* displacementTexture; // null until Initialize
    D3D11TextureRecord* slopeFoamTexture;    // null until Initialize
    EffectVariables gridVariables;
    EffectVariables patchVariables;
    bool buffersUploaded;             // the textures hold the buffers of uploadedGeneration
    unsigned int uploadedGeneration;

private:
    ID3D11Device* GetDevice() const;
    // The textures, views and (CPU back ends) staging copy; false (logged) on failure.
    bool CreateTextures(ID3D11Device* device);
    // The uploads shared by both prepares.
    bool PrepEffect(ID3DX11Effect* effect, const EffectVariables& vars, double time,
                    const char* failure);
    // Copies the CPU buffers into the textures; false (logged) when a map fails.
    bool UploadBuffers(ID3D11DeviceContext* context);
    static void ReleaseRecord(D3D11TextureRecord*& record);
    void FreeHeightMapCopy();
};

} // namespace Wavora

#endif
