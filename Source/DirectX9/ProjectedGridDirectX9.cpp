#include "DirectX9/ProjectedGridDirectX9.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "DebugMessage.h"
#include "DirectX9/ShaderMacrosDX9.h"
#include "Environment.h"
#include "OceanLightingModel.h"
#include "ResourceLoader.h"
#include "ShaderFilenames.h"
#include "WakeManager.h"
#include "WaveArrayLengths.h"

namespace Wavora {

namespace {

const char* const kParameterFailure =
    "Failed to set one or more shader parameters in the DX9 projected grid shader.";

DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

template <typename T>
void ReleaseObject(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}

// The strip indices of rowPairs row pairs of a grid `width` vertices wide: per pair a degenerate
// start, the width pairs (n, n + width), a degenerate end.
template <typename Index>
void FillStripIndices(Index* out, unsigned int width, unsigned int rowPairs)
{
    unsigned int i = 0;
    for (unsigned int row = 0; row < rowPairs; ++row) {
        unsigned int n = row * width;
        out[i++] = static_cast<Index>(n);
        for (unsigned int k = 0; k < width; ++k, ++n) {
            out[i++] = static_cast<Index>(n);
            out[i++] = static_cast<Index>(n + width);
        }
        out[i] = out[i - 1];
        ++i;
    }
}

// Copies bytes into a buffer through Lock/Unlock; false when the lock fails.
template <typename Buffer>
bool FillBuffer(Buffer* buffer, const void* data, unsigned int bytes)
{
    void* target = nullptr;
    if (buffer->Lock(0, 0, &target, 0) != D3D_OK || !target) return false;
    std::memcpy(target, data, bytes);
    buffer->Unlock();
    return true;
}

} // namespace

ProjectedGridDirectX9::ProjectedGridDirectX9(bool breakingWavesWanted)
    : ProjectedGrid(breakingWavesWanted), chunkVertexBuffers(nullptr), gridIndexBuffer(nullptr),
      gridDeclaration(nullptr), meshVertexBuffer(nullptr), meshIndexBuffer(nullptr),
      meshDeclaration(nullptr), meshVertexCount(0), meshIndexCount(0), gridEffect(nullptr),
      patchEffect(nullptr), chunkIndexCount(0), gridVertexCount(0), chunkCount(0),
      chunkVertexCount(0), gridBegun(false), gridInPass(false), patchBegun(false),
      patchInPass(false)
{
    std::memset(&gridHandles, 0, sizeof(gridHandles));
    std::memset(&patchHandles, 0, sizeof(patchHandles));
}

ProjectedGridDirectX9::~ProjectedGridDirectX9()
{
    ReleaseAll();
    // Blocks still on the stack are released without being applied.
    for (IDirect3DStateBlock9* block : stateBlocks) block->Release();
    stateBlocks.clear();
}

void ProjectedGridDirectX9::ReleaseAll()
{
    EndEffect(gridEffect, gridBegun, gridInPass);
    EndEffect(patchEffect, patchBegun, patchInPass);
    ReleaseObject(gridEffect);
    ReleaseObject(patchEffect);
    if (chunkVertexBuffers) {
        for (unsigned int c = 0; c < chunkCount; ++c) ReleaseObject(chunkVertexBuffers[c]);
        delete[] chunkVertexBuffers;
        chunkVertexBuffers = nullptr;
    }
    ReleaseObject(gridIndexBuffer);
    ReleaseObject(gridDeclaration);
    ReleaseObject(meshIndexBuffer);
    ReleaseObject(meshVertexBuffer);
    ReleaseObject(meshDeclaration);
    chunkCount = chunkVertexCount = chunkIndexCount = gridVertexCount = 0;
    meshVertexCount = meshIndexCount = 0;
    std::memset(&gridHandles, 0, sizeof(gridHandles));
    std::memset(&patchHandles, 0, sizeof(patchHandles));
}

IDirect3DDevice9* ProjectedGridDirectX9::Device() const
{
    return environment ? static_cast<IDirect3DDevice9*>(environment->GetDevice()) : nullptr;
}

void ProjectedGridDirectX9::EndEffect(ID3DXEffect* effect, bool& begun, bool& inPass)
{
    if (effect && inPass) effect->EndPass();
    if (effect && begun) effect->End();
    begun = inPass = false;
}

// ---------------------------------------------------------------------------------------------
// Float conversions.

const D3DXMATRIX* ProjectedGridDirectX9::ToFloatMatrix4(const Matrix4& m)
{
    static D3DXMATRIX out;
    for (int i = 0; i < 16; ++i) out.m[i / 4][i % 4] = static_cast<float>(m.m[i]);
    return &out;
}

const D3DXMATRIX* ProjectedGridDirectX9::ToFloatMatrix3(const Matrix3& m)
{
    static D3DXMATRIX out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = (r < 3 && c < 3) ? static_cast<float>(m.m[r * 3 + c]) : (r == c ? 1.0f : 0.0f);
    return &out;
}

const D3DXVECTOR4* ProjectedGridDirectX9::ToFloatVector3(const Vector3& v)
{
    static D3DXVECTOR4 out;
    out.x = static_cast<float>(v.x);
    out.y = static_cast<float>(v.y);
    out.z = static_cast<float>(v.z);
    out.w = 1.0f;
    return &out;
}

const D3DXVECTOR4* ProjectedGridDirectX9::ToFloatVector4(const Vector4& v)
{
    static D3DXVECTOR4 out;
    out.x = static_cast<float>(v.x);
    out.y = static_cast<float>(v.y);
    out.z = static_cast<float>(v.z);
    out.w = static_cast<float>(v.w);
    return &out;
}

// ---------------------------------------------------------------------------------------------
// Creation.

bool ProjectedGridDirectX9::Initialize(Environment* env, WaterModelType type, int n)
{
    if (!ProjectedGrid::Initialize(env, type, n)) return false;
    ReleaseAll();

    IDirect3DDevice9* device = Device();
    if (!device) return false;
    // The 16-bit chunking needs at least two rows per chunk, and the grid two rows.
    if (n < kMinResolution || n > kMaxResolution) {
        DebugMessage("Grid resolution out of range for the DX9 projected grid.");
        return false;
    }
    if (meshResolution < 2 || meshResolution > kMaxResolution) {
        // Above the limit the vertex and index counts no longer fit the 32-bit sizes.
        DebugMessage("Mesh resolution out of range for the DX9 projected grid.");
        return false;
    }

    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    if (device->CreateVertexDeclaration(elements, &gridDeclaration) != D3D_OK || !gridDeclaration) {
        gridDeclaration = nullptr;
        DebugMessage("Failed to create vertex declaration.");
        return false;
    }
    return CreateGridBuffers(n) && LoadShaders() && CreateMeshBuffers();
}

ID3DXEffect* ProjectedGridDirectX9::CompileEffect(const char* fileName)
{
    if (!environment || !environment->GetResourceLoader()) return nullptr;
    ResourceLoader* loader = environment->GetResourceLoader();
    char* text = nullptr;
    unsigned int length = 0;
    if (!loader->LoadResource(fileName, text, length, true)) return nullptr;

    IDirect3DDevice9* device = Device();
    const D3DXMACRO* macros = device ? GetShaderMacrosDX9(device, environment->GetHDR(), breakingWaves) : nullptr;
    if (!macros) {
        loader->FreeResource(text);
        return nullptr;
    }
    const WaveArrayLengths lengths = ReadWaveArrayLengths("dx9");
    if (!CheckWaveArrayLengthsAreNotNegative(lengths)) {
        loader->FreeResource(text);
        DebugMessage("Failed to compile DX9 grid shader:");
        return nullptr;
    }
    // The list is rebuilt by the next call: the effect is compiled from a copy of it.
    std::string counts[WaveArrayLengths::kCount];
    const std::vector<D3DXMACRO> list = MacrosWithLengths(macros, lengths.values, counts);
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCreateEffect(device, text, length, list.data(), nullptr,
                                        D3DXSHADER_PREFER_FLOW_CONTROL, nullptr, &effect, &errors);
    if (hr == S_OK && effect) {
        loader->FreeResource(text);
        if (errors) errors->Release();
        return effect;
    }
    if (effect) effect->Release();
    // Whether the device cannot hold the wake arrays: the same effect with shorter ones.
    ExplainWaveArrayLengths(lengths, [&](const int values[WaveArrayLengths::kCount]) {
        std::string texts[WaveArrayLengths::kCount];
        const std::vector<D3DXMACRO> shorter = MacrosWithLengths(list.data(), values, texts);
        ID3DXEffect* trial = nullptr;
        const HRESULT made = D3DXCreateEffect(device, text, length, shorter.data(), nullptr,
                                              D3DXSHADER_PREFER_FLOW_CONTROL, nullptr, &trial, nullptr);
        if (trial) trial->Release();
        return made == S_OK && trial != nullptr;
    });
    loader->FreeResource(text);
    if (errors) {
        DebugMessage("Failed to compile DX9 grid shader:");
        DebugMessage(static_cast<const char*>(errors->GetBufferPointer()));
        errors->Release();
    }
    return nullptr;
}

void ProjectedGridDirectX9::TakeHandles(ID3DXEffect* effect, EffectHandles& h, bool withBreakers)
{
    std::memset(&h, 0, sizeof(h));
    const auto get = [effect](const char* name) { return effect->GetParameterByName(nullptr, name); };
    h.invModelviewProj = get("invModelviewProj");
    h.plane = get("plane");
    h.radii = get("radii");
    h.oneOverRadii = get("oneOverRadii");
    h.basis = get("basis");
    h.invBasis = get("invBasis");
    h.north = get("north");
    h.cameraPos = get("cameraPos");
    h.gridSize = get("gridSize");
    h.gridScale = get("gridScale");
    h.antiAliasing = get("antiAliasing");
    h.fogColor = get("fogColor");
    h.fogDensity = get("fogDensity");
    h.fogDensityBelow = get("fogDensityBelow");
    h.cubeMapMatrix = get("cubeMapMatrix");
    h.planarReflectionMapMatrix = get("planarReflectionMapMatrix");
    h.floorPlanePoint = get("floorPlanePoint");
    h.floorPlaneNormal = get("floorPlaneNormal");
    h.planarHeight = get("planarHeight");
    h.modelMatrix = effect == patchEffect ? get("modelMatrix") : nullptr;
    h.planarAdjust = get("planarAdjust");
    h.referenceLocation = get("referenceLocation");
    h.east = get("east");
    h.northPole = get("northPole");
    h.modelview = get("modelview");
    h.projection = get("projection");
    h.depthOffset = get("depthOffset");
    h.hasHeightMap = get("hasHeightMap");
    h.heightMap = get("heightMap");
    h.heightMapMatrix = get("heightMapMatrix");
    h.seaLevel = get("seaLevel");
    h.planarReflectionBlend = get("planarReflectionBlend");
    if (!withBreakers) return;
    h.kexp = get("kexp");
    h.breakerWavelength = get("breakerWavelength");
    h.breakerWavelengthVariance = get("breakerWavelengthVariance");
    h.breakerDirection = get("breakerDirection");
    h.breakerAmplitude = get("breakerAmplitude");
    h.breakerPhaseConstant = get("breakerPhaseConstant");
    h.surgeDepth = get("surgeDepth");
    h.steepnessVariance = get("steepnessVariance");
    // One missing breaker parameter turns breaking waves off for good.
    if (!h.kexp || !h.breakerWavelength || !h.breakerWavelengthVariance || !h.breakerDirection ||
        !h.breakerAmplitude || !h.breakerPhaseConstant || !h.surgeDepth || !h.steepnessVariance)
        breakingWaves = false;
}

bool ProjectedGridDirectX9::LoadShaders()
{
    const bool fft = waterModelType != GERSTNER;
    gridEffect = CompileEffect(GetOceanShaderFilename(environment, fft, false, false).c_str());
    if (fft) patchEffect = CompileEffect(GetOceanShaderFilename(environment, true, false, true).c_str());
    if (gridEffect) TakeHandles(gridEffect, gridHandles, breakingWaves);
    if (patchEffect) TakeHandles(patchEffect, patchHandles, breakingWaves);
    return gridEffect && (!fft || patchEffect);
}

bool ProjectedGridDirectX9::CreateGridBuffers(int n)
{
    IDirect3DDevice9* device = Device();
    if (!device) return false;
    const unsigned int width = static_cast<unsigned int>(n);
    const unsigned int rows = 32767u / (2u * width + 2u);
    chunkVertexCount = width * rows;
    gridVertexCount = width * width;
    chunkCount = (width - 1 + rows - 2) / (rows - 1);
    const D3DPOOL pool = environment->GetRenderer() == DIRECT3D9_DEFAULT_POOL ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;

    float* vertices = new (std::nothrow) float[chunkVertexCount * 2];
    chunkVertexBuffers = new (std::nothrow) IDirect3DVertexBuffer9*[chunkCount];
    if (!vertices || !chunkVertexBuffers) {
        delete[] vertices;
        delete[] chunkVertexBuffers;
        chunkVertexBuffers = nullptr;
        chunkCount = 0;
        DebugMessage("Failed to allocate system memory for vertex buffer.");
        return false;
    }
    for (unsigned int c = 0; c < chunkCount; ++c) chunkVertexBuffers[c] = nullptr;

    const float last = static_cast<float>(width - 1);
    const unsigned int vertexBytes = chunkVertexCount * 2 * static_cast<unsigned int>(sizeof(float));
    bool buffersMade = true;
    for (unsigned int c = 0; c < chunkCount; ++c) {
        const unsigned int firstRow = c * (rows - 1);
        for (unsigned int j = 0; j < rows; ++j) {
            for (unsigned int k = 0; k < width; ++k) {
                float* v = vertices + 2 * (j * width + k);
                v[0] = 2.0f * static_cast<float>(k) / last - 1.0f;
                v[1] = 2.0f * static_cast<float>(firstRow + j) / last - 1.0f;
            }
        }
        IDirect3DVertexBuffer9* buffer = nullptr;
        if (device->CreateVertexBuffer(vertexBytes, 0, 0, pool, &buffer, nullptr) != D3D_OK || !buffer) {
            DebugMessage("Failed to create vertex buffer.");
            buffersMade = false;
            continue;
        }
        chunkVertexBuffers[c] = buffer;
        if (!FillBuffer(buffer, vertices, vertexBytes)) {
            DebugMessage("Failed to lock vertex buffer.");
            buffersMade = false;
        }
    }
    delete[] vertices;
    if (!buffersMade) return false;

    chunkIndexCount = (2 * width + 2) * (rows - 1);
    WORD* indices = new (std::nothrow) WORD[chunkIndexCount];
    if (!indices) {
        DebugMessage("Failed to allocate system memory for index buffer.");
        return false;
    }
    FillStripIndices(indices, width, rows - 1);
    const unsigned int indexBytes = chunkIndexCount * static_cast<unsigned int>(sizeof(WORD));
    if (device->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, pool, &gridIndexBuffer,
                                  nullptr) != D3D_OK || !gridIndexBuffer) {
        gridIndexBuffer = nullptr;
        delete[] indices;
        DebugMessage("Failed to create index buffer.");
        return false;
    }
    const bool filled = FillBuffer(gridIndexBuffer, indices, indexBytes);
    delete[] indices;
    if (!filled) DebugMessage("Failed to lock index buffer.");
    return filled;
}

