#include "FFTWaterModelDirectX11.h"

#include <cstring>
#include <new>

#include "DebugMessage.h"
#include "Environment.h"
#include "FFT.h"
#include "FFTComputeShader.h"

namespace Wavora {

namespace {

template <class T>
void SafeRelease(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

ID3DX11EffectVariable* Named(ID3DX11Effect* effect, const char* name)
{
    return effect->GetVariableByName(name);
}

ID3DX11EffectScalarVariable* ScalarNamed(ID3DX11Effect* effect, const char* name)
{
    ID3DX11EffectVariable* variable = Named(effect, name);
    return variable && variable->IsValid() ? variable->AsScalar() : nullptr;
}

ID3DX11EffectVectorVariable* VectorNamed(ID3DX11Effect* effect, const char* name)
{
    ID3DX11EffectVariable* variable = Named(effect, name);
    return variable && variable->IsValid() ? variable->AsVector() : nullptr;
}

ID3DX11EffectShaderResourceVariable* ResourceNamed(ID3DX11Effect* effect, const char* name)
{
    ID3DX11EffectVariable* variable = Named(effect, name);
    return variable && variable->IsValid() ? variable->AsShaderResource() : nullptr;
}

bool Valid(ID3DX11EffectVariable* variable)
{
    return variable && variable->IsValid();
}

// Looks the variables up in effect; false when one of the six the model needs is missing.
bool LookUp(ID3DX11Effect* effect, FFTWaterModelDirectX11::EffectVariables& v)
{
    v.displacementMap = ResourceNamed(effect, "displacementMap");
    v.slopeFoamMap = ResourceNamed(effect, "slopeFoamMap");
    v.textureSize = VectorNamed(effect, "textureSize");
    v.noiseAmplitude = ScalarNamed(effect, "noiseAmplitude");
    v.invNoiseDistance = ScalarNamed(effect, "invNoiseDistance");
    v.invDampingDistance = ScalarNamed(effect, "invDampingDistance");
    v.textureLODBias = ScalarNamed(effect, "textureLODBias");
    v.time = ScalarNamed(effect, "time");
    v.fftGridSize = VectorNamed(effect, "fftGridSize");
    v.foamJacobian = ScalarNamed(effect, "foamJacobian");
    v.foamDeviation = ScalarNamed(effect, "foamDeviation");
    v.foamDirection = VectorNamed(effect, "foamDirection");
    return v.displacementMap && v.slopeFoamMap && v.textureSize && v.noiseAmplitude &&
           v.invNoiseDistance && v.invDampingDistance;
}

// The feature level the DirectCompute back end's compatibility test asks for.
int QueryFeatureLevel(ID3D11Device* device)
{
    return device ? static_cast<int>(device->GetFeatureLevel()) : 0;
}

D3D11TextureRecord* NewRecord()
{
    D3D11TextureRecord* record = new (std::nothrow) D3D11TextureRecord;
    if (record) std::memset(record, 0, sizeof(*record));
    return record;
}

} // namespace

FFTWaterModelDirectX11::FFTWaterModelDirectX11(Environment* env, WaterModelType type)
    : FFTWaterModel(env, type),
      displacementTexture(nullptr),
      slopeFoamTexture(nullptr),
      buffersUploaded(false),
      uploadedGeneration(0)
{
    std::memset(&gridVariables, 0, sizeof(gridVariables));
    std::memset(&patchVariables, 0, sizeof(patchVariables));
}

FFTWaterModelDirectX11::~FFTWaterModelDirectX11()
{
    ReleaseRecord(displacementTexture);
    ReleaseRecord(slopeFoamTexture);
}

void FFTWaterModelDirectX11::ReleaseRecord(D3D11TextureRecord*& record)
{
    if (!record) return;
    SafeRelease(record->texture);
    SafeRelease(record->staging);
    SafeRelease(record->view);
    SafeRelease(record->unorderedView);
    delete record;
    record = nullptr;
}

ID3D11Device* FFTWaterModelDirectX11::GetDevice() const
{
    if (!environment) return nullptr;
    return static_cast<ID3D11Device*>(environment->GetDevice());
}

bool FFTWaterModelDirectX11::Initialize(ShaderHandle shaderHandle, ShaderHandle patchShaderHandle,
                                        bool enableHeightReads, bool noGPGPU)
{
    ID3DX11Effect* effect = static_cast<ID3DX11Effect*>(shaderHandle);
    if (!effect) {
        DebugMessage("Null shader passed into FFTWaterModelDirectX11::Initialize");
        return false;
    }
    // The back end is chosen below; the DirectCompute one needs the device's feature level.
    if (!FFTComputeShader::GetFeatureLevelQuery()) {
        FFTComputeShader::SetFeatureLevelQuery(&QueryFeatureLevel);
    }
    if (!FFTWaterModel::Initialize(shaderHandle, patchShaderHandle, enableHeightReads, noGPGPU)) {
        return false;
    }
    shader = shaderHandle;
    patchShader = patchShaderHandle;

    if (!LookUp(effect, gridVariables)) {
        DebugMessage("Null effect variables in DX11 FFT water model shader.");
        return false;
    }
    ID3DX11Effect* patchEffect = static_cast<ID3DX11Effect*>(patchShaderHandle);
    if (!patchEffect) {
        DebugMessage("Null shader passed into FFTWaterModelDirectX11::Initialize.");
        return false;
    }
    if (!LookUp(patchEffect, patchVariables)) {
        DebugMessage("Null effect variables in DX11 FFT water model patch shader.");
        return false;
    }

    ID3D11Device* device = GetDevice();
    if (!device) return false;

    // A repeated initialisation starts from new textures.
    ReleaseRecord(displacementTexture);
    ReleaseRecord(slopeFoamTexture);
    buffersUploaded = false;
    if (!CreateTextures(device)) return false;

    if (IsEndToEnd()) {
        return fft && fft->SetOutputTextures(displacementTexture, slopeFoamTexture);
    }

    // The CPU back ends write the slope/foam texture through a staging copy of its whole chain.
    D3D11_TEXTURE2D_DESC desc;
    slopeFoamTexture->texture->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    desc.BindFlags = 0;
    desc.MiscFlags = 0;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &slopeFoamTexture->staging))) {
        slopeFoamTexture->staging = nullptr;
        DebugMessage("CreateTexture2D failed on the slopeFoamTexture's staging texture.");
        return false;
    }
    return true;
}

