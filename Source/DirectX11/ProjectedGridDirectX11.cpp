#include "ProjectedGridDirectX11.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <d3dx11.h>

#include "DebugMessage.h"
#include "Environment.h"
#include "GridConstants.h"
#include "OceanLightingModel.h"
#include "ResourceLoader.h"
#include "ShaderFilenames.h"
#include "ShaderMacrosDX11.h"
#include "WakeManager.h"
#include "WaveArrayLengths.h"
#include "WaterModel.h"

namespace Wavora {

namespace {

// The largest grid or near-mesh side: n * n vertices of 16 bytes still fit a 32-bit size.
constexpr int kMaxGridSide = 16383;

template <class T>
void SafeRelease(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// The triangle-strip indices of an n x n vertex grid, rows joined by degenerate triangles:
// (n - 1)(n + 1) x 2 indices.
void FillStripIndices(UINT* indices, UINT n)
{
    UINT i = 0;
    for (UINT row = 0; row + 1 < n; ++row) {
        UINT v = row * n;
        indices[i++] = v;
        for (UINT k = 0; k < n; ++k, ++v) {
            indices[i++] = v;
            indices[i++] = v + n;
        }
        indices[i] = indices[i - 1];
        ++i;
    }
}

bool CreateStaticBuffer(ID3D11Device* device, UINT bytes, UINT bindFlags, const void* data,
                        ID3D11Buffer** buffer)
{
    D3D11_BUFFER_DESC desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.ByteWidth = bytes;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bindFlags;
    D3D11_SUBRESOURCE_DATA init;
    std::memset(&init, 0, sizeof(init));
    init.pSysMem = data;
    *buffer = nullptr;
    return SUCCEEDED(device->CreateBuffer(&desc, &init, buffer)) && *buffer;
}

// The effect's variable of that name in its typed form (an invalid object when the effect has no
// such variable), or null when the effect gives no object at all.
ID3DX11EffectMatrixVariable* MatrixNamed(ID3DX11Effect* effect, const char* name)
{
    ID3DX11EffectVariable* variable = effect->GetVariableByName(name);
    return variable ? variable->AsMatrix() : nullptr;
}

ID3DX11EffectVectorVariable* VectorNamed(ID3DX11Effect* effect, const char* name)
{
    ID3DX11EffectVariable* variable = effect->GetVariableByName(name);
    return variable ? variable->AsVector() : nullptr;
}

ID3DX11EffectScalarVariable* ScalarNamed(ID3DX11Effect* effect, const char* name)
{
    ID3DX11EffectVariable* variable = effect->GetVariableByName(name);
    return variable ? variable->AsScalar() : nullptr;
}

ID3DX11EffectShaderResourceVariable* ResourceNamed(ID3DX11Effect* effect, const char* name)
{
    ID3DX11EffectVariable* variable = effect->GetVariableByName(name);
    return variable ? variable->AsShaderResource() : nullptr;
}

bool Valid(ID3DX11EffectVariable* variable)
{
    return variable && variable->IsValid();
}

} // namespace

ProjectedGridDirectX11::ProjectedGridDirectX11(bool breakingWavesWanted)
    : ProjectedGrid(breakingWavesWanted),
      gridVertexBuffer(nullptr),
      gridIndexBuffer(nullptr),
      gridInputLayout(nullptr),
      patchInputLayout(nullptr),
      gridTechnique(nullptr),
      patchTechnique(nullptr),
      meshVertexCount(0),
      meshIndexCount(0),
      meshVertexBuffer(nullptr),
      meshIndexBuffer(nullptr),
      depthState(nullptr),
      depthStateNoWrites(nullptr),
      solidRasterizerState(nullptr),
      wireframeRasterizerState(nullptr),
      solidRasterizerStateCCW(nullptr),
      wireframeRasterizerStateCCW(nullptr),
      blendState(nullptr),
      gridEffect(nullptr),
      patchEffect(nullptr),
      gridIndexCount(0),
      gridVertexCount(0),
      patchVertexStride(0)
{
    std::memset(&gridVariables, 0, sizeof(gridVariables));
    std::memset(&patchVariables, 0, sizeof(patchVariables));
}

ProjectedGridDirectX11::~ProjectedGridDirectX11()
{
    ReleaseAll();
    for (PipelineStateRecord& record : savedStates) ReleaseRecord(record);
    savedStates.clear();
}

void ProjectedGridDirectX11::ReleaseAll()
{
    SafeRelease(gridEffect);
    SafeRelease(patchEffect);
    SafeRelease(gridVertexBuffer);
    SafeRelease(gridIndexBuffer);
    SafeRelease(gridInputLayout);
    SafeRelease(patchInputLayout);
    SafeRelease(depthState);
    SafeRelease(depthStateNoWrites);
    SafeRelease(solidRasterizerState);
    SafeRelease(wireframeRasterizerState);
    SafeRelease(solidRasterizerStateCCW);
    SafeRelease(wireframeRasterizerStateCCW);
    SafeRelease(blendState);
    SafeRelease(meshVertexBuffer);
    SafeRelease(meshIndexBuffer);
    gridTechnique = nullptr;
    patchTechnique = nullptr;
}

ID3D11Device* ProjectedGridDirectX11::GetDevice() const
{
    if (!environment) return nullptr;
    return static_cast<ID3D11Device*>(environment->GetDevice());
}

ID3D11DeviceContext* ProjectedGridDirectX11::GetContext() const
{
    ID3D11Device* device = GetDevice();
    if (!device) return nullptr;
    ID3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    return context;
}

// --- Creation -------------------------------------------------------------------------------

bool ProjectedGridDirectX11::Initialize(Environment* env, WaterModelType type, int n)
{
    if (!ProjectedGrid::Initialize(env, type, n)) return false;

    // A second initialisation starts from nothing.
    ReleaseAll();
    gridIndexCount = 0;
    gridVertexCount = 0;
    meshIndexCount = 0;
    meshVertexCount = 0;
    patchVertexStride = 0;

    if (!CreateStates()) return false;
    if (!CreateGridBuffers(n)) return false;
    if (!LoadShaders()) return false;
    return CreateMeshBuffers();
}

bool ProjectedGridDirectX11::CreateStates()
{
    ID3D11Device* device = GetDevice();
    if (!device) return false;

    D3D11_DEPTH_STENCIL_DESC depth;
    std::memset(&depth, 0, sizeof(depth));
    depth.DepthEnable = TRUE;
    depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    depth.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
    depth.StencilEnable = FALSE;
    depth.StencilReadMask = 0xFF;
    depth.StencilWriteMask = 0xFF;
    D3D11_DEPTH_STENCILOP_DESC face;
    face.StencilFailOp = D3D11_STENCIL_OP_KEEP;
    face.StencilDepthFailOp = D3D11_STENCIL_OP_KEEP;
    face.StencilPassOp = D3D11_STENCIL_OP_INCR_SAT;
    face.StencilFunc = D3D11_COMPARISON_ALWAYS;
    depth.FrontFace = face;
    depth.BackFace = face;
    if (FAILED(device->CreateDepthStencilState(&depth, &depthState))) {
        depthState = nullptr;
        DebugMessage("Could not create depth stencil state for DX11 grid.");
        return false;
    }
    depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    if (FAILED(device->CreateDepthStencilState(&depth, &depthStateNoWrites))) {
        depthStateNoWrites = nullptr;
        DebugMessage("Could not create depth stencil state for DX11 grid with no depth writes.");
        return false;
    }

    D3D11_RASTERIZER_DESC raster;
    std::memset(&raster, 0, sizeof(raster));
    raster.CullMode = doubleSided ? D3D11_CULL_NONE : D3D11_CULL_BACK;
    raster.DepthBias = 0;
    raster.DepthBiasClamp = 0.0f;
    raster.SlopeScaledDepthBias = 0.0f;
    raster.DepthClipEnable = TRUE;
    raster.ScissorEnable = FALSE;
    raster.MultisampleEnable = TRUE;
    raster.AntialiasedLineEnable = TRUE;
    struct RasterizerToMake {
        D3D11_FILL_MODE fill;
        BOOL counterClockwise;
        ID3D11RasterizerState** state;
        const char* failure;
    };
    const RasterizerToMake rasterizers[] = {
        {D3D11_FILL_SOLID, FALSE, &solidRasterizerState,
         "Could not create solid rasterizer state for DX11 grid."},
        {D3D11_FILL_SOLID, TRUE, &solidRasterizerStateCCW,
         "Could not create solid rasterizer state for DX11 grid."},
        {D3D11_FILL_WIREFRAME, TRUE, &wireframeRasterizerStateCCW,
         "Could not create wireframe rasterizer state for DX11 grid."},
        {D3D11_FILL_WIREFRAME, FALSE, &wireframeRasterizerState,
         "Could not create wireframe rasterizer state for DX11 grid."},
    };
    for (const RasterizerToMake& r : rasterizers) {
        raster.FillMode = r.fill;
        raster.FrontCounterClockwise = r.counterClockwise;
        if (FAILED(device->CreateRasterizerState(&raster, r.state))) {
            *r.state = nullptr;
            DebugMessage(r.failure);
            return false;
        }
    }

    D3D11_BLEND_DESC blend;
    std::memset(&blend, 0, sizeof(blend));
    blend.AlphaToCoverageEnable = FALSE;
    blend.IndependentBlendEnable = FALSE;
    blend.RenderTarget[0].BlendEnable = TRUE;
    blend.RenderTarget[0].SrcBlend = D3D11_BLEND_SRC_ALPHA;
    blend.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
    blend.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
    blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
    blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
    blend.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    blend.RenderTarget[0].RenderTargetWriteMask = static_cast<UINT8>(alphaMask ? 7 : 15);
    if (FAILED(device->CreateBlendState(&blend, &blendState))) {
        blendState = nullptr;
        DebugMessage("Could not create blend state for DX11 grid.");
        return false;
    }
    return true;
}

bool ProjectedGridDirectX11::CreateGridBuffers(int n)
{
    ID3D11Device* device = GetDevice();
    if (!device) return false;
    if (n < 2) {
        // No grid can be made of fewer than two points a side.
        DebugMessage("Failed to create vertex buffer.");
        return false;
    }
    if (n > kMaxGridSide) {
        // Beyond this the vertex and index byte sizes no longer fit 32 bits.
        DebugMessage("Grid resolution out of range for the DX11 projected grid.");
        return false;
    }
    const UINT side = static_cast<UINT>(n);

    gridVertexCount = side * side;
    float* vertices = new (std::nothrow) float[static_cast<size_t>(gridVertexCount) * 2];
    if (!vertices) {
        DebugMessage("Failed to allocate system memory for vertex buffer.");
        return false;
    }
    const float last = static_cast<float>(n - 1);
    size_t v = 0;
    for (UINT j = 0; j < side; ++j) {
        for (UINT k = 0; k < side; ++k) {
            vertices[v++] = 2.0f * static_cast<float>(j) / last - 1.0f;
            vertices[v++] = 2.0f * static_cast<float>(k) / last - 1.0f;
        }
    }

    gridIndexCount = (side - 1) * (side + 1) * 2;
    UINT* indices = new (std::nothrow) UINT[gridIndexCount];
    if (!indices) {
        delete[] vertices;
        DebugMessage("Failed to allocate system memory for index buffer.");
        return false;
    }
    FillStripIndices(indices, side);

    bool ok = true;
    if (!CreateStaticBuffer(device, gridVertexCount * 8, D3D11_BIND_VERTEX_BUFFER, vertices,
                            &gridVertexBuffer)) {
        DebugMessage("Failed to create vertex buffer.");
        ok = false;
    }
    if (!CreateStaticBuffer(device, gridIndexCount * 4, D3D11_BIND_INDEX_BUFFER, indices,
                            &gridIndexBuffer)) {
        DebugMessage("Failed to create index buffer.");
        ok = false;
    }
    delete[] vertices;
    delete[] indices;
    return ok;
}

bool ProjectedGridDirectX11::CreateMeshBuffers()
{
    ID3D11Device* device = GetDevice();
    if (!device) return false;
    const int n = meshResolution;
    if (n < 2) {
        DebugMessage("Failed to create vertex buffer.");
        return false;
    }
    if (n > kMaxGridSide) {
        DebugMessage("Mesh resolution out of range for the DX11 projected grid.");
        return false;
    }
    const UINT side = static_cast<UINT>(n);
    meshVertexCount = side * side;
    meshIndexCount = (side - 1) * (side + 1) * 2;

    float* vertices = new (std::nothrow) float[static_cast<size_t>(meshVertexCount) * 4];
    UINT* indices = new (std::nothrow) UINT[meshIndexCount];
    if (!vertices || !indices) {
        delete[] vertices;
        delete[] indices;
        DebugMessage(!vertices ? "Failed to allocate system memory for vertex buffer."
                               : "Failed to allocate system memory for index buffer.");
        return false;
    }
    const bool curved = IsCurved();
    const float size = static_cast<float>(meshSize);
    const float radius = static_cast<float>(radii.x);
    const float last = static_cast<float>(n - 1);
    size_t v = 0;
    for (UINT i = 0; i < side; ++i) {
        const float t = static_cast<float>(i) / last;
        const float r = t * t * t * size;
        const float drop = curved ? std::sqrt(radius * radius + r * r) - radius : 0.0f;
        for (UINT j = 0; j < side; ++j) {
            const float a = (static_cast<float>(j) / last) * 6.2831855f;
            vertices[v++] = r * std::sin(a);
            vertices[v++] = r * std::cos(a);
            vertices[v++] = -drop;
            vertices[v++] = 1.0f;
        }
    }
    FillStripIndices(indices, side);

    bool ok = true;
    if (!CreateStaticBuffer(device, meshVertexCount * 16, D3D11_BIND_VERTEX_BUFFER, vertices,
                            &meshVertexBuffer)) {
        DebugMessage("Failed to create vertex buffer.");
        ok = false;
    }
    if (!CreateStaticBuffer(device, meshIndexCount * 4, D3D11_BIND_INDEX_BUFFER, indices,
                            &meshIndexBuffer)) {
        DebugMessage("Failed to create index buffer.");
        ok = false;
    }
    delete[] vertices;
    delete[] indices;
    return ok;
}

ID3DX11Effect* ProjectedGridDirectX11::CompileEffect(const char* fileName)
{
    if (!environment) return nullptr;
    ResourceLoader* loader = environment->GetResourceLoader();
    char* text = nullptr;
    unsigned int length = 0;
    if (!loader || !loader->LoadResource(fileName, text, length, true) || !text) {
        DebugMessage("Failed to load DX11 grid shader.");
        return nullptr;
    }

    ID3D11Device* device = GetDevice();
    if (!device) {
        loader->FreeResource(text);
        return nullptr;
    }
    const WaveArrayLengths lengths = ReadWaveArrayLengths("dx11");
    if (!CheckWaveArrayLengthsAreNotNegative(lengths)) {
        loader->FreeResource(text);
        DebugMessage("Failed to compile DX11 grid shader:");
        return nullptr;
    }
    // The list is rebuilt by the next call: the effect is compiled from a copy of it.
    std::string counts[WaveArrayLengths::kCount];
    const std::vector<D3D10_SHADER_MACRO> list = MacrosWithLengths(
        GetShaderMacrosDX11(device, environment->GetHDR(), breakingWaves), lengths.values, counts);
    const auto compile = [&](const D3D10_SHADER_MACRO* macros, ID3D10Blob** compiled, ID3D10Blob** errors) {
        return D3DX11CompileFromMemory(text, length, fileName, macros, nullptr, "", "fx_5_0",
                                       D3DCOMPILE_OPTIMIZATION_LEVEL3 | D3DCOMPILE_PREFER_FLOW_CONTROL, 0,
                                       nullptr, compiled, errors, nullptr);
    };
    // Whether the device cannot hold the wake arrays: the same effect with shorter ones, compiled
    // and created.
    const auto explainLengths = [&]() {
        ExplainWaveArrayLengths(lengths, [&](const int values[WaveArrayLengths::kCount]) {
            std::string texts[WaveArrayLengths::kCount];
            const std::vector<D3D10_SHADER_MACRO> shorter = MacrosWithLengths(list.data(), values, texts);
            ID3D10Blob* code = nullptr;
            if (FAILED(compile(shorter.data(), &code, nullptr)) || !code) {
                SafeRelease(code);
                return false;
            }
            ID3DX11Effect* trial = nullptr;
            const HRESULT made =
                D3DX11CreateEffectFromMemory(code->GetBufferPointer(), code->GetBufferSize(), 0, device, &trial);
            code->Release();
            const bool valid = SUCCEEDED(made) && trial && trial->IsValid();
            SafeRelease(trial);
            return valid;
        });
    };
    ID3D10Blob* compiled = nullptr;
    ID3D10Blob* errors = nullptr;
    const HRESULT hr = compile(list.data(), &compiled, &errors);

    if (FAILED(hr) || !compiled) {
        explainLengths();
        loader->FreeResource(text);
        DebugMessage("Failed to compile DX11 grid shader:");
        if (errors) {
            // The compiler's text, which need not end with a terminator.
            const char* message = static_cast<const char*>(errors->GetBufferPointer());
            const size_t size = errors->GetBufferSize();
            if (message && size > 0) {
                char* copy = new (std::nothrow) char[size + 1];
                if (copy) {
                    std::memcpy(copy, message, size);
                    copy[size] = '\0';
                    DebugMessage(copy);
                    delete[] copy;
                }
            }
            errors->Release();
        }
        SafeRelease(compiled);
        return nullptr;
    }

    ID3DX11Effect* effect = nullptr;
    const HRESULT created = D3DX11CreateEffectFromMemory(compiled->GetBufferPointer(),
                                                         compiled->GetBufferSize(), 0, device,
                                                         &effect);
    compiled->Release();
    SafeRelease(errors);
    if (SUCCEEDED(created) && effect && effect->IsValid()) {
        loader->FreeResource(text);
        return effect;
    }
    SafeRelease(effect);
    explainLengths();
    loader->FreeResource(text);
    DebugMessage("Failed to create DX11 grid effect");
    return nullptr;
}

bool ProjectedGridDirectX11::LookUpVariables(ID3DX11Effect* effect, EffectVariables& vars,
                                             bool patch)
{
    vars.invModelviewProj = MatrixNamed(effect, "invModelviewProj");
    vars.plane = VectorNamed(effect, "plane");
    vars.radii = VectorNamed(effect, "radii");
    vars.oneOverRadii = VectorNamed(effect, "oneOverRadii");
    vars.basis = MatrixNamed(effect, "basis");
    vars.invBasis = MatrixNamed(effect, "invBasis");
    vars.north = VectorNamed(effect, "north");
    vars.cameraPos = VectorNamed(effect, "cameraPos");
    vars.gridSize = ScalarNamed(effect, "gridSize");
    vars.gridScale = MatrixNamed(effect, "gridScale");
    vars.antiAliasing = ScalarNamed(effect, "antiAliasing");
    vars.fogColor = VectorNamed(effect, "fogColor");
    vars.fogDensity = ScalarNamed(effect, "fogDensity");
    vars.fogDensityBelow = ScalarNamed(effect, "fogDensityBelow");
    vars.cubeMapMatrix = MatrixNamed(effect, "cubeMapMatrix");
    vars.planarReflectionMapMatrix = MatrixNamed(effect, "planarReflectionMapMatrix");
    vars.floorPlanePoint = VectorNamed(effect, "floorPlanePoint");
    vars.floorPlaneNormal = VectorNamed(effect, "floorPlaneNormal");
    vars.planarHeight = ScalarNamed(effect, "planarHeight");
    vars.modelMatrix = patch ? MatrixNamed(effect, "modelMatrix") : nullptr;
    vars.planarAdjust = ScalarNamed(effect, "planarAdjust");
    vars.referenceLocation = VectorNamed(effect, "referenceLocation");
    vars.east = VectorNamed(effect, "east");
    vars.northPole = VectorNamed(effect, "northPole");
    vars.modelview = MatrixNamed(effect, "modelview");
    vars.projection = MatrixNamed(effect, "projection");
    vars.depthOffset = ScalarNamed(effect, "depthOffset");
    vars.hasHeightMap = ScalarNamed(effect, "hasHeightMap");
    vars.heightMap = ResourceNamed(effect, "heightMap");
    vars.heightMapMatrix = MatrixNamed(effect, "heightMapMatrix");
    vars.seaLevel = ScalarNamed(effect, "seaLevel");
    vars.planarReflectionBlend = ScalarNamed(effect, "planarReflectionBlend");

    if (breakingWaves) {
        vars.kexp = ScalarNamed(effect, "kexp");
        vars.breakerWavelength = ScalarNamed(effect, "breakerWavelength");
        vars.breakerWavelengthVariance = ScalarNamed(effect, "breakerWavelengthVariance");
        vars.breakerDirection = VectorNamed(effect, "breakerDirection");
        vars.breakerAmplitude = ScalarNamed(effect, "breakerAmplitude");
        vars.breakerPhaseConstant = ScalarNamed(effect, "breakerPhaseConstant");
        vars.surgeDepth = ScalarNamed(effect, "surgeDepth");
        vars.steepnessVariance = ScalarNamed(effect, "steepnessVariance");
        ID3DX11EffectVariable* const breakers[] = {
            vars.kexp, vars.breakerWavelength, vars.breakerWavelengthVariance,
            vars.breakerDirection, vars.breakerAmplitude, vars.breakerPhaseConstant,
            vars.surgeDepth, vars.steepnessVariance};
        for (ID3DX11EffectVariable* variable : breakers) {
            // An effect without them cannot draw breakers: they stay off for good.
            if (!Valid(variable)) breakingWaves = false;
        }
    }

    const void* const required[] = {
        vars.invModelviewProj, vars.plane, vars.radii, vars.oneOverRadii, vars.basis,
        vars.invBasis, vars.north, vars.cameraPos, vars.gridSize, vars.gridScale,
        vars.antiAliasing, vars.fogColor, vars.fogDensity, vars.cubeMapMatrix,
        vars.planarReflectionMapMatrix, vars.floorPlanePoint, vars.floorPlaneNormal,
        vars.modelview, vars.projection};
    for (const void* variable : required) {
        if (!variable) return false;
    }
    return !patch || vars.modelMatrix;
}

bool ProjectedGridDirectX11::LoadShaders()
{
    if (!environment) return false;
    if (waterModelType == GERSTNER) {
        gridEffect =
            CompileEffect(GetOceanShaderFilename(environment, false, false, false).c_str());
    } else {
        gridEffect = CompileEffect(GetOceanShaderFilename(environment, true, false, false).c_str());
        patchEffect = CompileEffect(GetOceanShaderFilename(environment, true, false, true).c_str());
    }
    if (!gridEffect) return false;

    if (!LookUpVariables(gridEffect, gridVariables, false)) {
        DebugMessage("Null effect variable(s) in DX11 projected grid shader");
        return false;
    }
    gridTechnique = gridEffect->GetTechniqueByName("ColorTech");
    if (!gridTechnique || !gridTechnique->IsValid()) {
        gridTechnique = nullptr;
        DebugMessage("ColorTech technique not found in the DX11 projected grid shader.");
        return false;
    }
    ID3D11Device* device = GetDevice();
    ID3DX11EffectPass* pass = gridTechnique->GetPassByIndex(0);
    if (!device || !pass || !pass->IsValid()) return false;
    D3DX11_PASS_DESC passDesc;
    std::memset(&passDesc, 0, sizeof(passDesc));
    if (FAILED(pass->GetDesc(&passDesc))) return false;
    const D3D11_INPUT_ELEMENT_DESC gridElement = {
        "POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
    if (FAILED(device->CreateInputLayout(&gridElement, 1, passDesc.pIAInputSignature,
                                         passDesc.IAInputSignatureSize, &gridInputLayout))) {
        gridInputLayout = nullptr;
        DebugMessage("Failed to create input layout for DX11 grid shader.");
        return false;
    }

    if (patchEffect) {
        if (!LookUpVariables(patchEffect, patchVariables, true)) {
            DebugMessage("Null effect variable(s) in DX11 patch shader");
            return false;
        }
        patchTechnique = patchEffect->GetTechniqueByName("ColorTech");
        if (patchTechnique && !patchTechnique->IsValid()) patchTechnique = nullptr;
    }
    return true;
}

void ProjectedGridDirectX11::CreatePatchInputLayout(int vertexStride)
{
    if (!environment || vertexStride == patchVertexStride) return;
    patchVertexStride = vertexStride;
    SafeRelease(patchInputLayout);
    if (!patchTechnique) return;

    ID3D11Device* device = GetDevice();
    ID3DX11EffectPass* pass = patchTechnique->GetPassByIndex(0);
    if (!device || !pass || !pass->IsValid()) return;
    D3DX11_PASS_DESC passDesc;
    std::memset(&passDesc, 0, sizeof(passDesc));
    if (FAILED(pass->GetDesc(&passDesc))) return;
    const D3D11_INPUT_ELEMENT_DESC element = {
        "POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
    if (FAILED(device->CreateInputLayout(&element, 1, passDesc.pIAInputSignature,
                                         passDesc.IAInputSignatureSize, &patchInputLayout))) {
        patchInputLayout = nullptr;
        DebugMessage("Failed to create input layout for patch shader.");
    }
}

// --- Constants ------------------------------------------------------------------------------

const float* ProjectedGridDirectX11::ToFloatMatrix4(const Matrix4& m)
{
    static float out[16];
    for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(m.m[i]);
    return out;
}

const float* ProjectedGridDirectX11::ToFloatMatrix3(const Matrix3& m)
{
    static float out[16];
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            out[row * 4 + column] = static_cast<float>(m.m[row * 3 + column]);
        out[row * 4 + 3] = 0.0f;
    }
    out[12] = out[13] = out[14] = 0.0f;
    out[15] = 1.0f;
    return out;
}

const float* ProjectedGridDirectX11::ToFloatVector3(const Vector3& v)
{
    static float out[4];
    out[0] = static_cast<float>(v.x);
    out[1] = static_cast<float>(v.y);
    out[2] = static_cast<float>(v.z);
    out[3] = 1.0f;
    return out;
}

const float* ProjectedGridDirectX11::ToFloatVector4(double x, double y, double z, double w)
{
    static float out[4];
    out[0] = static_cast<float>(x);
    out[1] = static_cast<float>(y);
    out[2] = static_cast<float>(z);
    out[3] = static_cast<float>(w);
    return out;
}

bool ProjectedGridDirectX11::SetShaderConstants(bool aboveWater)
{
    return UploadConstants(gridEffect, gridInputLayout, gridVariables, nullptr, aboveWater);
}

bool ProjectedGridDirectX11::SetPatchShaderConstants(const Matrix4& model, bool aboveWater)
{
    return UploadConstants(patchEffect, patchInputLayout, patchVariables, &model, aboveWater);
}

bool ProjectedGridDirectX11::UploadConstants(ID3DX11Effect* effect, ID3D11InputLayout* layout,
                                             EffectVariables& vars, const Matrix4* model,
                                             bool aboveWater)
{
    if (!effect || !environment || !waterModel || !GetDevice()) return false;
    ID3D11DeviceContext* context = GetContext();
    if (!context) return false;
    if (!layout) {
        context->Release();
        return false;
    }
    context->IASetInputLayout(layout);
    context->Release();

    // The values shared with the other renderers. The view keeps its translation on flat worlds
    // (the effects work in world coordinates there) and drops it on curved ones, as for a patch.
    GridConstants c;
    ComputeGridConstants(c, true, aboveWater, model, true);

    if (!vars.antiAliasing) return false;
    if (Valid(vars.antiAliasing)) vars.antiAliasing->SetFloat(static_cast<float>(c.antiAliasing));

    if (Valid(vars.fogColor))
        vars.fogColor->SetFloatVector(ToFloatVector3(c.fogColor));
    if (Valid(vars.fogDensity)) vars.fogDensity->SetFloat(c.fogDensity);
    if (Valid(vars.fogDensityBelow)) vars.fogDensityBelow->SetFloat(c.fogDensityBelow);

    if (Valid(vars.floorPlanePoint) && Valid(vars.floorPlaneNormal)) {
        vars.floorPlanePoint->SetFloatVector(ToFloatVector3(c.floorPlanePoint));
        vars.floorPlaneNormal->SetFloatVector(ToFloatVector3(c.floorPlaneNormal));
    }

    if (!vars.cameraPos) return false;
    const Vector3 camera = environment->GetCameraPosition();
    if (Valid(vars.cameraPos)) vars.cameraPos->SetFloatVector(ToFloatVector3(camera));

    if (!vars.modelview || !vars.projection || !vars.depthOffset || !vars.invModelviewProj)
        return false;
    if (Valid(vars.modelview)) vars.modelview->SetMatrix(ToFloatMatrix4(c.modelView));
    if (Valid(vars.projection)) vars.projection->SetMatrix(ToFloatMatrix4(c.projection));
    if (Valid(vars.invModelviewProj))
        vars.invModelviewProj->SetMatrix(ToFloatMatrix4(c.inverseModelViewProjection));
    if (Valid(vars.depthOffset)) vars.depthOffset->SetFloat(c.depthOffset);
    if (model && Valid(vars.modelMatrix)) vars.modelMatrix->SetMatrix(ToFloatMatrix4(*model));

    if (!vars.gridScale || !vars.basis || !vars.invBasis || !vars.gridSize) return false;
    if (Valid(vars.gridScale)) vars.gridScale->SetMatrix(ToFloatMatrix4(c.projector));
    if (Valid(vars.basis)) vars.basis->SetMatrix(ToFloatMatrix3(c.basis));
    if (Valid(vars.invBasis)) vars.invBasis->SetMatrix(ToFloatMatrix3(c.inverseBasis));

    if (Valid(vars.cubeMapMatrix)) vars.cubeMapMatrix->SetMatrix(ToFloatMatrix3(c.cubeMapMatrix));
    if (Valid(vars.planarReflectionMapMatrix))
        vars.planarReflectionMapMatrix->SetMatrix(ToFloatMatrix3(c.planarReflectionMapMatrix));
    if (Valid(vars.gridSize)) vars.gridSize->SetFloat(c.gridSize);
    if (Valid(vars.planarHeight)) vars.planarHeight->SetFloat(c.planarHeight);
    if (Valid(vars.seaLevel)) vars.seaLevel->SetFloat(c.seaLevel);
    if (Valid(vars.planarReflectionBlend))
        vars.planarReflectionBlend->SetFloat(c.planarReflectionBlend);

    if (c.heightMap) {
        if (Valid(vars.heightMap))
            vars.heightMap->SetResource(static_cast<ID3D11ShaderResourceView*>(c.heightMap));
        if (Valid(vars.hasHeightMap)) vars.hasHeightMap->SetBool(true);
        if (Valid(vars.heightMapMatrix))
            vars.heightMapMatrix->SetMatrix(ToFloatMatrix4(c.heightMapMatrix));
    } else if (Valid(vars.hasHeightMap)) {
        vars.hasHeightMap->SetBool(false);
    }

    if (breakingWaves) {
        const BreakingWavesParameters& b = environment->GetBreakingWavesParameters();
        vars.kexp->SetFloat(b.kexp);
        vars.breakerWavelength->SetFloat(b.wavelength);
        vars.breakerWavelengthVariance->SetFloat(b.wavelengthVariance);
        vars.breakerDirection->SetFloatVector(ToFloatVector3(b.direction));
        vars.breakerAmplitude->SetFloat(b.amplitude);
        vars.breakerPhaseConstant->SetFloat(b.phaseConstant);
        vars.surgeDepth->SetFloat(b.surgeDepth);
        vars.steepnessVariance->SetFloat(b.steepnessVariance);
    }

    if (!vars.plane || !vars.north || !vars.radii || !vars.oneOverRadii) return false;
    const double seaLevel = environment->GetSeaLevel();
    switch (environment->GetCoordinateSystem()) {
    case FLAT_Z_UP:
    case FLAT_Y_UP: {
        const bool zUp = environment->GetCoordinateSystem() == FLAT_Z_UP;
        // A camera lying exactly in the sea plane is nudged off it.
        double s = seaLevel;
        if ((zUp ? camera.z : camera.y) == s) s += 0.01;
        if (Valid(vars.plane))
            vars.plane->SetFloatVector(ToFloatVector4(0.0, zUp ? 0.0 : 1.0, zUp ? 1.0 : 0.0, -s));
        break;
    }
    default: {
        Vector3 poleUsed;
        ComputeNorthEast(camera, poleUsed);
        if (Valid(vars.north)) vars.north->SetFloatVector(ToFloatVector3(north));
        if (Valid(vars.east)) vars.east->SetFloatVector(ToFloatVector3(east));
        if (Valid(vars.northPole)) vars.northPole->SetFloatVector(ToFloatVector3(poleUsed));
        const Vector3 r(radii.x + seaLevel, radii.y + seaLevel, radii.z + seaLevel);
        if (Valid(vars.radii)) vars.radii->SetFloatVector(ToFloatVector3(r));
        if (Valid(vars.oneOverRadii))
            vars.oneOverRadii->SetFloatVector(ToFloatVector4(1.0 / r.x, 1.0 / r.y, 1.0 / r.z, 1.0));
        if (!Valid(vars.plane)) return true;

        // The plane tangent to the sea-level ellipsoid below the camera, relative to the camera:
        // (normal, camera height), the height negative inside the ellipsoid.
        Vector3 up = camera;
        up.Normalize();
        Vector3 h(0.0, 0.0, 0.0);
        ProjectToEllipsoid(camera, -up, h, 0.0);
        Vector3 g(h.x / (r.x * r.x), h.y / (r.y * r.y), h.z / (r.z * r.z));
        g.Normalize();
        double d = (camera - h).Length();
        if (h.SquaredLength() > camera.SquaredLength()) d = -d;
        vars.plane->SetFloatVector(ToFloatVector4(g.x, g.y, g.z, d));
        if (Valid(vars.planarAdjust)) vars.planarAdjust->SetFloat(planarAdjust);
        if (Valid(vars.referenceLocation))
            vars.referenceLocation->SetFloatVector(
                ToFloatVector4(std::fmod(camera.x + 50000.0, 100000.0),
                               std::fmod(camera.y + 50000.0, 100000.0),
                               std::fmod(camera.z + 50000.0, 100000.0), 1.0));
        break;
    }
    }
    return true;
}

// --- Drawing --------------------------------------------------------------------------------

void ProjectedGridDirectX11::Draw(double time, bool depthWrite, bool aboveWater)
{
    if (ShouldUseMesh()) {
        DrawMesh(time, depthWrite, aboveWater);
        return;
    }
    if (!waterModel || !lightingModel || !wakeManager) return;
    if (!SetShaderConstants(aboveWater)) return;
    if (!waterModel->PrepShaders(time)) return;
    if (!wakeManager->PrepShaders(environment)) return;
    if (!lightingModel->PrepShaders()) return;

    if (!environment || !gridVertexBuffer || !gridIndexBuffer || !gridEffect || !gridTechnique)
        return;
    ID3D11DeviceContext* context = GetContext();
    if (!context) return;

    ID3DX11EffectPass* pass = gridTechnique->GetPassByIndex(0);
    if (!pass || FAILED(pass->Apply(0, context))) {
        DebugMessage("Failed to apply DX11 grid shader.");
        context->Release();
        return;
    }
    const UINT stride = 8;
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &gridVertexBuffer, &stride, &offset);
    context->IASetIndexBuffer(gridIndexBuffer, DXGI_FORMAT_R32_UINT, 0);
    context->RSSetState(wireframe ? wireframeRasterizerState : solidRasterizerState);
    context->OMSetDepthStencilState(depthWrite ? depthState : depthStateNoWrites, 0);
    const FLOAT blendFactor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    context->OMSetBlendState(blendState, blendFactor, 0xFFFFFFFF);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context->DrawIndexed(gridIndexCount, 0, 0);
    if (wireframe) context->RSSetState(solidRasterizerState);
    context->Release();
}

void ProjectedGridDirectX11::DrawMesh(double time, bool depthWrite, bool aboveWater)
{
    ID3D11DeviceContext* context = GetContext();
    if (!context) return;
    const UINT stride = 16;
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &meshVertexBuffer, &stride, &offset);
    context->IASetIndexBuffer(meshIndexBuffer, DXGI_FORMAT_R32_UINT, 0);
    context->RSSetState(wireframe ? wireframeRasterizerStateCCW : solidRasterizerStateCCW);
    context->OMSetDepthStencilState(depthWrite ? depthState : depthStateNoWrites, 0);
    const FLOAT blendFactor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    context->OMSetBlendState(blendState, blendFactor, 0xFFFFFFFF);