bool ProjectedGridDirectX9::CreateMeshBuffers()
{
    IDirect3DDevice9* device = Device();
    if (!device) return false;
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    if (device->CreateVertexDeclaration(elements, &meshDeclaration) != D3D_OK) meshDeclaration = nullptr;

    const unsigned int n = static_cast<unsigned int>(meshResolution);
    meshVertexCount = n * n;
    meshIndexCount = (n - 1) * (n + 1) * 2;
    const CoordinateSystem system = environment->GetCoordinateSystem();
    const bool curved = system != FLAT_Z_UP && system != FLAT_Y_UP;
    const double r0 = radii.x;

    float* vertices = new (std::nothrow) float[meshVertexCount * 4];
    if (!vertices) {
        DebugMessage("Failed to allocate system memory for vertex buffer.");
        return false;
    }
    for (unsigned int i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n - 1);
        const float r = t * t * t * static_cast<float>(meshSize);
        const float drop = curved ? static_cast<float>(std::sqrt(r0 * r0 + double(r) * r) - r0) : 0.0f;
        for (unsigned int j = 0; j < n; ++j) {
            const float a = (static_cast<float>(j) / static_cast<float>(n - 1)) * 6.2831855f;
            float* v = vertices + 4 * (i * n + j);
            v[0] = r * std::sin(a);
            v[1] = r * std::cos(a);
            v[2] = -drop;
            v[3] = 1.0f;
        }
    }
    const unsigned int vertexBytes = meshVertexCount * 4 * static_cast<unsigned int>(sizeof(float));
    bool ok = device->CreateVertexBuffer(vertexBytes, 0, 0, D3DPOOL_MANAGED, &meshVertexBuffer, nullptr) == D3D_OK &&
              meshVertexBuffer && FillBuffer(meshVertexBuffer, vertices, vertexBytes);
    delete[] vertices;
    if (!ok) {
        DebugMessage("Failed to create vertex buffer.");
        return false;
    }

    DWORD* indices = new (std::nothrow) DWORD[meshIndexCount];
    if (!indices) {
        DebugMessage("Failed to allocate system memory for index buffer.");
        return false;
    }
    FillStripIndices(indices, n, n - 1);
    const unsigned int indexBytes = meshIndexCount * static_cast<unsigned int>(sizeof(DWORD));
    ok = device->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_MANAGED,
                                   &meshIndexBuffer, nullptr) == D3D_OK &&
         meshIndexBuffer && FillBuffer(meshIndexBuffer, indices, indexBytes);
    delete[] indices;
    if (!ok) DebugMessage("Failed to create index buffer.");
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Parameters.

