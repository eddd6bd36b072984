#include "FFTComputeShaderImpl.h"

#include "ResourceLoader.h"

#include <d3dcompiler.h>
#include <d3dx11.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cstring>
#include <new>
#include <string>

namespace Wavora {

namespace {

const char* const kShaderFile = "FFTWaterModel.hlsl";
const unsigned int kGroupSize = 16;  // threads per group along x and y ("FFTWaterModel.hlsl")

// Flags of the shader compiler: strict; debug information in debug builds.
#if defined(NDEBUG)
const UINT kCompileFlags = D3DCOMPILE_ENABLE_STRICTNESS;
#else
const UINT kCompileFlags = D3DCOMPILE_ENABLE_STRICTNESS | D3DCOMPILE_DEBUG;
#endif

// Text for the debugger: the system debugger output on Windows, standard error elsewhere (one
// write per line).
void OutputDebugText(const char* text)
{
    if (!text) return;
#if defined(_WIN32)
    OutputDebugStringA(text);
#else
    std::string line(text);
    if (line.empty() || line.back() != '\n') line += '\n';
    const char* at = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = write(2, at, left);
        if (written <= 0) break;
        at += written;
        left -= static_cast<std::size_t>(written);
    }
#endif
}

template <class T>
void Release(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}

template <class T>
void Delete(T*& object)
{
    delete object;
    object = nullptr;
}

// Maps a staging buffer for reading; null when that fails.
const float* MapForReading(ID3D11DeviceContext* context, ID3D11Buffer* buffer)
{
    if (!context || !buffer) return nullptr;
    D3D11_MAPPED_SUBRESOURCE mapped;
    std::memset(&mapped, 0, sizeof(mapped));
    if (FAILED(context->Map(buffer, 0, D3D11_MAP_READ, 0, &mapped))) return nullptr;
    if (!mapped.pData) {
        context->Unmap(buffer, 0);
        return nullptr;
    }
    return static_cast<const float*>(mapped.pData);
}

} // namespace

FFTComputeShaderImpl::FFTComputeShaderImpl()
    : nx(0), ny(0), device(nullptr), deviceContext(nullptr), fft(nullptr), h0Buffer(nullptr),
      spectra(nullptr), transformed(nullptr), planes(nullptr), foamField(nullptr),
      omegaBuffer(nullptr), constants(nullptr), planesStaging(nullptr), foamStaging(nullptr),
      processWaterShader(nullptr), flipSignsShader(nullptr), computeTexturesShader(nullptr),
      displacementUAV(nullptr), slopeFoamUAV(nullptr), g(0.0f), sprayThreshold(0.0f),
      worldSizeX(0.0f), worldSizeY(0.0f), enableHeightReads(false), enableSpray(false),
      dispersionUploads(0)
{
    for (ShaderBufferRaw*& b : tempBuffers) b = nullptr;
    for (ShaderBufferRaw*& b : precomputeBuffers) b = nullptr;
    std::memset(&mirror, 0, sizeof(mirror));
}

bool FFTComputeShaderImpl::IsCompatible(ID3D11Device* candidate)
{
    return candidate != nullptr && candidate->GetFeatureLevel() >= D3D_FEATURE_LEVEL_11_0;
}

void FFTComputeShaderImpl::Cleanup()
{
    Release(fft);
    for (ShaderBufferRaw*& b : tempBuffers) Delete(b);
    for (ShaderBufferRaw*& b : precomputeBuffers) Delete(b);
    Delete(h0Buffer);
    Delete(spectra);
    Delete(transformed);
    Delete(planes);
    Delete(foamField);
    Delete(omegaBuffer);
    omegaHost.Release();
    Release(constants);
    Release(processWaterShader);
    Release(flipSignsShader);
    Release(computeTexturesShader);
    Release(planesStaging);
    Release(foamStaging);
    SprayVector().swap(sprays);
    Release(deviceContext);
    device = nullptr;
    displacementUAV = nullptr;
    slopeFoamUAV = nullptr;
}

