// The projected grid of the Direct3D 11 renderer (DIRECT3D11). It compiles the ocean's grid effect
// and, for FFT water models, its patch effect; owns the screen-space grid and the near-mesh
// buffers and fixed depth, rasterizer and blend state objects; uploads the per-frame effect
// variables; draws the surface; binds the patch effect for the host's own geometry; and saves and
// restores the host's whole pipeline state around the ocean's drawing.
//
// The water model, the lighting model and the wake manager upload their own variables into the
// effects returned by GetShader and GetPatchShader; the grid applies the pass after them.
// Every call runs on the thread that owns the device's immediate context, under the Ocean's mutex.
#ifndef WAVORA_PROJECTED_GRID_DIRECTX11_H
#define WAVORA_PROJECTED_GRID_DIRECTX11_H

#include <vector>

#include <d3d11.h>
#include <d3dx11effect.h>

#include "Matrix3.h"
#include "Matrix4.h"
#include "PipelineStateRecord.h"
#include "ProjectedGrid.h"
#include "Vector3.h"
#include "WavoraAllocator.h"

namespace Wavora {

struct GridConstants;

class ProjectedGridDirectX11 : public ProjectedGrid {
public:
    // The effect variables the grid sets in one effect (grid or patch), by their effect names.
    struct EffectVariables {
        ID3DX11EffectMatrixVariable* invModelviewProj;
        ID3DX11EffectVectorVariable* plane;
        ID3DX11EffectVectorVariable* radii;
        ID3DX11EffectVectorVariable* oneOverRadii;
        ID3DX11EffectMatrixVariable* basis;
        ID3DX11EffectMatrixVariable* invBasis;
        ID3DX11EffectVectorVariable* north;
        ID3DX11EffectVectorVariable* cameraPos;
        ID3DX11EffectScalarVariable* gridSize;
        ID3DX11EffectMatrixVariable* gridScale;
        ID3DX11EffectScalarVariable* antiAliasing;
        ID3DX11EffectVectorVariable* fogColor;
        ID3DX11EffectScalarVariable* fogDensity;
        ID3DX11EffectScalarVariable* fogDensityBelow;
        ID3DX11EffectMatrixVariable* cubeMapMatrix;
        ID3DX11EffectMatrixVariable* planarReflectionMapMatrix;
        ID3DX11EffectVectorVariable* floorPlanePoint;
        ID3DX11EffectVectorVariable* floorPlaneNormal;
        ID3DX11EffectScalarVariable* planarHeight;
        ID3DX11EffectMatrixVariable* modelMatrix; // patch effect only
        ID3DX11EffectScalarVariable* planarAdjust;
        ID3DX11EffectVectorVariable* referenceLocation;
        ID3DX11EffectVectorVariable* east;
        ID3DX11EffectVectorVariable* northPole;
        ID3DX11EffectMatrixVariable* modelview;
        ID3DX11EffectMatrixVariable* projection;
        ID3DX11EffectScalarVariable* depthOffset;
        ID3DX11EffectScalarVariable* hasHeightMap;
        ID3DX11EffectShaderResourceVariable* heightMap;
        ID3DX11EffectMatrixVariable* heightMapMatrix;
        ID3DX11EffectScalarVariable* seaLevel;
        ID3DX11EffectScalarVariable* planarReflectionBlend;
        // Breaking waves (looked up only while they are wanted).
        ID3DX11EffectScalarVariable* kexp;
        ID3DX11EffectScalarVariable* breakerWavelength;
        ID3DX11EffectScalarVariable* breakerWavelengthVariance;
        ID3DX11EffectVectorVariable* breakerDirection;
        ID3DX11EffectScalarVariable* breakerAmplitude;
        ID3DX11EffectScalarVariable* breakerPhaseConstant;
        ID3DX11EffectScalarVariable* surgeDepth;
        ID3DX11EffectScalarVariable* steepnessVariance;
    };

    typedef std::vector<PipelineStateRecord, WavoraAllocator<PipelineStateRecord> > StateStack;

    explicit ProjectedGridDirectX11(bool breakingWaves);
    // Releases every Direct3D object and the saved states (without binding them), then the base
    // deletes the water model and the lighting model.
    ~ProjectedGridDirectX11() override;