HRESULT ProjectedGridDirectX9::UploadParameters(ID3DXEffect* fx, const EffectHandles& h, bool patch,
                                                const Matrix4* model, bool aboveWater)
{
    HRESULT hr = S_OK;
    const Vector3& camera = environment->GetCameraPosition();
    const double seaLevel = environment->GetSeaLevel();
    const CoordinateSystem system = environment->GetCoordinateSystem();
    const bool curved = system != FLAT_Z_UP && system != FLAT_Y_UP;

    if (h.antiAliasing) hr |= fx->SetFloat(h.antiAliasing, static_cast<float>(antiAliasing));

    double visibility = 1.0, belowVisibility = 1.0;
    Vector3 fogColor, belowColor;
    environment->GetBelowWaterVisibility(belowVisibility, belowColor);
    if (aboveWater) {
        environment->GetAboveWaterVisibility(visibility, fogColor);
    } else {
        visibility = belowVisibility;
        fogColor = belowColor;
    }
    if (h.fogColor) hr |= fx->SetVector(h.fogColor, ToFloatVector3(fogColor));
    if (h.fogDensity) hr |= fx->SetFloat(h.fogDensity, static_cast<float>(3.912 / visibility));
    if (h.fogDensityBelow) hr |= fx->SetFloat(h.fogDensityBelow, static_cast<float>(3.912 / belowVisibility));

    if (h.cameraPos) hr |= fx->SetVector(h.cameraPos, ToFloatVector3(camera));

    // The camera matrix keeps its translation on flat worlds; curved worlds draw camera-relative.
    Matrix4 modelview = environment->GetCameraMatrix();
    if (curved) modelview.m[12] = modelview.m[13] = modelview.m[14] = 0.0;
    const Matrix4& projection = environment->GetProjectionMatrix();
    if (h.invModelviewProj) hr |= fx->SetMatrix(h.invModelviewProj, ToFloatMatrix4((modelview * projection).Inverse()));
    if (h.modelview) hr |= fx->SetMatrix(h.modelview, ToFloatMatrix4(modelview));
    if (h.projection) hr |= fx->SetMatrix(h.projection, ToFloatMatrix4(projection));
    if (patch && h.modelMatrix) hr |= fx->SetMatrix(h.modelMatrix, ToFloatMatrix4(model ? *model : Matrix4()));
    if (h.depthOffset) hr |= fx->SetFloat(h.depthOffset, depthOffset);

    if (h.cubeMapMatrix) hr |= fx->SetMatrix(h.cubeMapMatrix, ToFloatMatrix3(environment->GetEnvironmentMapMatrix()));
    if (h.planarReflectionMapMatrix)
        hr |= fx->SetMatrix(h.planarReflectionMapMatrix, ToFloatMatrix3(environment->GetPlanarReflectionMapMatrix()));

    if (h.gridScale) {
        Matrix4 projector;
        ComputeProjectorMatrix(projector, environment->GetMaximumWaveHeight());
        hr |= fx->SetMatrix(h.gridScale, ToFloatMatrix4(projector));
    }
    if (h.basis) hr |= fx->SetMatrix(h.basis, ToFloatMatrix3(basis));
    if (h.invBasis) hr |= fx->SetMatrix(h.invBasis, ToFloatMatrix3(inverseBasis));

    if (h.gridSize) hr |= fx->SetFloat(h.gridSize, static_cast<float>(resolution));
    if (h.planarHeight) hr |= fx->SetFloat(h.planarHeight, planarHeight);
    if (h.planarAdjust) hr |= fx->SetFloat(h.planarAdjust, planarAdjust);
    if (h.planarReflectionBlend) hr |= fx->SetFloat(h.planarReflectionBlend, planarReflectionBlend);

    if (h.floorPlanePoint && h.floorPlaneNormal) {
        Vector3 point, normal;
        GetFloorPlane(point, normal);
        hr |= fx->SetVector(h.floorPlanePoint, ToFloatVector3(point));
        hr |= fx->SetVector(h.floorPlaneNormal, ToFloatVector3(normal));
    }

    // Not counted: the sea level, the height map and the breakers.
    if (h.seaLevel) fx->SetFloat(h.seaLevel, static_cast<float>(seaLevel));
    if (h.heightMap && h.hasHeightMap && h.heightMapMatrix) {
        TextureHandle map = environment->GetHeightMap();
        if (map) {
            fx->SetTexture(h.heightMap, static_cast<IDirect3DBaseTexture9*>(map));
            fx->SetBool(h.hasHeightMap, TRUE);
            fx->SetMatrix(h.heightMapMatrix, ToFloatMatrix4(environment->GetHeightMapMatrix()));
        } else {
            fx->SetBool(h.hasHeightMap, FALSE);
        }
    }
    if (breakingWaves) {
        const BreakingWavesParameters& b = environment->GetBreakingWavesParameters();
        if (h.kexp) fx->SetFloat(h.kexp, b.kexp);
        if (h.breakerWavelength) fx->SetFloat(h.breakerWavelength, b.wavelength);
        if (h.breakerWavelengthVariance) fx->SetFloat(h.breakerWavelengthVariance, b.wavelengthVariance);
        if (h.breakerDirection) fx->SetVector(h.breakerDirection, ToFloatVector3(b.direction));
        if (h.breakerAmplitude) fx->SetFloat(h.breakerAmplitude, b.amplitude);
        if (h.breakerPhaseConstant) fx->SetFloat(h.breakerPhaseConstant, b.phaseConstant);
        if (h.surgeDepth) fx->SetFloat(h.surgeDepth, b.surgeDepth);
        if (h.steepnessVariance) fx->SetFloat(h.steepnessVariance, b.steepnessVariance);
    }

    if (curved) {
        const Vector3 r(radii.x + seaLevel, radii.y + seaLevel, radii.z + seaLevel);
        Vector3 pole;
        ComputeNorthEast(camera, pole);
        if (h.northPole) hr |= fx->SetVector(h.northPole, ToFloatVector3(pole));
        if (h.north) hr |= fx->SetVector(h.north, ToFloatVector3(north));
        if (h.east) hr |= fx->SetVector(h.east, ToFloatVector3(east));
        if (h.radii) hr |= fx->SetVector(h.radii, ToFloatVector3(r));
        if (h.oneOverRadii) hr |= fx->SetVector(h.oneOverRadii, ToFloatVector3(Vector3(1.0 / r.x, 1.0 / r.y, 1.0 / r.z)));

        // The plane tangent to the sea-level ellipsoid below the camera: (normal, signed height).
        Vector3 down = camera;
        down.Normalize();
        down = -down;
        Vector3 surface(0.0, 0.0, 0.0);
        ProjectToEllipsoid(camera, down, surface, 0.0);
        Vector3 normal(surface.x / (r.x * r.x), surface.y / (r.y * r.y), surface.z / (r.z * r.z));
        normal.Normalize();
        double d = (camera - surface).Length();
        if (surface.SquaredLength() > camera.SquaredLength()) d = -d;
        if (h.plane) hr |= fx->SetVector(h.plane, ToFloatVector4(Vector4(normal.x, normal.y, normal.z, d)));
        if (h.referenceLocation) {
            const Vector4 reference(std::fmod(camera.x + 50000.0, 100000.0), std::fmod(camera.y + 50000.0, 100000.0),
                                    std::fmod(camera.z + 50000.0, 100000.0), 1.0);
            hr |= fx->SetVector(h.referenceLocation, ToFloatVector4(reference));
        }
    } else {
        const bool zUp = system == FLAT_Z_UP;
        double s = seaLevel;
        if ((zUp ? camera.z : camera.y) == seaLevel) s += 0.01;
        const Vector4 plane(0.0, zUp ? 0.0 : 1.0, zUp ? 1.0 : 0.0, -s);
        if (h.plane) hr |= fx->SetVector(h.plane, ToFloatVector4(plane));
    }
    return hr;
}