ID3D11Buffer* FFTComputeShaderImpl::CreateStaging(ShaderBuffer* source)
{
    if (!device || !source || !source->GetBuffer()) return nullptr;
    D3D11_BUFFER_DESC desc;
    source->GetBuffer()->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    desc.StructureByteStride = 0;
    char* zeros = new (std::nothrow) char[desc.ByteWidth]();
    if (!zeros) return nullptr;
    D3D11_SUBRESOURCE_DATA initial;
    std::memset(&initial, 0, sizeof(initial));
    initial.pSysMem = zeros;
    ID3D11Buffer* staging = nullptr;
    if (FAILED(device->CreateBuffer(&desc, &initial, &staging))) staging = nullptr;
    delete[] zeros;
    return staging;
}

bool FFTComputeShaderImpl::Setup(unsigned int sizeX, unsigned int sizeY, int, ResourceLoader* loader,
                                 const FFTSetupParameters* parameters)
{
    if (!loader || !parameters) return false;
    // A second set-up starts from nothing.
    Cleanup();

    nx = sizeX;
    ny = sizeY;
    enableHeightReads = parameters->enableHeightReads;
    enableSpray = parameters->enableSpray;
    sprayThreshold = parameters->sprayThreshold;
    worldSizeX = parameters->worldSizeX;
    worldSizeY = parameters->worldSizeY;
    std::memset(&mirror, 0, sizeof(mirror));
    mirror.nx = nx;
    mirror.ny = ny;
    mirror.sizeX = worldSizeX;
    mirror.sizeY = worldSizeY;
    mirror.twoCellsX = nx ? 2.0f * worldSizeX / static_cast<float>(nx) : 0.0f;
    mirror.twoCellsY = ny ? 2.0f * worldSizeY / static_cast<float>(ny) : 0.0f;
    // Every buffer's width (6 nx ny floats at most, (nx + 1) (ny + 1) complex values for H0) must
    // fit the 32 bits of a buffer description.
    const std::uint64_t samples64 = static_cast<std::uint64_t>(nx) * ny;
    const std::uint64_t h0Values = (static_cast<std::uint64_t>(nx) + 1) * (ny + 1);
    if (samples64 == 0 || samples64 * 24 > 0xffffffffu || h0Values * 8 > 0xffffffffu) return false;

    device = parameters->d3d11Device;
    if (!device) return false;
    device->GetImmediateContext(&deviceContext);
    if (!deviceContext) return false;
    g = PluginFrame::Gravity(parameters->worldUnits);

    // Three independent nx x ny complex transforms in one call.
    D3DX11_FFT_DESC description;
    std::memset(&description, 0, sizeof(description));
    description.NumDimensions = 3;
    description.ElementLengths[0] = nx;
    description.ElementLengths[1] = ny;
    description.ElementLengths[2] = 3;
    description.DimensionMask = D3DX11_FFT_DIM_MASK_2D;
    description.Type = D3DX11_FFT_DATA_TYPE_COMPLEX;
    D3DX11_FFT_BUFFER_INFO info;
    std::memset(&info, 0, sizeof(info));
    if (FAILED(D3DX11CreateFFT(deviceContext, &description, 0, &info, &fft)) || !fft) {
        fft = nullptr;
        return false;
    }
    if (info.NumTempBufferSizes > D3DX11_FFT_MAX_TEMP_BUFFERS ||
        info.NumPrecomputeBufferSizes > D3DX11_FFT_MAX_PRECOMPUTE_BUFFERS)
        return false;
    ID3D11UnorderedAccessView* tempViews[D3DX11_FFT_MAX_TEMP_BUFFERS] = {};
    ID3D11UnorderedAccessView* precomputeViews[D3DX11_FFT_MAX_PRECOMPUTE_BUFFERS] = {};
    for (UINT i = 0; i < info.NumTempBufferSizes; ++i) {
        tempBuffers[i] = new ShaderBufferRaw(device, info.TempBufferFloatSizes[i]);
        if (!tempBuffers[i] || !tempBuffers[i]->IsValid()) return false;
        tempViews[i] = tempBuffers[i]->GetUAV();
    }
    for (UINT i = 0; i < info.NumPrecomputeBufferSizes; ++i) {
        precomputeBuffers[i] = new ShaderBufferRaw(device, info.PrecomputeBufferFloatSizes[i]);
        if (!precomputeBuffers[i] || !precomputeBuffers[i]->IsValid()) return false;
        precomputeViews[i] = precomputeBuffers[i]->GetUAV();
    }
    if (FAILED(fft->AttachBuffersAndPrecompute(info.NumTempBufferSizes, tempViews,
                                               info.NumPrecomputeBufferSizes, precomputeViews)))
        return false;
    // No normalisation: the water model's transforms are unnormalised.
    if (FAILED(fft->SetInverseScale(1.0f))) return false;

    // The sizes below fit 32 bits (the transform's buffers of 6 nx ny floats were made above).
    const unsigned int samples = nx * ny;
    h0Buffer = new ShaderBufferComplex(device, (ny + 1) * (nx + 1));
    spectra = new ShaderBufferRaw(device, 6 * samples);
    transformed = new ShaderBufferRaw(device, 6 * samples);
    planes = new ShaderBufferReal(device, 3 * samples, false);
    foamField = new ShaderBufferReal(device, samples, false);
    omegaBuffer = new ShaderBufferReal(device, samples, true);
    const bool hostTable = omegaHost.Setup(nx, ny, worldSizeX, worldSizeY, g);

    if (enableHeightReads || enableSpray) planesStaging = CreateStaging(planes);
    if (enableSpray) {
        foamStaging = CreateStaging(foamField);
        // Beyond the container's limit the set-up fails rather than let the error out.
        if (!PluginFrame::ReserveSprays(sprays, nx, ny)) return false;
    }

    const ShaderBuffer* const required[] = {h0Buffer, spectra, transformed, planes, foamField,
                                            omegaBuffer};
    for (const ShaderBuffer* b : required) {
        if (!b || !b->IsValid()) return false;
    }
    if (!hostTable) return false;
    if ((enableHeightReads || enableSpray) && !planesStaging) return false;
    if (enableSpray && !foamStaging) return false;

    D3D11_BUFFER_DESC cb;
    std::memset(&cb, 0, sizeof(cb));
    cb.ByteWidth = sizeof(Constants);
    cb.Usage = D3D11_USAGE_DYNAMIC;
    cb.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    cb.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    if (FAILED(device->CreateBuffer(&cb, nullptr, &constants))) {
        constants = nullptr;
        return false;
    }

    processWaterShader = CompileShader(loader, "ProcessWater");
    flipSignsShader = CompileShader(loader, "FlipSigns");
    computeTexturesShader = CompileShader(loader, "ComputeTextures");
    return processWaterShader && flipSignsShader && computeTexturesShader;
}