    Matrix4 model;
    ComputeMeshMatrix(model);
    // Without the patch effect bound (a Gerstner sea has none) the mesh is not drawn: the
    // pipeline would still hold whatever shaders were bound before.
    if (SetPatchShader(time, 16, 0, false, &model, aboveWater)) {
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        context->DrawIndexed(meshIndexCount, 0, 0);
    }
    if (wireframe) context->RSSetState(solidRasterizerState);
    UnsetPatchShader();
    context->Release();
}

bool ProjectedGridDirectX11::SetPatchShader(double time, int vertexStride, int, bool,
                                            const Matrix4* model, bool aboveWater)
{
    CreatePatchInputLayout(vertexStride);
    if (!waterModel || !lightingModel || !wakeManager) return false;
    const Matrix4 identity;
    if (!SetPatchShaderConstants(model ? *model : identity, aboveWater)) return false;
    if (!waterModel->PrepPatchShaders(time)) return false;
    if (!wakeManager->PrepPatchShaders(environment)) return false;
    if (!lightingModel->PrepPatchShaders()) return false;

    if (!environment || !gridVertexBuffer || !gridIndexBuffer || !patchEffect || !patchTechnique)
        return false;
    ID3D11DeviceContext* context = GetContext();
    if (!context) return false;
    ID3DX11EffectPass* pass = patchTechnique->GetPassByIndex(0);
    const bool applied = pass && SUCCEEDED(pass->Apply(0, context));
    context->Release();
    if (!applied) {
        DebugMessage("Failed to apply DX11 patch shader.");
        return false;
    }
    return true;
}

bool ProjectedGridDirectX11::UnsetPatchShader()
{
    return true;
}

ShaderHandle ProjectedGridDirectX11::GetShader()
{
    return gridEffect;
}

ShaderHandle ProjectedGridDirectX11::GetPatchShader()
{
    return patchEffect;
}

bool ProjectedGridDirectX11::SetDefaultState()
{
    ID3D11DeviceContext* context = GetContext();
    if (!context) return false;
    context->CSSetShader(nullptr, nullptr, 0);
    context->DSSetShader(nullptr, nullptr, 0);
    context->HSSetShader(nullptr, nullptr, 0);
    context->PSSetShader(nullptr, nullptr, 0);
    context->VSSetShader(nullptr, nullptr, 0);
    context->RSSetScissorRects(0, nullptr);
    const FLOAT blendFactor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    context->OMSetBlendState(nullptr, blendFactor, 0xFFFFFFFF);
    context->Release();
    return true;
}

// --- Saving and restoring the host's state --------------------------------------------------

namespace {

template <class Record, class Shader>
void CaptureStage(Record& stage,
                  void (STDMETHODCALLTYPE ID3D11DeviceContext::*getShader)(Shader**,
                                                                           ID3D11ClassInstance**,
                                                                           UINT*),
                  void (STDMETHODCALLTYPE ID3D11DeviceContext::*getBuffers)(UINT, UINT,
                                                                            ID3D11Buffer**),
                  void (STDMETHODCALLTYPE ID3D11DeviceContext::*getSamplers)(
                      UINT, UINT, ID3D11SamplerState**),
                  void (STDMETHODCALLTYPE ID3D11DeviceContext::*getViews)(
                      UINT, UINT, ID3D11ShaderResourceView**),
                  ID3D11DeviceContext* context)
{
    stage.classInstanceCount = PipelineStateRecord::kClassInstances;
    (context->*getShader)(&stage.shader, stage.classInstances, &stage.classInstanceCount);
    // The count comes back as the number bound, which may exceed what the record holds.
    if (stage.classInstanceCount > PipelineStateRecord::kClassInstances) {
        stage.classInstanceCount = PipelineStateRecord::kClassInstances;
    }
    (context->*getBuffers)(0, PipelineStateRecord::kConstantBuffers, stage.constantBuffers);
    (context->*getSamplers)(0, PipelineStateRecord::kSamplers, stage.samplers);
    (context->*getViews)(0, PipelineStateRecord::kShaderResources, stage.shaderResources);
}

template <class Record, class Shader>
void RestoreStage(Record& stage,
                  void (STDMETHODCALLTYPE ID3D11DeviceContext::*setShader)(
                      Shader*, ID3D11ClassInstance* const*, UINT),
                  void (STDMETHODCALLTYPE ID3D11DeviceContext::*setBuffers)(
                      UINT, UINT, ID3D11Buffer* const*),
                  void (STDMETHODCALLTYPE ID3D11DeviceContext::*setSamplers)(
                      UINT, UINT, ID3D11SamplerState* const*),
                  void (STDMETHODCALLTYPE ID3D11DeviceContext::*setViews)(
                      UINT, UINT, ID3D11ShaderResourceView* const*),
                  ID3D11DeviceContext* context)
{
    (context->*setShader)(stage.shader, stage.classInstances, stage.classInstanceCount);
    (context->*setBuffers)(0, PipelineStateRecord::kConstantBuffers, stage.constantBuffers);
    (context->*setSamplers)(0, PipelineStateRecord::kSamplers, stage.samplers);
    (context->*setViews)(0, PipelineStateRecord::kShaderResources, stage.shaderResources);
}

template <class Stage>
void ReleaseStage(Stage& stage)
{
    SafeRelease(stage.shader);
    for (UINT i = 0; i < PipelineStateRecord::kClassInstances; ++i)
        SafeRelease(stage.classInstances[i]);
    for (ID3D11Buffer*& buffer : stage.constantBuffers) SafeRelease(buffer);
    for (ID3D11SamplerState*& sampler : stage.samplers) SafeRelease(sampler);
    for (ID3D11ShaderResourceView*& view : stage.shaderResources) SafeRelease(view);
}

} // namespace

void ProjectedGridDirectX11::ReleaseRecord(PipelineStateRecord& record)
{
    SafeRelease(record.rasterizerState);
    SafeRelease(record.blendState);
    SafeRelease(record.depthStencilState);
    SafeRelease(record.inputLayout);
    SafeRelease(record.indexBuffer);
    for (ID3D11Buffer*& buffer : record.vertexBuffers) SafeRelease(buffer);
    for (ID3D11RenderTargetView*& view : record.renderTargets) SafeRelease(view);
    SafeRelease(record.depthStencilView);
    for (ID3D11UnorderedAccessView*& view : record.outputMergerViews) SafeRelease(view);
    for (ID3D11Buffer*& buffer : record.streamOutputTargets) SafeRelease(buffer);
    ReleaseStage(record.compute);
    for (ID3D11UnorderedAccessView*& view : record.computeViews) SafeRelease(view);
    ReleaseStage(record.domain);
    ReleaseStage(record.geometry);
    ReleaseStage(record.hull);
    ReleaseStage(record.pixel);
    ReleaseStage(record.vertex);
}

bool ProjectedGridDirectX11::PushState()
{
    if (!GetDevice()) return false;
    ID3D11DeviceContext* context = GetContext();
    if (!context) return true;

    // The record is built in place at the top of the stack, so that its storage is reused from
    // one frame to the next.
    savedStates.emplace_back();
    PipelineStateRecord& r = savedStates.back();
    std::memset(&r, 0, sizeof(r));

    context->RSGetState(&r.rasterizerState);
    context->OMGetDepthStencilState(&r.depthStencilState, &r.stencilReference);
    context->OMGetBlendState(&r.blendState, r.blendFactor, &r.sampleMask);
    context->IAGetInputLayout(&r.inputLayout);
    context->IAGetIndexBuffer(&r.indexBuffer, &r.indexFormat, &r.indexOffset);
    context->IAGetPrimitiveTopology(&r.topology);
    context->IAGetVertexBuffers(0, PipelineStateRecord::kVertexBuffers, r.vertexBuffers,
                                r.vertexStrides, r.vertexOffsets);
    context->OMGetRenderTargetsAndUnorderedAccessViews(
        PipelineStateRecord::kRenderTargets, r.renderTargets, &r.depthStencilView, 0,
        PipelineStateRecord::kOutputMergerViews, r.outputMergerViews);
    r.scissorCount = PipelineStateRecord::kRectangles;
    context->RSGetScissorRects(&r.scissorCount, r.scissors);
    r.viewportCount = PipelineStateRecord::kRectangles;
    context->RSGetViewports(&r.viewportCount, r.viewports);
    context->SOGetTargets(PipelineStateRecord::kStreamOutputTargets, r.streamOutputTargets);

    typedef ID3D11DeviceContext C;
    CaptureStage(r.compute, &C::CSGetShader, &C::CSGetConstantBuffers, &C::CSGetSamplers,
                 &C::CSGetShaderResources, context);
    context->CSGetUnorderedAccessViews(0, PipelineStateRecord::kComputeViews, r.computeViews);
    CaptureStage(r.domain, &C::DSGetShader, &C::DSGetConstantBuffers, &C::DSGetSamplers,
                 &C::DSGetShaderResources, context);
    CaptureStage(r.geometry, &C::GSGetShader, &C::GSGetConstantBuffers, &C::GSGetSamplers,
                 &C::GSGetShaderResources, context);
    CaptureStage(r.hull, &C::HSGetShader, &C::HSGetConstantBuffers, &C::HSGetSamplers,
                 &C::HSGetShaderResources, context);
    CaptureStage(r.pixel, &C::PSGetShader, &C::PSGetConstantBuffers, &C::PSGetSamplers,
                 &C::PSGetShaderResources, context);
    CaptureStage(r.vertex, &C::VSGetShader, &C::VSGetConstantBuffers, &C::VSGetSamplers,
                 &C::VSGetShaderResources, context);
    context->Release();
    return true;
}

bool ProjectedGridDirectX11::PopState()
{
    ID3D11Device* device = GetDevice();
    if (!device) return false;
    ID3D11DeviceContext* context = GetContext();
    if (!context) return true;
    if (savedStates.empty()) {
        context->Release();
        return true;
    }
    PipelineStateRecord& r = savedStates.back();

    context->IASetInputLayout(r.inputLayout);
    context->RSSetState(r.rasterizerState);
    context->OMSetDepthStencilState(r.depthStencilState, r.stencilReference);
    context->IASetIndexBuffer(r.indexBuffer, r.indexFormat, r.indexOffset);
    context->IASetPrimitiveTopology(r.topology);
    context->IASetVertexBuffers(0, PipelineStateRecord::kVertexBuffers, r.vertexBuffers,
                                r.vertexStrides, r.vertexOffsets);
    context->OMSetBlendState(r.blendState, r.blendFactor, r.sampleMask);
    context->OMSetRenderTargets(PipelineStateRecord::kRenderTargets, r.renderTargets,
                                r.depthStencilView);
    context->RSSetScissorRects(r.scissorCount, r.scissors);
    context->RSSetViewports(r.viewportCount, r.viewports);
    const UINT streamOffsets[PipelineStateRecord::kStreamOutputTargets] = {0, 0, 0, 0};
    context->SOSetTargets(PipelineStateRecord::kStreamOutputTargets, r.streamOutputTargets,
                          streamOffsets);

    typedef ID3D11DeviceContext C;
    RestoreStage(r.compute, &C::CSSetShader, &C::CSSetConstantBuffers, &C::CSSetSamplers,
                 &C::CSSetShaderResources, context);
    if (device->GetFeatureLevel() >= D3D_FEATURE_LEVEL_11_0) {
        // Counters of append and consume buffers are kept.
        const UINT keepCounters[PipelineStateRecord::kComputeViews] = {
            0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
            0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        context->CSSetUnorderedAccessViews(0, PipelineStateRecord::kComputeViews, r.computeViews,
                                           keepCounters);
    }
    RestoreStage(r.domain, &C::DSSetShader, &C::DSSetConstantBuffers, &C::DSSetSamplers,
                 &C::DSSetShaderResources, context);
    RestoreStage(r.geometry, &C::GSSetShader, &C::GSSetConstantBuffers, &C::GSSetSamplers,
                 &C::GSSetShaderResources, context);
    RestoreStage(r.hull, &C::HSSetShader, &C::HSSetConstantBuffers, &C::HSSetSamplers,
                 &C::HSSetShaderResources, context);
    RestoreStage(r.pixel, &C::PSSetShader, &C::PSSetConstantBuffers, &C::PSSetSamplers,
                 &C::PSSetShaderResources, context);
    RestoreStage(r.vertex, &C::VSSetShader, &C::VSSetConstantBuffers, &C::VSSetSamplers,
                 &C::VSSetShaderResources, context);

    // Every reference the capture took goes now that it is bound again (or, for the output
    // merger's unordered-access views, dropped).
    ReleaseRecord(r);
    savedStates.pop_back();
    context->Release();
    return true;
}

} // namespace Wavora