bool ProjectedGridDirectX9::SetShaderConstants(bool aboveWater)
{
    if (!gridEffect) return false;
    EndEffect(gridEffect, gridBegun, gridInPass);
    UINT passes = 0;
    if (gridEffect->Begin(&passes, 0) != D3D_OK) {
        DebugMessage("Failed to begin DX9 grid effect");
        return false;
    }
    gridBegun = true;
    if (gridEffect->BeginPass(0) != D3D_OK) {
        DebugMessage("Failed to begin DX9 grid pass");
        return false;
    }
    gridInPass = true;
    if (!Device()) return false;
    if (FAILED(UploadParameters(gridEffect, gridHandles, false, nullptr, aboveWater))) {
        DebugMessage(kParameterFailure);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Drawing.

void ProjectedGridDirectX9::Draw(double time, bool depthWrite, bool aboveWater)
{
    // The near mesh is drawn through the patch effect; without one the grid stays.
    if (patchEffect && ShouldUseMesh()) {
        DrawMesh(time, depthWrite, aboveWater);
        return;
    }
    if (!waterModel || !lightingModel || !wakeManager) return;
    const bool prepared = SetShaderConstants(aboveWater) && waterModel->PrepShaders(time) &&
                          wakeManager->PrepShaders(environment) && lightingModel->PrepShaders();
    IDirect3DDevice9* device = Device();
    if (!prepared || !environment || !chunkVertexBuffers || !gridIndexBuffer || !gridEffect || !device) {
        EndEffect(gridEffect, gridBegun, gridInPass);
        return;
    }

    HRESULT hr = device->SetRenderState(D3DRS_LIGHTING, FALSE);
    hr |= device->SetRenderState(D3DRS_CULLMODE, doubleSided ? D3DCULL_NONE : D3DCULL_CW);
    hr |= device->SetRenderState(D3DRS_ZENABLE, TRUE);
    hr |= device->SetRenderState(D3DRS_ZWRITEENABLE, depthWrite ? TRUE : FALSE);
    hr |= device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    hr |= device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    hr |= device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    if (alphaMask) hr |= device->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    if (FAILED(hr)) DebugMessage("Failed to set render states for projected grid.");

    if (device->SetIndices(gridIndexBuffer) != D3D_OK) DebugMessage("Failed to set index buffer.");
    if (device->SetVertexDeclaration(gridDeclaration) != D3D_OK) DebugMessage("Failed to set vertex declaration.");
    gridEffect->CommitChanges();
    if (wireframe) device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);

    // Chunks share their edge row with the next one. The last chunk draws only the row pairs
    // that are still inside the grid.
    const unsigned int width = static_cast<unsigned int>(resolution);
    const unsigned int rows = chunkVertexCount / width;
    HRESULT drawResult = D3D_OK;
    for (unsigned int c = 0; c < chunkCount; ++c) {
        const unsigned int firstRow = c * (rows - 1);
        unsigned int pairs = rows - 1;
        if (firstRow + pairs > width - 1) pairs = width - 1 - firstRow;
        const unsigned int primitives = (2 * width + 2) * pairs - 2;
        device->SetStreamSource(0, chunkVertexBuffers[c], 0, 8);
        drawResult = device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, chunkVertexCount, 0, primitives);
    }

    if (wireframe) device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    EndEffect(gridEffect, gridBegun, gridInPass);
    if (drawResult != D3D_OK) DebugMessage("DrawIndexedPrimitive failed.");
}

