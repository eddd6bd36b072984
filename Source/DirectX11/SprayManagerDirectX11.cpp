#include "SprayManagerDirectX11.h"

#include <cstring>
#include <new>

#include "DebugMessage.h"
#include "Environment.h"
#include "ParticleSystemDirectX11.h"
#include "ResourceLoader.h"
#include "ShaderFilenames.h"

namespace Wavora {

namespace {

// D3DCOMPILE_ENABLE_STRICTNESS: the effect compiler refuses deprecated syntax.
const UINT kCompileFlags = 2048;

// The particle effect's macro list; rebuilt by every GetShaderMacros.
D3D10_SHADER_MACRO g_particleMacros[3];

template <class T>
void SafeRelease(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// Logs the compiler's text, which need not end with a terminator.
void LogBlobText(ID3D10Blob* blob)
{
    if (!blob) return;
    const char* message = static_cast<const char*>(blob->GetBufferPointer());
    const SIZE_T size = blob->GetBufferSize();
    if (!message || size == 0) return;
    char* copy = new (std::nothrow) char[size + 1];
    if (!copy) return;
    std::memcpy(copy, message, size);
    copy[size] = '\0';
    DebugMessage(copy);
    delete[] copy;
}

} // namespace

SprayManagerDirectX11::SprayManagerDirectX11(Environment* env)
    : SprayManager(env), effect(nullptr), sprayTexture(nullptr)
{
}

SprayManagerDirectX11::~SprayManagerDirectX11()
{
    // The particle system refers to the texture and the effect: it goes first.
    SetParticleSystem(nullptr);
    ReleaseTexture(sprayTexture);
    SafeRelease(effect);
}

ParticleSystemDirectX11* SprayManagerDirectX11::GetParticleSystemDirectX11() const
{
    return static_cast<ParticleSystemDirectX11*>(particleSystem);
}

ShaderHandle SprayManagerDirectX11::GetParticleShader()
{
    return effect;
}

const D3D10_SHADER_MACRO* SprayManagerDirectX11::GetShaderMacros(ID3D11Device* device)
{
    const D3D_FEATURE_LEVEL level = device ? device->GetFeatureLevel() : D3D_FEATURE_LEVEL_9_1;
    const char* levelMacro = "DX10LEVEL9";
    if (level >= D3D_FEATURE_LEVEL_11_0) {
        levelMacro = "DX11";
    } else if (level >= D3D_FEATURE_LEVEL_10_0) {
        levelMacro = "DX10";
    }
    g_particleMacros[0].Name = levelMacro;
    g_particleMacros[0].Definition = "1";
    g_particleMacros[1].Name = "PS30";
    g_particleMacros[1].Definition = "1";
    g_particleMacros[2].Name = nullptr;
    g_particleMacros[2].Definition = nullptr;
    return g_particleMacros;
}

ID3DX11Effect* SprayManagerDirectX11::CompileEffect(const char* fileName, Environment* env)
{
    ResourceLoader* loader = env ? env->GetResourceLoader() : nullptr;
    ID3D11Device* device = env ? static_cast<ID3D11Device*>(env->GetDevice()) : nullptr;
    char* text = nullptr;
    unsigned int length = 0;
    if (!fileName || !loader || !device || !loader->LoadResource(fileName, text, length, true) ||
        !text) {
        DebugMessage("Failed to load the DX11 particle shader.");
        return nullptr;
    }

    ID3D10Blob* compiled = nullptr;
    ID3D10Blob* errors = nullptr;
    const HRESULT hr = D3DX11CompileFromMemory(text, length, fileName, GetShaderMacros(device),
                                               nullptr, "", "fx_5_0", kCompileFlags, 0, nullptr,
                                               &compiled, &errors, nullptr);
    loader->FreeResource(text);

    if (FAILED(hr) || !compiled) {
        DebugMessage("Failed to compile the DX11 particle shader:");
        LogBlobText(errors);
        SafeRelease(errors);
        SafeRelease(compiled);
        return nullptr;
    }

    ID3DX11Effect* created = nullptr;
    const HRESULT made = D3DX11CreateEffectFromMemory(compiled->GetBufferPointer(),
                                                      compiled->GetBufferSize(), 0, device,
                                                      &created);
    compiled->Release();
    SafeRelease(errors);
    if (SUCCEEDED(made) && created && created->IsValid()) return created;
    SafeRelease(created);
    DebugMessage("Failed to create the DX11 particle effect.");
    return nullptr;
}

bool SprayManagerDirectX11::LoadTexture(Environment* env, const char* fileName,
                                        D3D11TextureRecord** record, const char* loadFailure,
                                        const char* createFailure)
{
    ResourceLoader* loader = env ? env->GetResourceLoader() : nullptr;
    ID3D11Device* device = env ? static_cast<ID3D11Device*>(env->GetDevice()) : nullptr;
    if (!loader || !device || !record) return false;

    char* data = nullptr;
    unsigned int length = 0;
    if (!loader->LoadResource(fileName, data, length, false) || !data) {
        DebugMessage(loadFailure);
        return false;
    }

    // A repeated load replaces the record of the previous one.
    ReleaseTexture(*record);
    *record = new (std::nothrow) D3D11TextureRecord();
    if (!*record) {
        loader->FreeResource(data);
        return false;
    }
    D3D11TextureRecord* texture = *record;

    ID3D11Resource* resource = nullptr;
    if (SUCCEEDED(D3DX11CreateTextureFromMemory(device, data, length, nullptr, nullptr, &resource,
                                                nullptr)) &&
        resource) {
        // The loaders make 2-D textures from image files; anything else is refused.
        ID3D11Texture2D* texture2D = nullptr;
        if (SUCCEEDED(resource->QueryInterface(__uuidof(ID3D11Texture2D),
                                               reinterpret_cast<void**>(&texture2D)))) {
            texture->texture = texture2D;
        }
        resource->Release();
    }
    if (texture->texture) {
        D3D11_TEXTURE2D_DESC desc;
        std::memset(&desc, 0, sizeof(desc));
        texture->texture->GetDesc(&desc);
        D3D11_SHADER_RESOURCE_VIEW_DESC view;
        std::memset(&view, 0, sizeof(view));
        view.Format = desc.Format;
        view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        view.Texture2D.MostDetailedMip = 0;
        view.Texture2D.MipLevels = desc.MipLevels;
        if (FAILED(device->CreateShaderResourceView(texture->texture, &view, &texture->view))) {
            texture->view = nullptr;
        }
    }
    loader->FreeResource(data);

    if (!texture->texture || !texture->view) {
        DebugMessage(createFailure);
        return false;
    }
    return true;
}

void SprayManagerDirectX11::ReleaseTexture(D3D11TextureRecord*& record)
{
    if (!record) return;
    SafeRelease(record->texture);
    SafeRelease(record->staging);
    SafeRelease(record->view);
    SafeRelease(record->unorderedView);
    delete record;
    record = nullptr;
}

bool SprayManagerDirectX11::Initialize(ProjectedGrid* projectedGrid)
{
    if (!projectedGrid || !SprayManager::Initialize(projectedGrid)) return false;
    if (!environment->GetDevice() || !environment->GetResourceLoader()) return false;

    // A repeated set-up replaces the texture and the effect: the particle system that refers to
    // them goes first, so that none is left on a released texture when the new one fails.
    SetParticleSystem(nullptr);
    if (!LoadTexture(environment, "spray.bmp", &sprayTexture, "Could not load spray texture.",
                     "Failed to create the DX11 spray texture.")) {
        return false;
    }

    SafeRelease(effect);
    effect = CompileEffect(GetParticleShaderFilename(environment, false).c_str(), environment);

    ParticleSystemDirectX11* system = new ParticleSystemDirectX11(environment);
    // Without an effect the system refuses to set up and the spray is never drawn.
    system->Initialize(sprayTexture, effect, maxSprays, projectedGrid);
    SetParticleSystem(system);
    return true;
}

} // namespace Wavora
