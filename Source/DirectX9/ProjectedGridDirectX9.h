// The projected grid of the Direct3D 9 renderers (DIRECT3D9 and DIRECT3D9_DEFAULT_POOL).
//
// Adds to the API-neutral grid: the grid and patch effects (D3DX effects compiled with the macro
// list of GetShaderMacrosDX9), the vertex declarations, the grid's vertex buffers split into
// chunks of rows so that 16-bit indices suffice (all chunks share one index buffer), the near
// mesh, the draws with their render states, the patch effect for host geometry, the handling of a
// lost device, the default render state and the state-block stack around drawing.
//
// Grid vertices are float2 points of [-1, 1] x [-1, 1] (x follows the column, y the row); the
// near mesh and patch vertices carry a float3 position. Each effect draws with its default
// technique, pass 0.
//
// DIRECT3D9 keeps the grid in the managed pool: across a lost device only the effects need
// OnLostDevice/OnResetDevice, after letting go of the host's maps (height map, cube map, planar
// reflection), which the next frame sets again. DIRECT3D9_DEFAULT_POOL puts the grid buffers in
// the default pool and leaves device loss to the host (it rebuilds the ocean); the near mesh is
// managed for both.
#ifndef WAVORA_PROJECTED_GRID_DIRECTX9_H
#define WAVORA_PROJECTED_GRID_DIRECTX9_H

#include <d3d9.h>
#include <d3dx9.h>

#include <vector>

#include "ProjectedGrid.h"
#include "WavoraAllocator.h"

namespace Wavora {

class ProjectedGridDirectX9 : public ProjectedGrid {
public:
    // The parameter handles of one effect, taken by name (null: the effect lacks it).
    struct EffectHandles {
        D3DXHANDLE invModelviewProj, plane, radii, oneOverRadii, basis, invBasis, north, cameraPos,
            gridSize, gridScale, antiAliasing, fogColor, fogDensity, fogDensityBelow, cubeMapMatrix,
            planarReflectionMapMatrix, floorPlanePoint, floorPlaneNormal, planarHeight, modelMatrix,
            planarAdjust, referenceLocation, east, northPole, modelview, projection, depthOffset,
            hasHeightMap, heightMap, heightMapMatrix, seaLevel, planarReflectionBlend;
        // Breaking waves (taken only while breaking waves are wanted).
        D3DXHANDLE kexp, breakerWavelength, breakerWavelengthVariance, breakerDirection,
            breakerAmplitude, breakerPhaseConstant, surgeDepth, steepnessVariance;
    };

    // Grid resolutions the 16-bit chunking supports (at least two rows per chunk).
    static const int kMinResolution = 2;
    static const int kMaxResolution = 8190;

    explicit ProjectedGridDirectX9(bool breakingWaves);

    bool Initialize(Environment* env, WaterModelType type, int resolution) override;
    ~ProjectedGridDirectX9() override;
    bool SetPatchShader(double time, int vertexStride, int vertexOffset, bool positionsAreDoubles,
                        const Matrix4* model, bool aboveWater) override;
    bool UnsetPatchShader() override;
    void Draw(double time, bool depthWrite, bool aboveWater) override;
    ShaderHandle GetShader() override { return gridEffect; }
    ShaderHandle GetPatchShader() override { return patchEffect; }
    void D3D9DeviceLost() override;
    void D3D9DeviceReset() override;
    bool PushState() override;
    bool PopState() override;
    bool SetDefaultState() override;

    // Chunk layout of the grid (after Initialize).
    unsigned int GetChunkCount() const { return chunkCount; }
    unsigned int GetChunkVertexCount() const { return chunkVertexCount; }
    unsigned int GetChunkIndexCount() const { return chunkIndexCount; }
    unsigned int GetStateDepth() const { return static_cast<unsigned int>(stateBlocks.size()); }

    // Float conversions into function-static storage, overwritten by the next call of the same
    // function. A 3x3 matrix is padded with a 1 in the corner; a Vector3 gets w = 1.
    static const D3DXMATRIX* ToFloatMatrix4(const Matrix4& m);
    static const D3DXMATRIX* ToFloatMatrix3(const Matrix3& m);
    static const D3DXVECTOR4* ToFloatVector3(const Vector3& v);
    static const D3DXVECTOR4* ToFloatVector4(const Vector4& v);

protected:
    ID3DXEffect* CompileEffect(const char* fileName);
    bool LoadShaders();
    bool CreateGridBuffers(int n);
    bool CreateMeshBuffers();
    bool SetShaderConstants(bool aboveWater);
    bool DrawMesh(double time, bool depthWrite, bool aboveWater);

private:
    typedef std::vector<IDirect3DStateBlock9*, WavoraAllocator<IDirect3DStateBlock9*> > StateBlockStack;

    IDirect3DDevice9* Device() const;
    void TakeHandles(ID3DXEffect* effect, EffectHandles& handles, bool withBreakers);
    // Uploads the parameters of one effect; the HRESULTs of the counted uploads or-ed together.
    HRESULT UploadParameters(ID3DXEffect* effect, const EffectHandles& handles, bool patch,
                             const Matrix4* model, bool aboveWater);
    // Ends the pass and the effect as far as they were begun.
    static void EndEffect(ID3DXEffect* effect, bool& begun, bool& inPass);
    void ReleaseAll();

    IDirect3DVertexBuffer9** chunkVertexBuffers;
    IDirect3DIndexBuffer9* gridIndexBuffer;
    IDirect3DVertexDeclaration9* gridDeclaration;
    IDirect3DVertexBuffer9* meshVertexBuffer;
    IDirect3DIndexBuffer9* meshIndexBuffer;
    IDirect3DVertexDeclaration9* meshDeclaration;
    unsigned int meshVertexCount, meshIndexCount;
    ID3DXEffect* gridEffect;
    ID3DXEffect* patchEffect;
    unsigned int chunkIndexCount;
    unsigned int gridVertexCount;
    unsigned int chunkCount;
    unsigned int chunkVertexCount;
    EffectHandles gridHandles;
    EffectHandles patchHandles;
    StateBlockStack stateBlocks;
    // How far each effect has been begun, so that every exit ends exactly what it opened.
    bool gridBegun, gridInPass, patchBegun, patchInPass;
};

} // namespace Wavora

#endif