bool ProjectedGridDirectX9::DrawMesh(double time, bool depthWrite, bool aboveWater)
{
    Matrix4 model;
    ComputeMeshMatrix(model);
    if (!SetPatchShader(time, 16, 0, false, &model, aboveWater)) {
        UnsetPatchShader();
        return false;
    }
    IDirect3DDevice9* device = Device();
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, doubleSided ? D3DCULL_NONE : D3DCULL_CW);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, depthWrite ? TRUE : FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    if (alphaMask) device->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    if (wireframe) device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);

    device->SetIndices(meshIndexBuffer);
    device->SetVertexDeclaration(meshDeclaration);
    device->SetStreamSource(0, meshVertexBuffer, 0, 16);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, meshVertexCount, 0, meshIndexCount - 2);

    const bool result = UnsetPatchShader();
    if (wireframe) device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    return result;
}

bool ProjectedGridDirectX9::SetPatchShader(double time, int, int, bool, const Matrix4* model, bool aboveWater)
{
    if (!waterModel || !lightingModel || !wakeManager) return false;
    if (!waterModel->PrepPatchShaders(time) || !wakeManager->PrepPatchShaders(environment) ||
        !lightingModel->PrepPatchShaders())
        return false;
    if (!patchEffect) return false;
    // A bracket the host never closed is closed first, so that Begin can succeed.
    EndEffect(patchEffect, patchBegun, patchInPass);
    UINT passes = 0;
    if (patchEffect->Begin(&passes, 0) != D3D_OK) {
        DebugMessage("Failed to begin DX9 patch effect");
        return false;
    }
    patchBegun = true;
    if (patchEffect->BeginPass(0) != D3D_OK) {
        DebugMessage("Failed to begin DX9 patch pass");
        return false;
    }
    patchInPass = true;
    IDirect3DDevice9* device = Device();
    if (!device) return false;
    const HRESULT uploads = UploadParameters(patchEffect, patchHandles, true, model, aboveWater);
    if (FAILED(uploads)) {
        DebugMessage(kParameterFailure);
        return false;
    }
    HRESULT hr = device->SetRenderState(D3DRS_LIGHTING, FALSE);
    hr |= device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    hr |= device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    hr |= device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    patchEffect->CommitChanges();
    return uploads == S_OK && hr == S_OK;
}