bool FFTWaterModelDirectX11::CreateTextures(ID3D11Device* device)
{
    const bool gpu = IsEndToEnd();
    const bool unordered = gpu && device->GetFeatureLevel() >= D3D_FEATURE_LEVEL_11_0;

    D3D11_TEXTURE2D_DESC desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.Width = static_cast<UINT>(GetTextureWidth());
    desc.Height = static_cast<UINT>(GetTextureHeight());
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.Usage = gpu ? D3D11_USAGE_DEFAULT : D3D11_USAGE_DYNAMIC;
    desc.CPUAccessFlags = gpu ? 0 : D3D11_CPU_ACCESS_WRITE;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | (unordered ? D3D11_BIND_UNORDERED_ACCESS : 0);
    desc.MiscFlags = 0;

    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc;
    std::memset(&viewDesc, 0, sizeof(viewDesc));
    viewDesc.Format = desc.Format;
    viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    viewDesc.Texture2D.MostDetailedMip = 0;
    viewDesc.Texture2D.MipLevels = 1;

    D3D11_UNORDERED_ACCESS_VIEW_DESC unorderedDesc;
    std::memset(&unorderedDesc, 0, sizeof(unorderedDesc));
    unorderedDesc.Format = desc.Format;
    unorderedDesc.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
    unorderedDesc.Texture2D.MipSlice = 0;

    displacementTexture = NewRecord();
    if (!displacementTexture) return false;
    D3D11TextureRecord& d = *displacementTexture;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &d.texture))) {
        d.texture = nullptr;
        DebugMessage("CreateTexture2D failed for the displacement texture.");
        return false;
    }
    if (FAILED(device->CreateShaderResourceView(d.texture, &viewDesc, &d.view))) {
        d.view = nullptr;
        DebugMessage("CreateShaderResourceView failed for the displacement texture.");
        return false;
    }
    if (unordered && FAILED(device->CreateUnorderedAccessView(d.texture, &unorderedDesc,
                                                              &d.unorderedView))) {
        d.unorderedView = nullptr;
        DebugMessage("CreateUnorderedAccessView failed on the displacement texture.");
        return false;
    }

    desc.MipLevels = 0; // the full chain
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.CPUAccessFlags = 0;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET |
                     (unordered ? D3D11_BIND_UNORDERED_ACCESS : 0);
    desc.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;
    viewDesc.Texture2D.MipLevels = static_cast<UINT>(-1); // every level

    slopeFoamTexture = NewRecord();
    if (!slopeFoamTexture) return false;
    D3D11TextureRecord& s = *slopeFoamTexture;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &s.texture))) {
        s.texture = nullptr;
        DebugMessage("CreateTexture2D failed for the slopeFoamTexture");
        return false;
    }
    if (FAILED(device->CreateShaderResourceView(s.texture, &viewDesc, &s.view))) {
        s.view = nullptr;
        DebugMessage("CreateShaderResourceView failed for the slopeFoamTexture.");
        return false;
    }
    if (unordered && FAILED(device->CreateUnorderedAccessView(s.texture, &unorderedDesc,
                                                              &s.unorderedView))) {
        s.unorderedView = nullptr;
        DebugMessage("CreateUnorderedAccessView failed for the sloepFoamTexture.");
        return false;
    }
    return true;
}

