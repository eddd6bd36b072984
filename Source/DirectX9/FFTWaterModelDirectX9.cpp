#include "FFTWaterModelDirectX9.h"

#include <cstring>
#include <new>

#include "DebugMessage.h"
#include "Environment.h"
#include "FFT.h"
#include "FFTCUDA.h"
#include "FFTOpenCL.h"

namespace Wavora {

namespace {

const char* const kParameterNames[FFTWaterModelDirectX9::PARAMETER_COUNT] = {
    "displacementMap",  "slopeFoamMap",       "textureSize",    "noiseAmplitude", "invNoiseDistance",
    "invDampingDistance", "textureLODBias", "time",           "fftGridSize",    "foamJacobian",
    "foamDeviation",    "foamDirection"};

const char* const kHeightMapNotCopyable =
    "System copy of height map texture failed; is it lockable? It should either be a render target "
    "texture, or not created in the default pool.";
const char* const kHeightMapWrongFormat = "Height map texture not D3DFMT_R32F; system copy failed.";

// Copies rows of three floats into the first three floats of four-float texels.
void CopyRows(const float* source, const D3DLOCKED_RECT& locked, UINT columns, UINT rows, UINT sourceColumns)
{
    unsigned char* destination = static_cast<unsigned char*>(locked.pBits);
    for (UINT row = 0; row < rows; ++row) {
        float* texel = reinterpret_cast<float*>(destination + static_cast<std::size_t>(row) * locked.Pitch);
        const float* in = source + static_cast<std::size_t>(row) * sourceColumns * 3;
        for (UINT column = 0; column < columns; ++column, texel += 4, in += 3) {
            texel[0] = in[0];
            texel[1] = in[1];
            texel[2] = in[2];
        }
    }
}

} // namespace

const char* FFTWaterModelDirectX9::GetParameterName(int parameter)
{
    if (parameter < 0 || parameter >= PARAMETER_COUNT) return nullptr;
    return kParameterNames[parameter];
}

FFTWaterModelDirectX9::FFTWaterModelDirectX9(Environment* env, WaterModelType type)
    : FFTWaterModel(env, type), displacementTexture(nullptr), slopeFoamTexture(nullptr)
{
    for (int i = 0; i < PARAMETER_COUNT; ++i) {
        gridHandles[i] = nullptr;
        patchHandles[i] = nullptr;
    }
}

FFTWaterModelDirectX9::~FFTWaterModelDirectX9()
{
    ReleaseTextures();
}

D3DXHANDLE FFTWaterModelDirectX9::GetGridHandle(int parameter) const
{
    if (parameter < 0 || parameter >= PARAMETER_COUNT) return nullptr;
    return gridHandles[parameter];
}

D3DXHANDLE FFTWaterModelDirectX9::GetPatchHandle(int parameter) const
{
    if (parameter < 0 || parameter >= PARAMETER_COUNT) return nullptr;
    return patchHandles[parameter];
}

void FFTWaterModelDirectX9::TakeHandles(ID3DXEffect* effect, D3DXHANDLE* handles)
{
    for (int i = 0; i < PARAMETER_COUNT; ++i) {
        handles[i] = effect ? effect->GetParameterByName(nullptr, kParameterNames[i]) : nullptr;
    }
}

bool FFTWaterModelDirectX9::UsesDynamicTextures() const
{
    if (environment && environment->GetRenderer() == DIRECT3D9_DEFAULT_POOL) return true;
    // The CUDA and OpenCL back ends write the textures through graphics interop.
    return dynamic_cast<FFTCUDA*>(fft) != nullptr || dynamic_cast<FFTOpenCL*>(fft) != nullptr;
}

bool FFTWaterModelDirectX9::Initialize(ShaderHandle shaderHandle, ShaderHandle patchShaderHandle,
                                       bool enableHeightReads, bool noGPGPU)
{
    if (!shaderHandle || !patchShaderHandle) {
        DebugMessage("Null shader passed into FFTWaterModelDirectX9::Initialize");
        return false;
    }
    if (!FFTWaterModel::Initialize(shaderHandle, patchShaderHandle, enableHeightReads, noGPGPU)) return false;
    shader = shaderHandle;
    patchShader = patchShaderHandle;

    TakeHandles(static_cast<ID3DXEffect*>(shader), gridHandles);
    TakeHandles(static_cast<ID3DXEffect*>(patchShader), patchHandles);
    return AllocateTextures();
}

void FFTWaterModelDirectX9::ReleaseTextures()
{
    if (displacementTexture) displacementTexture->Release();
    if (slopeFoamTexture) slopeFoamTexture->Release();
    displacementTexture = nullptr;
    slopeFoamTexture = nullptr;
}

bool FFTWaterModelDirectX9::AllocateTextures()
{
    ReleaseTextures();
    IDirect3DDevice9* device = environment ? static_cast<IDirect3DDevice9*>(environment->GetDevice()) : nullptr;
    const UINT width = static_cast<UINT>(GetTextureWidth());
    const UINT height = static_cast<UINT>(GetTextureHeight());
    const bool dynamic = UsesDynamicTextures();
    const DWORD usage = dynamic ? D3DUSAGE_DYNAMIC : 0;
    const D3DPOOL pool = dynamic ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;

    HRESULT hr = E_FAIL;
    if (device && width > 0 && height > 0) {
        hr = D3DXCreateTexture(device, width, height, 1, usage, D3DFMT_A32B32G32R32F, pool, &displacementTexture);
        if (SUCCEEDED(hr)) {
            hr = D3DXCreateTexture(device, width, height, 0, usage | D3DUSAGE_AUTOGENMIPMAP,
                                   D3DFMT_A32B32G32R32F, pool, &slopeFoamTexture);
        }
    }
    if (FAILED(hr) || !displacementTexture || !slopeFoamTexture) {
        ReleaseTextures();
        DebugMessage("Failed to create displacement and slope/foam textures");
        return false;
    }
    if (!fft) return false;
    return fft->SetOutputTextures(displacementTexture, slopeFoamTexture);
}

bool FFTWaterModelDirectX9::PrepShaders(double frameTime)
{
    if (!FFTWaterModel::PrepShaders(frameTime)) return false;
    return Prep(static_cast<ID3DXEffect*>(shader), gridHandles);
}

bool FFTWaterModelDirectX9::PrepPatchShaders(double frameTime)
{
    if (!FFTWaterModel::PrepShaders(frameTime)) return false;
    return Prep(static_cast<ID3DXEffect*>(patchShader), patchHandles);
}

bool FFTWaterModelDirectX9::UploadBuffers()
{
    D3DSURFACE_DESC displacementDesc, slopeFoamDesc;
    if (FAILED(displacementTexture->GetLevelDesc(0, &displacementDesc)) ||
        FAILED(slopeFoamTexture->GetLevelDesc(0, &slopeFoamDesc))) {
        DebugMessage("Failed to lock textures for writing.");
        return false;
    }
    D3DLOCKED_RECT displacementRect, slopeFoamRect;
    if (FAILED(displacementTexture->LockRect(0, &displacementRect, nullptr, 0))) {
        DebugMessage("Failed to lock textures for writing.");
        return false;
    }
    if (FAILED(slopeFoamTexture->LockRect(0, &slopeFoamRect, nullptr, 0))) {
        // The first texture must not stay locked.
        displacementTexture->UnlockRect(0);
        DebugMessage("Failed to lock textures for writing.");
        return false;
    }

    // The textures are made for the buffers; should a level be smaller, only what fits is written.
    const UINT columns = static_cast<UINT>(GetTextureWidth());
    const UINT rows = static_cast<UINT>(GetTextureHeight());
    if (displacement) {
        CopyRows(displacement, displacementRect, displacementDesc.Width < columns ? displacementDesc.Width : columns,
                 displacementDesc.Height < rows ? displacementDesc.Height : rows, columns);
    }
    if (slopeFoam) {
        CopyRows(slopeFoam, slopeFoamRect, slopeFoamDesc.Width < columns ? slopeFoamDesc.Width : columns,
                 slopeFoamDesc.Height < rows ? slopeFoamDesc.Height : rows, columns);
    }
    displacementTexture->UnlockRect(0);
    slopeFoamTexture->UnlockRect(0);
    return true;
}

bool FFTWaterModelDirectX9::Prep(ID3DXEffect* effect, const D3DXHANDLE* handles)
{
    // No textures: the device was lost and not reset (or the reset failed).
    if (!effect || !displacementTexture || !slopeFoamTexture) return false;

    if (!IsEndToEnd() && !UploadBuffers()) return false;

    slopeFoamTexture->SetAutoGenFilterType(D3DTEXF_LINEAR);
    slopeFoamTexture->GenerateMipSubLevels();

    HRESULT hr = S_OK;
    if (handles[P_DISPLACEMENT_MAP]) hr |= effect->SetTexture(handles[P_DISPLACEMENT_MAP], displacementTexture);
    if (handles[P_SLOPE_FOAM_MAP]) hr |= effect->SetTexture(handles[P_SLOPE_FOAM_MAP], slopeFoamTexture);
    if (handles[P_TEXTURE_SIZE]) {
        const D3DXVECTOR4 size(sizeX, sizeY, 0.0f, 0.0f);
        hr |= effect->SetVector(handles[P_TEXTURE_SIZE], &size);
    }
    if (handles[P_NOISE_AMPLITUDE]) hr |= effect->SetFloat(handles[P_NOISE_AMPLITUDE], noiseScale);
    if (handles[P_INV_NOISE_DISTANCE]) hr |= effect->SetFloat(handles[P_INV_NOISE_DISTANCE], 1.0f / noiseDistance);
    if (handles[P_INV_DAMPING_DISTANCE]) {
        hr |= effect->SetFloat(handles[P_INV_DAMPING_DISTANCE], 1.0f / dampingDistance);
    }
    if (handles[P_TEXTURE_LOD_BIAS]) hr |= effect->SetFloat(handles[P_TEXTURE_LOD_BIAS], lodBias);
    if (handles[P_TIME]) hr |= effect->SetFloat(handles[P_TIME], static_cast<float>(time));
    if (handles[P_FFT_GRID_SIZE]) {
        const D3DXVECTOR4 texels(static_cast<float>(GetTextureWidth()), static_cast<float>(GetTextureHeight()),
                                 0.0f, 0.0f);
        hr |= effect->SetVector(handles[P_FFT_GRID_SIZE], &texels);
    }
    if (handles[P_FOAM_JACOBIAN]) hr |= effect->SetFloat(handles[P_FOAM_JACOBIAN], GetFoamJacobian());
    if (handles[P_FOAM_DEVIATION]) hr |= effect->SetFloat(handles[P_FOAM_DEVIATION], GetFoamDeviation());
    if (handles[P_FOAM_DIRECTION]) {
        D3DXVECTOR4 direction(0.0f, 1.0f, 0.0f, 0.0f);
        GetFoamDirection(direction.x, direction.y);
        hr |= effect->SetVector(handles[P_FOAM_DIRECTION], &direction);
    }

    if (FAILED(hr)) {
        DebugMessage("Failed to set texture shader parameters in DX9 PrepShaders");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Device loss.

void FFTWaterModelDirectX9::UnbindTextures()
{
    // An effect keeps a reference to every texture set into it: a default-pool texture that the
    // grid or patch effect still holds would outlive its release and keep the device from being
    // reset.
    ID3DXEffect* const effects[2] = {static_cast<ID3DXEffect*>(shader), static_cast<ID3DXEffect*>(patchShader)};
    const D3DXHANDLE* const handles[2] = {gridHandles, patchHandles};
    for (int e = 0; e < 2; ++e) {
        if (!effects[e]) continue;
        if (handles[e][P_DISPLACEMENT_MAP]) effects[e]->SetTexture(handles[e][P_DISPLACEMENT_MAP], nullptr);
        if (handles[e][P_SLOPE_FOAM_MAP]) effects[e]->SetTexture(handles[e][P_SLOPE_FOAM_MAP], nullptr);
    }
}

bool FFTWaterModelDirectX9::D3D9DeviceLost()
{
    if (!environment || environment->GetRenderer() != DIRECT3D9) return true;
    UnbindTextures();
    ReleaseTextures();
    return fft ? fft->D3D9DeviceLost() : false;
}

bool FFTWaterModelDirectX9::D3D9DeviceReset()
{
    if (!environment || environment->GetRenderer() != DIRECT3D9) return true;
    if (!fft || !fft->D3D9DeviceReset()) return false;
    return AllocateTextures();
}

// ---------------------------------------------------------------------------------------------
// Height-map copy.

void FFTWaterModelDirectX9::CopyHeightRows(const D3DLOCKED_RECT& locked, UINT width, UINT height)
{
    const std::size_t count = static_cast<std::size_t>(width) * height;
    heightMapCopy = new (std::nothrow) float[count];
    if (!heightMapCopy) return;
    const unsigned char* source = static_cast<const unsigned char*>(locked.pBits);
    for (UINT row = 0; row < height; ++row) {
        std::memcpy(heightMapCopy + static_cast<std::size_t>(row) * width,
                    source + static_cast<std::size_t>(row) * locked.Pitch, width * sizeof(float));
    }
    heightMapWidth = static_cast<int>(width);
    heightMapHeight = static_cast<int>(height);
}

void FFTWaterModelDirectX9::UpdateHeightMap(Environment* env)
{
    // The depth queries read the copy: it is never left pointing at freed memory.
    delete[] heightMapCopy;
    heightMapCopy = nullptr;
    if (!env) return;
    IDirect3DTexture9* texture = static_cast<IDirect3DTexture9*>(env->GetHeightMap());
    if (!texture) return;
    heightMapMatrix = env->GetHeightMapMatrix();

    D3DSURFACE_DESC desc;
    if (FAILED(texture->GetLevelDesc(0, &desc))) {
        DebugMessage(kHeightMapNotCopyable);
        return;
    }
    heightMapWidth = static_cast<int>(desc.Width);
    heightMapHeight = static_cast<int>(desc.Height);
    if (desc.Format != D3DFMT_R32F) {
        DebugMessage(kHeightMapWrongFormat);
        return;
    }

    D3DLOCKED_RECT locked;
    if (desc.Pool != D3DPOOL_DEFAULT && SUCCEEDED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
        CopyHeightRows(locked, desc.Width, desc.Height);
        texture->UnlockRect(0);
        return;
    }

    IDirect3DDevice9* device = static_cast<IDirect3DDevice9*>(env->GetDevice());
    if (!(desc.Usage & D3DUSAGE_RENDERTARGET) || !device) {
        DebugMessage(kHeightMapNotCopyable);
        return;
    }

    // A render target: through a surface in system memory. Both surfaces are released on every path.
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(texture->GetSurfaceLevel(0, &surface)) || !surface) {
        DebugMessage(kHeightMapNotCopyable);
        return;
    }
    D3DSURFACE_DESC surfaceDesc;
    if (FAILED(surface->GetDesc(&surfaceDesc))) {
        surface->Release();
        DebugMessage(kHeightMapNotCopyable);
        return;
    }
    if (surfaceDesc.Format != D3DFMT_R32F) {
        surface->Release();
        DebugMessage(kHeightMapWrongFormat);
        return;
    }
    if (surfaceDesc.MultiSampleType != D3DMULTISAMPLE_NONE) {
        surface->Release();
        DebugMessage("Height map texture is a multisampled render target; system copy failed.");
        return;
    }
    IDirect3DSurface9* systemSurface = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(surfaceDesc.Width, surfaceDesc.Height, D3DFMT_R32F,
                                                   D3DPOOL_SYSTEMMEM, &systemSurface, nullptr)) ||
        !systemSurface) {
        surface->Release();
        DebugMessage("Failed to create system memory surface to copy height map.");
        return;
    }
    if (FAILED(device->GetRenderTargetData(surface, systemSurface)) ||
        FAILED(systemSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        systemSurface->Release();
        surface->Release();
        DebugMessage("System memory copy of height map failed.");
        return;
    }
    CopyHeightRows(locked, surfaceDesc.Width, surfaceDesc.Height);
    systemSurface->UnlockRect();
    systemSurface->Release();
    surface->Release();
}

} // namespace Wavora