    // The base set-up, then the state objects, the grid buffers, the effects and the near-mesh
    // buffers. False at the first failure (logged).
    bool Initialize(Environment* env, WaterModelType type, int resolution) override;
    // Builds the patch input layout for the stride if needed, uploads the patch constants, lets the
    // water model, the wake manager and the lighting model upload theirs and applies the patch
    // pass. The host's patch vertices start with three floats of position; vertexOffset and
    // positionsAreDoubles have no effect under Direct3D 11.
    bool SetPatchShader(double time, int vertexStride, int vertexOffset, bool positionsAreDoubles,
                        const Matrix4* model, bool aboveWater) override;
    // Nothing to undo; true.
    bool UnsetPatchShader() override;
    // Draws the projected grid, or the near mesh below the mesh switch altitude. Draws nothing
    // while a component is missing or refuses its upload.
    void Draw(double time, bool depthWrite, bool aboveWater) override;
    // The ID3DX11Effect pointers (null when not built).
    ShaderHandle GetShader() override;
    ShaderHandle GetPatchShader() override;
    // Captures the immediate context's whole pipeline state onto the stack. False without a device.
    bool PushState() override;
    // Binds the last captured state back and drops it. False without a device; with nothing
    // pushed, nothing happens.
    bool PopState() override;
    // Unbinds the compute, domain, hull, pixel and vertex shaders, clears the scissor rectangles
    // and sets the default blend state; the geometry shader and the rest stay as they are.
    bool SetDefaultState() override;

    // Creation steps of Initialize.
    bool CreateStates();
    bool CreateGridBuffers(int n);
    bool LoadShaders();
    bool CreateMeshBuffers();
    // Compiles an effect file of the resources folder with the family's macros; null on failure
    // (logged). The caller owns the effect.
    ID3DX11Effect* CompileEffect(const char* fileName);
    // Builds the patch input layout for pass 0 of the patch technique when the stride differs from
    // the one it was last built for.
    void CreatePatchInputLayout(int vertexStride);
    // Per-frame uploads into the grid and the patch effect; each binds its input layout.
    bool SetShaderConstants(bool aboveWater);
    bool SetPatchShaderConstants(const Matrix4& model, bool aboveWater);
    void DrawMesh(double time, bool depthWrite, bool aboveWater);

    // Float conversions for the effect uploads. Each returns its own function-static storage,
    // valid until its next call.
    static const float* ToFloatMatrix4(const Matrix4& m);
    static const float* ToFloatMatrix3(const Matrix3& m);
    static const float* ToFloatVector3(const Vector3& v);
    static const float* ToFloatVector4(double x, double y, double z, double w);

    // For tests and tools: the objects the grid built.
    ID3D11InputLayout* GetGridInputLayout() const { return gridInputLayout; }
    ID3D11InputLayout* GetPatchInputLayout() const { return patchInputLayout; }
    ID3D11Buffer* GetGridVertexBuffer() const { return gridVertexBuffer; }
    ID3D11Buffer* GetGridIndexBuffer() const { return gridIndexBuffer; }
    ID3D11Buffer* GetMeshVertexBuffer() const { return meshVertexBuffer; }
    ID3D11Buffer* GetMeshIndexBuffer() const { return meshIndexBuffer; }
    UINT GetGridIndexCount() const { return gridIndexCount; }
    UINT GetMeshIndexCount() const { return meshIndexCount; }
    ID3D11RasterizerState* GetSolidRasterizerState() const { return solidRasterizerState; }
    ID3D11RasterizerState* GetSolidRasterizerStateCCW() const { return solidRasterizerStateCCW; }
    ID3D11BlendState* GetBlendState() const { return blendState; }
    bool GetBreakingWaves() const { return breakingWaves; }
    size_t GetSavedStateCount() const { return savedStates.size(); }

private:
    bool LookUpVariables(ID3DX11Effect* effect, EffectVariables& vars, bool patch);
    bool UploadConstants(ID3DX11Effect* effect, ID3D11InputLayout* layout, EffectVariables& vars,
                         const Matrix4* model, bool aboveWater);
    ID3D11Device* GetDevice() const;
    ID3D11DeviceContext* GetContext() const; // with a reference the caller releases
    void ReleaseRecord(PipelineStateRecord& record);
    void ReleaseAll();

    ID3D11Buffer* gridVertexBuffer;
    ID3D11Buffer* gridIndexBuffer;
    ID3D11InputLayout* gridInputLayout;
    ID3D11InputLayout* patchInputLayout;
    ID3DX11EffectTechnique* gridTechnique;
    ID3DX11EffectTechnique* patchTechnique;
    UINT meshVertexCount;
    UINT meshIndexCount;
    ID3D11Buffer* meshVertexBuffer;
    ID3D11Buffer* meshIndexBuffer;
    ID3D11DepthStencilState* depthState;
    ID3D11DepthStencilState* depthStateNoWrites;
    ID3D11RasterizerState* solidRasterizerState;
    ID3D11RasterizerState* wireframeRasterizerState;
    ID3D11RasterizerState* solidRasterizerStateCCW;
    ID3D11RasterizerState* wireframeRasterizerStateCCW;
    ID3D11BlendState* blendState;
    ID3DX11Effect* gridEffect;
    ID3DX11Effect* patchEffect;
    UINT gridIndexCount;
    UINT gridVertexCount;
    int patchVertexStride;
    EffectVariables gridVariables;
    EffectVariables patchVariables;
    StateStack savedStates;
};

} // namespace Wavora

#endif