bool ProjectedGridDirectX9::UnsetPatchShader()
{
    EndEffect(patchEffect, patchBegun, patchInPass);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Device loss.

void ProjectedGridDirectX9::D3D9DeviceLost()
{
    if (!environment || environment->GetRenderer() != DIRECT3D9) return;
    EndEffect(gridEffect, gridBegun, gridInPass);
    EndEffect(patchEffect, patchBegun, patchInPass);
    // The effects keep a reference to every texture set into them. The host's maps are often
    // render targets of the default pool, which the host releases now: an effect still holding
    // one would keep the device from being reset. The next frame sets them again.
    for (ID3DXEffect* fx : {gridEffect, patchEffect}) {
        if (!fx) continue;
        for (const char* name : {"heightMap", "cubeMap", "planarReflectionMap"}) {
            D3DXHANDLE texture = fx->GetParameterByName(nullptr, name);
            if (texture) fx->SetTexture(texture, nullptr);
        }
    }
    if ((gridEffect && gridEffect->OnLostDevice() != D3D_OK) ||
        (patchEffect && patchEffect->OnLostDevice() != D3D_OK))
        DebugMessage("Failed to execute OnLostDevice on the DX9 grid effect.");
    if (waterModel) waterModel->D3D9DeviceLost();
}

void ProjectedGridDirectX9::D3D9DeviceReset()
{
    if (!environment || environment->GetRenderer() != DIRECT3D9) return;
    if ((gridEffect && gridEffect->OnResetDevice() != D3D_OK) ||
        (patchEffect && patchEffect->OnResetDevice() != D3D_OK))
        DebugMessage("Failed to execute OnResetDevice on the DX9 grid effect.");
    if (waterModel) waterModel->D3D9DeviceReset();
}

// ---------------------------------------------------------------------------------------------
// State blocks and the default state.

bool ProjectedGridDirectX9::PushState()
{
    IDirect3DDevice9* device = Device();
    if (!device) return false;
    IDirect3DStateBlock9* block = nullptr;
    if (device->CreateStateBlock(D3DSBT_ALL, &block) != S_OK || !block) {
        DebugMessage("Failed to create DX9 state block.");
        return false;
    }
    block->Capture();
    stateBlocks.push_back(block);
    return true;
}

bool ProjectedGridDirectX9::PopState()
{
    if (stateBlocks.empty()) return true;
    IDirect3DStateBlock9* block = stateBlocks.back();
    stateBlocks.pop_back();
    const HRESULT hr = block->Apply();
    block->Release();
    if (hr != D3D_OK) {
        DebugMessage("Failed to apply state block.");
        return false;
    }
    return true;
}

bool ProjectedGridDirectX9::SetDefaultState()
{
    IDirect3DDevice9* device = Device();
    if (!device) return false;
    D3DMATRIX identity;
    std::memset(&identity, 0, sizeof(identity));
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    device->SetTransform(D3DTS_WORLD, &identity);

    struct RenderStateValue {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    const RenderStateValue renderStates[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, FALSE},
        {D3DRS_LASTPIXEL, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ALPHAREF, 0},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
        {D3DRS_DITHERENABLE, FALSE},
        {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_FOGCOLOR, 0},
        {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
        {D3DRS_FOGSTART, FloatBits(0.0f)},
        {D3DRS_FOGEND, FloatBits(1.0f)},
        {D3DRS_FOGDENSITY, FloatBits(1.0f)},
        {D3DRS_RANGEFOGENABLE, FALSE},
        {D3DRS_STENCILENABLE, FALSE},
        {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_STENCILREF, 0},
        {D3DRS_STENCILMASK, 0xFFFFFFFF},
        {D3DRS_STENCILWRITEMASK, 0x00FFFFFF},
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
        {D3DRS_WRAP0, 0},
        {D3DRS_WRAP1, 0},
        {D3DRS_WRAP2, 0},
        {D3DRS_WRAP3, 0},
        {D3DRS_WRAP4, 0},
        {D3DRS_WRAP5, 0},
        {D3DRS_WRAP6, 0},
        {D3DRS_WRAP7, 0},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
        {D3DRS_COLORVERTEX, TRUE},
        {D3DRS_LOCALVIEWER, TRUE},
        {D3DRS_NORMALIZENORMALS, FALSE},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_VERTEXBLEND, D3DVBF_DISABLE},
        {D3DRS_CLIPPLANEENABLE, 0},
        {D3DRS_POINTSIZE_MIN, FloatBits(1.0f)},
        {D3DRS_POINTSPRITEENABLE, FALSE},
        {D3DRS_POINTSCALEENABLE, FALSE},
        {D3DRS_POINTSCALE_A, FloatBits(1.0f)},
        {D3DRS_POINTSCALE_B, FloatBits(0.0f)},
        {D3DRS_POINTSCALE_C, FloatBits(0.0f)},
        {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
        {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
        {D3DRS_PATCHEDGESTYLE, D3DPATCHEDGE_DISCRETE},
        {D3DRS_POINTSIZE_MAX, FloatBits(64.0f)},
        {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE},
        {D3DRS_COLORWRITEENABLE, 0xF},
        {D3DRS_TWEENFACTOR, FloatBits(0.0f)},
        {D3DRS_BLENDOP, D3DBLENDOP_ADD},
        {D3DRS_POSITIONDEGREE, D3DDEGREE_CUBIC},
        {D3DRS_NORMALDEGREE, D3DDEGREE_LINEAR},
        {D3DRS_SCISSORTESTENABLE, FALSE},
        {D3DRS_SLOPESCALEDEPTHBIAS, 0},
        {D3DRS_ANTIALIASEDLINEENABLE, FALSE},
        {D3DRS_ENABLEADAPTIVETESSELLATION, FALSE},
        {D3DRS_TWOSIDEDSTENCILMODE, FALSE},
        {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_COLORWRITEENABLE1, 0xF},
        {D3DRS_COLORWRITEENABLE2, 0xF},
        {D3DRS_COLORWRITEENABLE3, 0xF},
        {D3DRS_BLENDFACTOR, 0xFFFFFFFF},
        {D3DRS_SRGBWRITEENABLE, 0},
        {D3DRS_DEPTHBIAS, 0},
        {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
        {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
        {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
        {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
    };
    for (const RenderStateValue& rs : renderStates) device->SetRenderState(rs.state, rs.value);

    struct StageStateValue {
        D3DTEXTURESTAGESTATETYPE state;
        DWORD value;
    };
    const StageStateValue stageStates[] = {
        {D3DTSS_COLOROP, D3DTOP_DISABLE},
        {D3DTSS_COLORARG1, D3DTA_TEXTURE},
        {D3DTSS_COLORARG2, D3DTA_CURRENT},
        {D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
        {D3DTSS_ALPHAARG1, D3DTA_DIFFUSE},
        {D3DTSS_ALPHAARG2, D3DTA_CURRENT},
        {D3DTSS_BUMPENVMAT00, 0},
        {D3DTSS_BUMPENVMAT01, 0},
        {D3DTSS_BUMPENVMAT10, 0},
        {D3DTSS_BUMPENVMAT11, 0},
        {D3DTSS_BUMPENVLSCALE, 0},
        {D3DTSS_BUMPENVLOFFSET, 0},
        {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
        {D3DTSS_COLORARG0, D3DTA_CURRENT},
        {D3DTSS_ALPHAARG0, D3DTA_CURRENT},
        {D3DTSS_RESULTARG, D3DTA_CURRENT},
    };
    for (DWORD stage = 0; stage < 8; ++stage)
        for (const StageStateValue& ts : stageStates) device->SetTextureStageState(stage, ts.state, ts.value);

    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    return true;
}

} // namespace Wavora