ID3D11ComputeShader* FFTComputeShaderImpl::CompileShader(ResourceLoader* loader, const char* entryPoint)
{
    if (!device || !loader || !entryPoint) return nullptr;
    char* text = nullptr;
    unsigned int length = 0;
    if (!loader->LoadResource(kShaderFile, text, length, true) || !text) return nullptr;

    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    const HRESULT compiled =
        D3DX11CompileFromMemory(text, length, kShaderFile, nullptr, nullptr, entryPoint, "cs_5_0",
                                kCompileFlags, 0, nullptr, &code, &errors, nullptr);
    loader->FreeResource(text);

    ID3D11ComputeShader* shader = nullptr;
    if (SUCCEEDED(compiled) && code) {
        if (FAILED(device->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(),
                                               nullptr, &shader)))
            shader = nullptr;
    } else if (errors && errors->GetBufferPointer() && errors->GetBufferSize() > 0) {
        const char* message = static_cast<const char*>(errors->GetBufferPointer());
        OutputDebugText(std::string(message, strnlen(message, errors->GetBufferSize())).c_str());
    }
    Release(code);
    Release(errors);
    return shader;
}

bool FFTComputeShaderImpl::SetOutputTextures(D3D11TextureRecord* displacement,
                                             D3D11TextureRecord* slopeFoam)
{
    if (!displacement || !slopeFoam) return false;
    // A record without an unordered-access view (a device below feature level 11_0) is accepted;
    // the texture is then not written.
    displacementUAV = displacement->unorderedView;
    slopeFoamUAV = slopeFoam->unorderedView;
    return true;
}

