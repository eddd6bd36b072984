// D3DX11 texture loading: BMP, PNG, TGA and JPEG through stb_image, DDS (uncompressed 32-bit,
// 2-D or cube maps, with their mip levels) by its header; RGBA8 textures with a full mip chain
// unless the load information or the file says otherwise.
#include <d3dx11.h>

#include "D3D11Internal.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include <stb/stb_image.h>

namespace d3d11standin {

namespace {

struct Image {
    UINT width = 0, height = 0, levels = 1;
    bool cube = false;
    std::vector<std::vector<std::uint8_t>> subresources;  // face * levels + level, RGBA8
};

std::uint32_t U32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24); }
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

int MaskShift(std::uint32_t mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

bool LoadDDS(const std::uint8_t* data, std::size_t size, Image& image, std::string& why)
{
    if (size < 128) return why = "the DDS header is truncated", false;
    if (U32(data + 4) != 124 || U32(data + 76) != 32) return why = "the DDS header is damaged", false;
    const std::uint32_t flags = U32(data + 8), height = U32(data + 12), width = U32(data + 16);
    const std::uint32_t pfFlags = U32(data + 80), bits = U32(data + 88);
    const std::uint32_t masks[4] = {U32(data + 92), U32(data + 96), U32(data + 100), U32(data + 104)};
    const std::uint32_t caps2 = U32(data + 112);
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return why = "bad DDS dimensions", false;
    if (!(pfFlags & 0x40) || bits != 32) return why = "only uncompressed 32-bit DDS files are read", false;
    UINT levels = (flags & 0x20000) ? std::max<std::uint32_t>(1, U32(data + 28)) : 1;
    UINT full = 1;
    for (UINT s = std::max(width, height); s > 1; s >>= 1) ++full;
    if (levels > full) return why = "more DDS mip levels than the size allows", false;
    image.cube = (caps2 & 0x200) != 0;
    if (image.cube && (caps2 & 0xFC00) != 0xFC00) return why = "a DDS cube map without all six faces", false;
    if (image.cube && width != height) return why = "a DDS cube map with faces that are not square", false;
    const UINT faces = image.cube ? 6 : 1;
    image.width = width;
    image.height = height;
    image.levels = levels;
    std::size_t at = 128;
    for (UINT f = 0; f < faces; ++f) {
        for (UINT l = 0; l < levels; ++l) {
            const std::size_t w = std::max<std::uint32_t>(1, width >> l), h = std::max<std::uint32_t>(1, height >> l);
            const std::size_t bytes = w * h * 4;
            if (at > size || bytes > size - at) return why = "the DDS data is truncated", false;
            std::vector<std::uint8_t> rgba(bytes);
            for (std::size_t p = 0; p < w * h; ++p) {
                const std::uint32_t v = U32(data + at + p * 4);
                for (int c = 0; c < 4; ++c) {
                    if (!masks[c] || (c == 3 && !(pfFlags & 0x1))) {
                        rgba[p * 4 + static_cast<std::size_t>(c)] = c == 3 ? 255 : 0;
                        continue;
                    }
                    rgba[p * 4 + static_cast<std::size_t>(c)] =
                        static_cast<std::uint8_t>((v & masks[c]) >> MaskShift(masks[c]));
                }
            }
            image.subresources.push_back(std::move(rgba));
            at += bytes;
        }
    }
    return true;
}

// stb_image reads zeros past the end of some formats; check that the pixel data is all there.
bool CheckComplete(const std::uint8_t* data, std::size_t size, std::string& why)
{
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        if (size < 30) return why = "the BMP header is truncated", false;
        const std::uint32_t offset = U32(data + 10);
        const std::int32_t width = static_cast<std::int32_t>(U32(data + 18));
        const std::int32_t height = static_cast<std::int32_t>(U32(data + 22));
        const std::uint16_t bits = U16(data + 28);
        const std::uint32_t compression = size >= 34 ? U32(data + 30) : 0;
        if (width <= 0 || height == 0 || bits == 0) return why = "bad BMP dimensions", false;
        if (compression == 0 || compression == 3) {
            const std::uint64_t row = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
            const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
            if (offset + row * rows > size) return why = "the BMP pixel data is truncated", false;
        }
    }
    return true;
}