bool FFTWaterModelDirectX11::PrepShaders(double frameTime)
{
    return PrepEffect(static_cast<ID3DX11Effect*>(shader), gridVariables, frameTime,
                      "Failed to set shader parameters for DX11 FFT water model.");
}

bool FFTWaterModelDirectX11::PrepPatchShaders(double frameTime)
{
    return PrepEffect(static_cast<ID3DX11Effect*>(patchShader), patchVariables, frameTime,
                      "Failed to set shader parameters for DX11 FFT patch water model.");
}

bool FFTWaterModelDirectX11::PrepEffect(ID3DX11Effect* effect, const EffectVariables& v,
                                        double frameTime, const char* failure)
{
    ID3D11Device* device = GetDevice();
    if (!effect || !device || !displacementTexture || !slopeFoamTexture) return false;
    ID3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    if (!context) return false;

    // The textures may still be bound from the last draw; they are written below.
    ID3D11ShaderResourceView* const none[4] = {nullptr, nullptr, nullptr, nullptr};
    context->PSSetShaderResources(0, 4, none);
    context->VSSetShaderResources(0, 4, none);

    if (!FFTWaterModel::PrepShaders(frameTime)) {
        context->Release();
        return false;
    }

    if (IsEndToEnd()) {
        context->GenerateMips(slopeFoamTexture->view);
    } else if (!buffersUploaded || uploadedGeneration != GetBufferGeneration()) {
        buffersUploaded = false;
        if (!UploadBuffers(context)) {
            context->Release();
            return false;
        }
        buffersUploaded = true;
        uploadedGeneration = GetBufferGeneration();
    }
    context->Release();

    HRESULT hr = S_OK;
    if (Valid(v.displacementMap)) hr |= v.displacementMap->SetResource(displacementTexture->view);
    if (Valid(v.slopeFoamMap)) hr |= v.slopeFoamMap->SetResource(slopeFoamTexture->view);
    if (Valid(v.invNoiseDistance)) hr |= v.invNoiseDistance->SetFloat(1.0f / noiseDistance);
    if (Valid(v.invDampingDistance)) hr |= v.invDampingDistance->SetFloat(1.0f / dampingDistance);
    if (Valid(v.textureLODBias)) hr |= v.textureLODBias->SetFloat(lodBias);
    if (Valid(v.time)) hr |= v.time->SetFloat(static_cast<float>(time));
    if (Valid(v.textureSize)) {
        const float size[4] = {sizeX, sizeY, 0.0f, 0.0f};
        hr |= v.textureSize->SetFloatVector(size);
    }
    if (Valid(v.noiseAmplitude)) hr |= v.noiseAmplitude->SetFloat(noiseScale);
    if (Valid(v.fftGridSize)) {
        const float texels[4] = {static_cast<float>(GetTextureWidth()),
                                 static_cast<float>(GetTextureHeight()), 0.0f, 0.0f};
        hr |= v.fftGridSize->SetFloatVector(texels);
    }
    if (Valid(v.foamJacobian)) hr |= v.foamJacobian->SetFloat(GetFoamJacobian());
    if (Valid(v.foamDeviation)) hr |= v.foamDeviation->SetFloat(GetFoamDeviation());
    if (Valid(v.foamDirection)) {
        float direction[4] = {0.0f, 1.0f, 0.0f, 0.0f};
        GetFoamDirection(direction[0], direction[1]);
        hr |= v.foamDirection->SetFloatVector(direction);
    }
    if (FAILED(hr)) {
        DebugMessage(failure);
        return false;
    }
    return true;
}

