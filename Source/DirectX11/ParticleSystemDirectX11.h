// The particle system of the Direct3D 11 renderer (DIRECT3D11).
//
// It keeps one vertex per particle in a default-usage vertex buffer that only the GPU reads, writes
// particles through a CPU-accessible staging buffer of the same size, and draws the whole buffer as
// a point list with pass 0 of the "ColorTech" technique of the particle effect its owner compiled
// (the wake manager or the spray manager); the effect's geometry shader expands every point into a
// camera-facing quad. The emission steps, the random draws and the ring rule are those of the
// ParticleSystem base.
//
// Vertex layout (32 bytes, input slot 0, per-vertex data):
//
//   byte  semantic     format               content
//   0     POSITION 0   R32G32B32A32_FLOAT   xyz: start position minus the origin of
//                                           SplitCameraPosition; w: start time minus the particle
//                                           time base
//   16    NORMAL 0     R32G32B32A32_FLOAT   xyz: start velocity; w: half the particle's world size
//
// Every call runs on the thread that owns the device's immediate context.
#ifndef WAVORA_PARTICLE_SYSTEM_DIRECTX11_H
#define WAVORA_PARTICLE_SYSTEM_DIRECTX11_H

#include <d3d11.h>
#include <d3dx11effect.h>

#include "FFTPluginInterface.h"
#include "ParticleSystem.h"

namespace Wavora {

class ParticleSystemDirectX11 : public ParticleSystem {
public:
    static const int kBytesPerVertex = 32;

    // Writes the vertex of one particle (8 floats) into 'vertex'.
    static void WriteParticle(const ParticleRecord& particle, float* vertex);

    // Runs the base constructor; no buffers, states, effect, texture or capacity yet.
    explicit ParticleSystemDirectX11(Environment* env);
    // Releases the buffers, the input layout and the three state objects.
    ~ParticleSystemDirectX11() override;

    // texture: the spray texture's record (a D3D11TextureRecord, not owned; its view is drawn);
    // shader: the particle effect (an ID3DX11Effect, not owned). Fails, storing nothing, when
    // texture, effect or grid is null or the capacity cannot be held by a buffer. Otherwise creates
    // the zero-filled vertex buffer, the staging buffer, the states, looks up the effect variables,
    // the "ColorTech" technique and builds the input layout; false (logged) at the first failure.
    bool Initialize(void* texture, ShaderHandle shader, int maxParticles,
                    ProjectedGrid* grid) override;

    // One burst (see ParticleSystem::Emit): rewrites every slot through the staging buffer.
    void Emit(double time, const Vector3* direction, float directionVariation, float speed,
              float speedVariation, const Vector3* position, float positionVariation, float size,
              float sizeVariation) override;

    // One particle per position at the ring cursor (see ParticleSystem::EmitBatch); copies only
    // the written range through the staging buffer.
    void EmitBatch(double time, const ParticlePositionList* positions, const Vector3* direction,
                   float directionVariance, float velocity, float velocityVariance,
                   float positionVariance, float size, float sizeVariance) override;

    // Sets the effect variables, applies the pass, binds the layout, the buffer and the states and
    // draws the whole buffer as points; the blend state is reset to the default afterwards, the
    // rest stays bound (the Ocean restores the host's whole pipeline state after its drawing).
    // False without an environment, a technique or a context, or when the pass cannot be applied.
    bool Draw(double time) override;

    // Creation steps of Initialize.
    bool CreateBuffers();
    bool CreateStates();

    // State, for owners and tests.
    ID3D11Buffer* GetVertexBuffer() const { return vertexBuffer; }
    ID3D11Buffer* GetStagingBuffer() const { return stagingBuffer; }
    ID3D11InputLayout* GetInputLayout() const { return inputLayout; }
    ID3D11BlendState* GetBlendState() const { return blendState; }
    ID3D11DepthStencilState* GetDepthStencilState() const { return depthStencilState; }
    ID3D11RasterizerState* GetRasterizerState() const { return rasterizerState; }
    ID3DX11EffectTechnique* GetTechnique() const { return technique; }
    ID3DX11Effect* GetEffect() const { return effect; }
    D3D11TextureRecord* GetTexture() const { return texture; }
    int GetMaxParticles() const { return maxParticles; }

    ParticleSystemDirectX11(const ParticleSystemDirectX11&) = delete;
    ParticleSystemDirectX11& operator=(const ParticleSystemDirectX11&) = delete;

private:
    ID3D11Device* GetDevice() const;
    // Releases every Direct3D object the system created.
    void ReleaseObjects();

    // Fields, in this order.
    ID3D11Buffer* vertexBuffer;   // owned
    ID3D11Buffer* stagingBuffer;  // owned
    ID3D11InputLayout* inputLayout; // owned
    ID3DX11EffectTechnique* technique; // owned by the effect
    ID3D11DepthStencilState* depthStencilState; // owned
    ID3D11RasterizerState* rasterizerState;     // owned
    ID3D11BlendState* blendState;               // owned
    ID3DX11EffectVectorVariable* gVariable;
    ID3DX11EffectVectorVariable* lightColorVariable;
    ID3DX11EffectVectorVariable* cameraPosVariable;
    ID3DX11EffectVectorVariable* refOffsetVariable;
    ID3DX11EffectScalarVariable* timeVariable;
    ID3DX11EffectScalarVariable* transparencyVariable;
    ID3DX11EffectMatrixVariable* modelViewVariable;
    ID3DX11EffectMatrixVariable* mvProjVariable;
    ID3DX11EffectMatrixVariable* invModelViewVariable;
    ID3DX11EffectShaderResourceVariable* sprayTextureVariable;
    ID3DX11EffectShaderResourceVariable* heightMapVariable;
    ID3DX11EffectScalarVariable* hasHeightMapVariable;
    ID3DX11EffectMatrixVariable* heightMapMatrixVariable;
    D3D11TextureRecord* texture;  // not owned
    ID3DX11Effect* effect;        // not owned
    int maxParticles;
};

} // namespace Wavora

#endif