bool LoadImage(const std::uint8_t* data, std::size_t size, Image& image, std::string& why)
{
    if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0) return LoadDDS(data, size, image, why);
    if (size > static_cast<std::size_t>(0x7fffffff)) return why = "the file is too large", false;
    if (!CheckComplete(data, size, why)) return false;
    int w = 0, h = 0, n = 0;
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &n, 4);
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        why = std::string("not a readable image: ") + (reason ? reason : "unknown format");
        return false;
    }
    image.width = static_cast<UINT>(w);
    image.height = static_cast<UINT>(h);
    image.subresources.emplace_back(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(pixels);
    if (image.width > 16384 || image.height > 16384) return why = "the image is larger than 16384", false;
    return true;
}

// The next level by averaging 2x2 blocks (edges repeat on odd sizes).
std::vector<std::uint8_t> HalfSize(const std::vector<std::uint8_t>& src, UINT w, UINT h)
{
    const UINT nw = std::max<UINT>(1, w / 2), nh = std::max<UINT>(1, h / 2);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(nw) * nh * 4);
    for (UINT y = 0; y < nh; ++y)
        for (UINT x = 0; x < nw; ++x)
            for (int c = 0; c < 4; ++c) {
                unsigned sum = 0;
                for (UINT dy = 0; dy < 2; ++dy)
                    for (UINT dx = 0; dx < 2; ++dx) {
                        const UINT sx = std::min(w - 1, x * 2 + dx), sy = std::min(h - 1, y * 2 + dy);
                        sum += src[(static_cast<std::size_t>(sy) * w + sx) * 4 + static_cast<std::size_t>(c)];
                    }
                out[(static_cast<std::size_t>(y) * nw + x) * 4 + static_cast<std::size_t>(c)] =
                    static_cast<std::uint8_t>((sum + 2) / 4);
            }
    return out;
}

bool IsDefault(UINT v) { return v == D3DX11_DEFAULT || v == 0; }

HRESULT CreateFromImage(const char* call, ID3D11Device* device, Image& image, const D3DX11_IMAGE_LOAD_INFO* info,
                        ID3D11Resource** texture)
{
    UINT full = 1;
    for (UINT s = std::max(image.width, image.height); s > 1; s >>= 1) ++full;
    UINT levels = image.levels > 1 ? image.levels : full;
    if (info && !IsDefault(info->MipLevels) && info->MipLevels != D3DX11_FROM_FILE)
        levels = std::min(full, info->MipLevels);
    if (info && info->MipLevels == D3DX11_FROM_FILE) levels = image.levels;
    const UINT faces = image.cube ? 6 : 1;
    UINT misc = image.cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
    if (info && !IsDefault(info->MiscFlags)) {
        if ((info->MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) && !image.cube)
            return Fail(call, "a cube map was asked for but the file holds a 2-D image", E_FAIL);
        misc |= info->MiscFlags & ~static_cast<UINT>(D3D11_RESOURCE_MISC_GENERATE_MIPS);
    }
    // Levels the file lacks are made by filtering the last one it has.
    std::vector<std::vector<std::uint8_t>> subs;
    for (UINT f = 0; f < faces; ++f) {
        for (UINT l = 0; l < levels; ++l) {
            if (l < image.levels) {
                subs.push_back(image.subresources[f * image.levels + l]);
            } else {
                const UINT pl = l - 1;
                subs.push_back(HalfSize(subs.back(), std::max<UINT>(1, image.width >> pl),
                                        std::max<UINT>(1, image.height >> pl)));
            }
        }
    }
    D3D11_TEXTURE2D_DESC d{};
    d.Width = image.width;
    d.Height = image.height;
    d.MipLevels = levels;
    d.ArraySize = faces;
    d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc.Count = 1;
    d.Usage = info && info->Usage != static_cast<D3D11_USAGE>(D3DX11_DEFAULT) ? info->Usage : D3D11_USAGE_DEFAULT;
    d.BindFlags = info && info->BindFlags != D3DX11_DEFAULT ? info->BindFlags : static_cast<UINT>(D3D11_BIND_SHADER_RESOURCE);
    d.CPUAccessFlags = info && info->CpuAccessFlags != D3DX11_DEFAULT ? info->CpuAccessFlags : 0;
    d.MiscFlags = misc;
    std::vector<D3D11_SUBRESOURCE_DATA> init(subs.size());
    for (std::size_t i = 0; i < subs.size(); ++i) {
        const UINT level = static_cast<UINT>(i % levels);
        init[i] = {subs[i].data(), std::max<UINT>(1, image.width >> level) * 4, 0};
    }
    ID3D11Texture2D* created = nullptr;
    HRESULT hr = device->CreateTexture2D(&d, init.data(), &created);
    if (FAILED(hr)) return Fail(call, "the texture could not be created", hr);
    *texture = created;
    if (info && info->pSrcInfo) {
        D3DX11_IMAGE_INFO& src = *info->pSrcInfo;
        src.Width = image.width;
        src.Height = image.height;
        src.Depth = 1;
        src.ArraySize = faces;
        src.MipLevels = image.levels;
        src.MiscFlags = image.cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
        src.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        src.ResourceDimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
        src.ImageFileFormat = D3DX11_IFF_BMP;
    }
    return S_OK;
}