bool FFTComputeShaderImpl::UpdateOutputTextures()
{
    // The textures are written inside TransformEndToEnd.
    return true;
}

bool FFTComputeShaderImpl::WriteConstants()
{
    if (!deviceContext || !constants) return false;
    D3D11_MAPPED_SUBRESOURCE mapped;
    std::memset(&mapped, 0, sizeof(mapped));
    if (FAILED(deviceContext->Map(constants, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) || !mapped.pData)
        return false;
    std::memcpy(mapped.pData, &mirror, sizeof(mirror));
    deviceContext->Unmap(constants, 0);
    return true;
}

void FFTComputeShaderImpl::Dispatch(ID3D11ComputeShader* shader,
                                    ID3D11ShaderResourceView* const* views, unsigned int viewCount,
                                    ID3D11UnorderedAccessView* const* accessViews,
                                    unsigned int accessCount)
{
    deviceContext->CSSetShader(shader, nullptr, 0);
    deviceContext->CSSetConstantBuffers(0, 1, &constants);
    deviceContext->CSSetShaderResources(0, viewCount, views);
    deviceContext->CSSetUnorderedAccessViews(0, accessCount, accessViews, nullptr);
    deviceContext->Dispatch((nx + kGroupSize - 1) / kGroupSize, (ny + kGroupSize - 1) / kGroupSize, 1);
    // Nothing stays bound for reading while the next dispatch writes it.
    ID3D11ShaderResourceView* const noViews[4] = {nullptr, nullptr, nullptr, nullptr};
    ID3D11UnorderedAccessView* const noAccess[4] = {nullptr, nullptr, nullptr, nullptr};
    deviceContext->CSSetShaderResources(0, 4, noViews);
    deviceContext->CSSetUnorderedAccessViews(0, 4, noAccess, nullptr);
}

void FFTComputeShaderImpl::Unbind()
{
    ID3D11ShaderResourceView* const noViews[4] = {nullptr, nullptr, nullptr, nullptr};
    ID3D11UnorderedAccessView* const noAccess[4] = {nullptr, nullptr, nullptr, nullptr};
    ID3D11Buffer* const noBuffer = nullptr;
    deviceContext->CSSetShader(nullptr, nullptr, 0);
    deviceContext->CSSetUnorderedAccessViews(0, 4, noAccess, nullptr);
    deviceContext->CSSetShaderResources(0, 4, noViews);
    deviceContext->CSSetConstantBuffers(0, 1, &noBuffer);
}

bool FFTComputeShaderImpl::TransformEndToEnd(const float* h0, float time, float dt,
                                             float choppiness, float depth, float loopPeriod,
                                             bool h0Changed)
{
    if (!deviceContext || !fft || !h0Buffer || !constants || !processWaterShader ||
        !flipSignsShader || !computeTexturesShader)
        return false;

    if (h0Changed) {
        if (!h0 || !h0Buffer->UploadComplex(h0, (ny + 1) * (nx + 1))) return false;
    }

    mirror.time = time;
    mirror.depth = depth;
    mirror.choppiness = choppiness;
    mirror.dt = dt;
    if (!WriteConstants()) return false;

    if (omegaHost.Update(depth, loopPeriod)) {
        if (!omegaBuffer->UploadReal(omegaHost.Data(), nx * ny)) {
            // Forget the pair, so that the next frame builds and uploads again.
            omegaHost.Setup(nx, ny, worldSizeX, worldSizeY, g);
            return false;
        }
        ++dispersionUploads;
    }

    bool ok = false;
    {
        ID3D11ShaderResourceView* const views[2] = {h0Buffer->GetSRV(), omegaBuffer->GetSRV()};
        ID3D11UnorderedAccessView* const access[1] = {spectra->GetUAV()};
        Dispatch(processWaterShader, views, 2, access, 1);
    }
    ID3D11UnorderedAccessView* output = transformed->GetUAV();
    if (SUCCEEDED(fft->InverseTransform(spectra->GetUAV(), &output)) &&
        output == transformed->GetUAV()) {
        {
            ID3D11ShaderResourceView* const views[1] = {transformed->GetSRV()};
            ID3D11UnorderedAccessView* const access[1] = {planes->GetUAV()};
            Dispatch(flipSignsShader, views, 1, access, 1);
        }
        // The copies come before this frame's textures: the planes are current, the foam is the
        // previous frame's.
        if (planesStaging) deviceContext->CopyResource(planesStaging, planes->GetBuffer());
        if (foamStaging) deviceContext->CopyResource(foamStaging, foamField->GetBuffer());
        {
            ID3D11ShaderResourceView* const views[1] = {planes->GetSRV()};
            ID3D11UnorderedAccessView* const access[3] = {displacementUAV, slopeFoamUAV,
                                                          foamField->GetUAV()};
            Dispatch(computeTexturesShader, views, 1, access, 3);
        }
        ok = true;
    }
    Unbind();
    return ok;
}

float FFTComputeShaderImpl::SampleHeight(float u, float v, bool interpolate)
{
    if (!planesStaging || !enableHeightReads || !deviceContext) return 0.0f;
    const float* fields = MapForReading(deviceContext, planesStaging);
    if (!fields) return 0.0f;
    const float height = PluginFrame::SampleField(fields, nx, ny, u, v, interpolate);
    deviceContext->Unmap(planesStaging, 0);
    return height;
}

void FFTComputeShaderImpl::SampleDisplacement(float u, float v, float* dx, float* dy,
                                              bool interpolate)
{
    float x = 0.0f;
    float y = 0.0f;
    if (planesStaging && enableHeightReads && deviceContext) {
        const float* fields = MapForReading(deviceContext, planesStaging);
        if (fields) {
            const std::size_t plane = static_cast<std::size_t>(nx) * ny;
            x = PluginFrame::SampleField(fields + plane, nx, ny, u, v, interpolate);
            y = PluginFrame::SampleField(fields + 2 * plane, nx, ny, u, v, interpolate);
            deviceContext->Unmap(planesStaging, 0);
        }
    }
    if (dx) *dx = x;
    if (dy) *dy = y;
}

const SprayVector& FFTComputeShaderImpl::GetSprays(bool parallel)
{
    sprays.clear();
    if (!enableSpray || !planesStaging || !foamStaging || !deviceContext) return sprays;
    const float* fields = MapForReading(deviceContext, planesStaging);
    if (!fields) return sprays;
    const float* foam = MapForReading(deviceContext, foamStaging);
    if (!foam) {
        deviceContext->Unmap(planesStaging, 0);
        return sprays;
    }
    const std::size_t plane = static_cast<std::size_t>(nx) * ny;
    const PluginFrame::SprayFields input = {fields, fields + plane, fields + 2 * plane, foam};
    const PluginFrame::SprayGrid grid = {nx, ny, worldSizeX, worldSizeY, sprayThreshold};
    PluginFrame::CollectSprays(sprays, true, input, grid, parallel);
    deviceContext->Unmap(foamStaging, 0);
    deviceContext->Unmap(planesStaging, 0);
    return sprays;
}

} // namespace Wavora

extern "C" Wavora::IFFTComputeShader* GetIFFTComputeShader(Wavora::Allocator* allocator)
{
    return Wavora::PluginFrame::CreateObject<Wavora::FFTComputeShaderImpl>(allocator);
}
