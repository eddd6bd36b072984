#include "ShaderBuffer.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace Wavora {

namespace {

// The byte width of count elements of the given size, or 0 when it does not fit a buffer's 32-bit
// width (or count is 0).
UINT ByteWidth(unsigned int count, unsigned int elementBytes)
{
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * elementBytes;
    return bytes == 0 || bytes > 0xffffffffu ? 0 : static_cast<UINT>(bytes);
}

template <class T>
void Release(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}

} // namespace

ShaderBuffer::ShaderBuffer(ID3D11Device* owner)
    : srv(nullptr), uav(nullptr), buffer(nullptr), device(owner)
{
}

ShaderBuffer::~ShaderBuffer()
{
    Reset();
}

void ShaderBuffer::Reset()
{
    Release(srv);
    Release(uav);
    Release(buffer);
}

bool ShaderBuffer::UploadReal(const float*, unsigned int)
{
    return false;
}

bool ShaderBuffer::UploadComplex(const void*, unsigned int)
{
    return false;
}

bool ShaderBuffer::Write(const void* data, unsigned int bytes)
{
    if (!buffer || !device || !data) return false;
    D3D11_BUFFER_DESC desc;
    buffer->GetDesc(&desc);
    if (bytes > desc.ByteWidth) return false;
    ID3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    if (!context) return false;
    D3D11_MAPPED_SUBRESOURCE mapped;
    std::memset(&mapped, 0, sizeof(mapped));
    bool ok = false;
    if (SUCCEEDED(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) && mapped.pData) {
        std::memcpy(mapped.pData, data, bytes);
        context->Unmap(buffer, 0);
        ok = true;
    }
    context->Release();
    return ok;
}

ShaderBufferComplex::ShaderBufferComplex(ID3D11Device* owner, unsigned int values)
    : ShaderBuffer(owner), count(values)
{
    const UINT bytes = ByteWidth(count, 8);
    if (!device || bytes == 0) return;
    D3D11_BUFFER_DESC desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.ByteWidth = bytes;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    desc.StructureByteStride = 8;
    if (FAILED(device->CreateBuffer(&desc, nullptr, &buffer))) {
        Reset();
        return;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC view;
    std::memset(&view, 0, sizeof(view));
    view.Format = DXGI_FORMAT_UNKNOWN;
    view.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    view.Buffer.FirstElement = 0;
    view.Buffer.NumElements = count;
    if (FAILED(device->CreateShaderResourceView(buffer, &view, &srv))) Reset();
}

bool ShaderBufferComplex::UploadComplex(const void* data, unsigned int values)
{
    if (values > count) return false;
    return Write(data, values * 8u);
}

ShaderBufferReal::ShaderBufferReal(ID3D11Device* owner, unsigned int values, bool writable)
    : ShaderBuffer(owner), count(values), cpuWritable(writable)
{
    const UINT bytes = ByteWidth(count, 4);
    if (!device || bytes == 0) return;
    D3D11_BUFFER_DESC desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.ByteWidth = bytes;
    if (cpuWritable) {
        desc.Usage = D3D11_USAGE_DYNAMIC;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    } else {
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
    }
    desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    desc.StructureByteStride = 4;
    // Zero-filled, so that whatever reads it before the first frame sees a flat sea.
    float* zeros = new (std::nothrow) float[count]();
    if (!zeros) return;
    D3D11_SUBRESOURCE_DATA initial;
    std::memset(&initial, 0, sizeof(initial));
    initial.pSysMem = zeros;
    const HRESULT created = device->CreateBuffer(&desc, &initial, &buffer);
    delete[] zeros;
    if (FAILED(created)) {
        Reset();
        return;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC view;
    std::memset(&view, 0, sizeof(view));
    view.Format = DXGI_FORMAT_UNKNOWN;
    view.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    view.Buffer.FirstElement = 0;
    view.Buffer.NumElements = count;
    if (FAILED(device->CreateShaderResourceView(buffer, &view, &srv))) {
        Reset();
        return;
    }
    if (cpuWritable) return;
    D3D11_UNORDERED_ACCESS_VIEW_DESC access;
    std::memset(&access, 0, sizeof(access));
    access.Format = DXGI_FORMAT_UNKNOWN;
    access.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    access.Buffer.FirstElement = 0;
    access.Buffer.NumElements = count;
    if (FAILED(device->CreateUnorderedAccessView(buffer, &access, &uav))) Reset();
}

bool ShaderBufferReal::UploadReal(const float* data, unsigned int values)
{
    if (!cpuWritable || values > count) return false;
    return Write(data, values * 4u);
}

ShaderBufferRaw::ShaderBufferRaw(ID3D11Device* owner, unsigned int floatCount) : ShaderBuffer(owner)
{
    const UINT bytes = ByteWidth(floatCount, 4);
    if (!device || bytes == 0) return;
    D3D11_BUFFER_DESC desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.ByteWidth = bytes;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
    desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    if (FAILED(device->CreateBuffer(&desc, nullptr, &buffer))) {
        Reset();
        return;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC view;
    std::memset(&view, 0, sizeof(view));
    view.Format = DXGI_FORMAT_R32_TYPELESS;
    view.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
    view.BufferEx.FirstElement = 0;
    view.BufferEx.NumElements = floatCount;
    view.BufferEx.Flags = D3D11_BUFFEREX_SRV_FLAG_RAW;
    if (FAILED(device->CreateShaderResourceView(buffer, &view, &srv))) {
        Reset();
        return;
    }
    D3D11_UNORDERED_ACCESS_VIEW_DESC access;
    std::memset(&access, 0, sizeof(access));
    access.Format = DXGI_FORMAT_R32_TYPELESS;
    access.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    access.Buffer.FirstElement = 0;
    access.Buffer.NumElements = floatCount;
    access.Buffer.Flags = D3D11_BUFFER_UAV_FLAG_RAW;
    if (FAILED(device->CreateUnorderedAccessView(buffer, &access, &uav))) Reset();
}

} // namespace Wavora