HRESULT FromMemory(const char* call, ID3D11Device* device, const void* data, std::size_t size,
                   D3DX11_IMAGE_LOAD_INFO* info, ID3DX11ThreadPump* pump, ID3D11Resource** texture, HRESULT* result)
{
    HRESULT hr = WavoraStandIn::EnterCall(nullptr, call, std::to_string(size) + " bytes");
    if (texture) *texture = nullptr;
    if (SUCCEEDED(hr)) {
        Image image;
        std::string why;
        if (!device || !texture || !data || size == 0) hr = Fail(call, "no device, data or output");
        else if (pump) hr = Fail(call, "thread pumps are not supported", E_NOTIMPL);
        else if (!LoadImage(static_cast<const std::uint8_t*>(data), size, image, why)) hr = Fail(call, why, E_FAIL);
        else hr = CreateFromImage(call, device, image, info, texture);
    }
    if (result) *result = hr;
    return hr;
}

HRESULT FromFile(const char* call, ID3D11Device* device, std::string path, D3DX11_IMAGE_LOAD_INFO* info,
                 ID3DX11ThreadPump* pump, ID3D11Resource** texture, HRESULT* result)
{
    if (texture) *texture = nullptr;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        WavoraStandIn::EnterCall(nullptr, call, path);
        const HRESULT hr = Fail(call, "cannot open \"" + path + "\"", D3D11_ERROR_FILE_NOT_FOUND);
        if (result) *result = hr;
        return hr;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return FromMemory(call, device, bytes.data(), bytes.size(), info, pump, texture, result);
}

} // namespace

} // namespace d3d11standin

using namespace d3d11standin;

extern "C" HRESULT WINAPI D3DX11CreateTextureFromMemory(ID3D11Device* device, LPCVOID srcData, SIZE_T srcDataSize,
                                                        D3DX11_IMAGE_LOAD_INFO* loadInfo, ID3DX11ThreadPump* pump,
                                                        ID3D11Resource** texture, HRESULT* result)
{
    return FromMemory("D3DX11CreateTextureFromMemory", device, srcData, srcDataSize, loadInfo, pump, texture, result);
}

extern "C" HRESULT WINAPI D3DX11CreateTextureFromFileA(ID3D11Device* device, LPCSTR srcFile,
                                                       D3DX11_IMAGE_LOAD_INFO* loadInfo, ID3DX11ThreadPump* pump,
                                                       ID3D11Resource** texture, HRESULT* result)
{
    return FromFile("D3DX11CreateTextureFromFileA", device, srcFile ? srcFile : "", loadInfo, pump, texture, result);
}

extern "C" HRESULT WINAPI D3DX11CreateTextureFromFileW(ID3D11Device* device, LPCWSTR srcFile,
                                                       D3DX11_IMAGE_LOAD_INFO* loadInfo, ID3DX11ThreadPump* pump,
                                                       ID3D11Resource** texture, HRESULT* result)
{
    // UTF-8 from the wide name.
    std::string path;
    for (const WCHAR* p = srcFile; p && *p; ++p) {
        const std::uint32_t c = static_cast<std::uint32_t>(*p);
        if (c < 0x80) path += static_cast<char>(c);
        else if (c < 0x800) {
            path += static_cast<char>(0xC0 | (c >> 6));
            path += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            path += static_cast<char>(0xE0 | (c >> 12));
            path += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            path += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            path += static_cast<char>(0xF0 | (c >> 18));
            path += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            path += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            path += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return FromFile("D3DX11CreateTextureFromFileW", device, path, loadInfo, pump, texture, result);
}