bool FFTWaterModelDirectX11::UploadBuffers(ID3D11DeviceContext* context)
{
    D3D11TextureRecord& d = *displacementTexture;
    D3D11TextureRecord& s = *slopeFoamTexture;
    if (!d.texture || !s.texture || !s.staging || !s.view || !displacement || !slopeFoam) {
        return false;
    }

    D3D11_MAPPED_SUBRESOURCE displacementMap;
    D3D11_MAPPED_SUBRESOURCE slopeFoamMap;
    std::memset(&displacementMap, 0, sizeof(displacementMap));
    std::memset(&slopeFoamMap, 0, sizeof(slopeFoamMap));
    const bool displacementMapped =
        SUCCEEDED(context->Map(d.texture, 0, D3D11_MAP_WRITE_DISCARD, 0, &displacementMap)) &&
        displacementMap.pData;
    const bool slopeFoamMapped =
        displacementMapped &&
        SUCCEEDED(context->Map(s.staging, 0, D3D11_MAP_WRITE, 0, &slopeFoamMap)) &&
        slopeFoamMap.pData;
    if (!displacementMapped || !slopeFoamMapped) {
        // Whatever was mapped is given back.
        if (displacementMapped) context->Unmap(d.texture, 0);
        DebugMessage("Failed to map textures for writing.");
        return false;
    }

    // Row i of the texture is row i of the buffers: M texels of RGB, alpha 1.
    const int width = GetTextureWidth();
    const int height = GetTextureHeight();
    for (int i = 0; i < height; ++i) {
        unsigned char* displacementBytes = static_cast<unsigned char*>(displacementMap.pData) +
                                           static_cast<size_t>(i) * displacementMap.RowPitch;
        unsigned char* slopeFoamBytes = static_cast<unsigned char*>(slopeFoamMap.pData) +
                                        static_cast<size_t>(i) * slopeFoamMap.RowPitch;
        float* displacementRow = reinterpret_cast<float*>(displacementBytes);
        float* slopeFoamRow = reinterpret_cast<float*>(slopeFoamBytes);
        const float* displacementSource = displacement + static_cast<size_t>(i) * width * 3;
        const float* slopeFoamSource = slopeFoam + static_cast<size_t>(i) * width * 3;
        for (int j = 0; j < width; ++j) {
            for (int c = 0; c < 3; ++c) {
                displacementRow[j * 4 + c] = displacementSource[j * 3 + c];
                slopeFoamRow[j * 4 + c] = slopeFoamSource[j * 3 + c];
            }
            displacementRow[j * 4 + 3] = 1.0f;
            slopeFoamRow[j * 4 + 3] = 1.0f;
        }
    }
    context->Unmap(d.texture, 0);
    context->Unmap(s.staging, 0);
    context->CopyResource(s.texture, s.staging);
    context->GenerateMips(s.view);
    return true;
}

void FFTWaterModelDirectX11::FreeHeightMapCopy()
{
    delete[] heightMapCopy;
    heightMapCopy = nullptr;
    heightMapWidth = 0;
    heightMapHeight = 0;
}

void FFTWaterModelDirectX11::UpdateHeightMap(Environment* env)
{
    FreeHeightMapCopy();
    if (!env) return;
    ID3D11ShaderResourceView* view = static_cast<ID3D11ShaderResourceView*>(env->GetHeightMap());
    ID3D11Device* device = static_cast<ID3D11Device*>(env->GetDevice());
    if (!view || !device) return;
    ID3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    if (!context) return;

    heightMapMatrix = env->GetHeightMapMatrix();
    ID3D11Resource* resource = nullptr;
    view->GetResource(&resource);
    ID3D11Texture2D* texture = nullptr;
    if (!resource || FAILED(resource->QueryInterface(__uuidof(ID3D11Texture2D),
                                                     reinterpret_cast<void**>(&texture))) ||
        !texture) {
        SafeRelease(resource);
        context->Release();
        DebugMessage("Height map system copy failed.");
        return;
    }
    SafeRelease(resource);

    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    if (desc.Format != DXGI_FORMAT_R32_FLOAT) {
        texture->Release();
        context->Release();
        DebugMessage("Height map not in expected R32_FLOAT format; system copy failed.");
        return;
    }

    // The staging copy matches the map's own chain, which a whole-resource copy requires.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.BindFlags = 0;
    desc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    D3D11_MAPPED_SUBRESOURCE mapped;
    std::memset(&mapped, 0, sizeof(mapped));
    bool ok = SUCCEEDED(device->CreateTexture2D(&desc, nullptr, &staging)) && staging;
    if (ok) {
        context->CopyResource(staging, texture);
        ok = SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped)) && mapped.pData;
    }
    if (ok) {
        const size_t texels = static_cast<size_t>(desc.Width) * desc.Height;
        heightMapCopy = new (std::nothrow) float[texels];
        if (heightMapCopy) {
            heightMapWidth = static_cast<int>(desc.Width);
            heightMapHeight = static_cast<int>(desc.Height);
            for (UINT row = 0; row < desc.Height; ++row) {
                std::memcpy(heightMapCopy + static_cast<size_t>(row) * desc.Width,
                            static_cast<const unsigned char*>(mapped.pData) +
                                static_cast<size_t>(row) * mapped.RowPitch,
                            desc.Width * sizeof(float));
            }
        }
        context->Unmap(staging, 0);
    } else {
        DebugMessage("Height map system copy failed.");
    }
    SafeRelease(staging);
    texture->Release();
    context->Release();
}

} // namespace Wavora
