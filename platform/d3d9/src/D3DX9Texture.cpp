// D3DX9 texture creation and loading: TGA, BMP and PNG through stb_image, DDS (2-D and cube maps,
// uncompressed 32-bit) by its header.
#include "D3D9Internal.h"

#include <d3dx9.h>

#include "standin/CallTrace.h"

#include <stb/stb_image.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using WavoraStandIn::Log;

HRESULT Refuse(const std::string& call, const std::string& why, HRESULT result = D3DERR_INVALIDCALL)
{
    Log(call + ": " + why);
    WavoraStandIn::SetLastTraceResult(result);
    return result;
}

std::string Narrow(LPCWSTR path)
{
    std::string out;
    for (const WCHAR* c = path; c && *c; ++c) out += *c == L'\\' ? '/' : static_cast<char>(*c);
    return out;
}

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Writes RGBA8 pixels (rows top first) into a level of a texture in its format.
HRESULT Fill(IDirect3DTexture9* texture, UINT level, const std::uint8_t* rgba, UINT width, UINT height)
{
    auto core = WavoraStandIn::d3d9::TextureCoreOf(texture);
    if (!core || core->LevelWidth(level) != width || core->LevelHeight(level) != height) return D3DERR_INVALIDCALL;
    std::vector<std::uint8_t> texels(core->Host(0, level).size());
    const std::size_t bpp = WavoraStandIn::d3d9::FormatBytesPerPixel(core->format);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        const std::uint8_t* p = rgba + i * 4;
        std::uint8_t* q = &texels[i * bpp];
        if (core->format == D3DFMT_A8R8G8B8 || core->format == D3DFMT_X8R8G8B8) {
            q[0] = p[2]; q[1] = p[1]; q[2] = p[0]; q[3] = core->format == D3DFMT_X8R8G8B8 ? 255 : p[3];
        } else if (core->format == D3DFMT_A8B8G8R8) {
            std::memcpy(q, p, 4);
        } else if (core->format == D3DFMT_L8) {
            q[0] = p[0];
        } else if (core->format == D3DFMT_A8) {
            q[0] = p[3];
        } else {
            return D3DERR_INVALIDCALL;
        }
    }
    core->Upload(0, level, texels.data());
    return D3D_OK;
}

struct DdsHeader {
    std::uint32_t magic, size, flags, height, width, pitch, depth, mipCount;
    std::uint32_t reserved[11];
    std::uint32_t pfSize, pfFlags, fourCC, rgbBits, rMask, gMask, bMask, aMask;
    std::uint32_t caps, caps2, caps3, caps4, reserved2;
};
static_assert(sizeof(DdsHeader) == 128, "DDS header layout");

} // namespace

HRESULT WINAPI D3DXCreateTexture(LPDIRECT3DDEVICE9 device, UINT width, UINT height, UINT levels, DWORD usage,
                                 D3DFORMAT format, D3DPOOL pool, LPDIRECT3DTEXTURE9* texture)
{
    HRESULT hr = WavoraStandIn::EnterCall(nullptr, "D3DXCreateTexture");
    if (FAILED(hr)) return hr;
    if (!device || !texture) return Refuse("D3DXCreateTexture", "no device or output");
    if (width == 0 || width == D3DX_DEFAULT) width = 256;
    if (height == 0 || height == D3DX_DEFAULT) height = 256;
    if (levels == D3DX_DEFAULT) levels = 0;
    if (format == D3DFMT_UNKNOWN) format = D3DFMT_A8R8G8B8;
    return device->CreateTexture(width, height, levels, usage, format, pool, texture, nullptr);
}

HRESULT WINAPI D3DXCreateTextureFromFileInMemoryEx(LPDIRECT3DDEVICE9 device, LPCVOID data, UINT size, UINT width,
                                                   UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                                   D3DPOOL pool, DWORD, DWORD, D3DCOLOR, D3DXIMAGE_INFO* info,
                                                   PALETTEENTRY*, LPDIRECT3DTEXTURE9* texture)
{
    const char* call = "D3DXCreateTextureFromFileInMemoryEx";
    HRESULT hr = WavoraStandIn::EnterCall(nullptr, call, std::to_string(size) + " bytes");
    if (FAILED(hr)) return hr;
    if (texture) *texture = nullptr;
    if (!device || !data || size == 0 || !texture) return Refuse(call, "no device, data or output");
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &w, &h,
                                            &channels, 4);
    if (!pixels) return Refuse(call, std::string("unreadable image: ") + stbi_failure_reason(), D3DXERR_INVALIDDATA);
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
    D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_TGA;
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') fileFormat = D3DXIFF_BMP;
    if (size >= 4 && bytes[0] == 0x89 && bytes[1] == 'P') fileFormat = D3DXIFF_PNG;
    const D3DFORMAT natural = channels == 1 ? D3DFMT_L8 : channels == 3 ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
    if (info) *info = D3DXIMAGE_INFO{static_cast<UINT>(w), static_cast<UINT>(h), 1, 1, natural, D3DRTYPE_TEXTURE, fileFormat};
    if (width != 0 && width != D3DX_DEFAULT && width != D3DX_DEFAULT_NONPOW2 && width != static_cast<UINT>(w)) {
        stbi_image_free(pixels);
        return Refuse(call, "resizing on load is not supported", D3DERR_NOTAVAILABLE);
    }
    (void)height;
    if (format == D3DFMT_UNKNOWN || format == static_cast<D3DFORMAT>(D3DX_DEFAULT) ||
        format == static_cast<D3DFORMAT>(D3DX_FROM_FILE))
        format = natural;
    if (levels == D3DX_DEFAULT || levels == D3DX_FROM_FILE) levels = 0;
    hr = device->CreateTexture(static_cast<UINT>(w), static_cast<UINT>(h), levels, usage, format, pool, texture, nullptr);
    if (FAILED(hr)) {
        stbi_image_free(pixels);
        return hr;
    }
    hr = Fill(*texture, 0, pixels, static_cast<UINT>(w), static_cast<UINT>(h));
    stbi_image_free(pixels);
    if (FAILED(hr)) {
        (*texture)->Release();
        *texture = nullptr;
        return Refuse(call, "cannot convert to the requested format");
    }
    (*texture)->GenerateMipSubLevels();
    return D3D_OK;
}

HRESULT WINAPI D3DXCreateTextureFromFileInMemory(LPDIRECT3DDEVICE9 device, LPCVOID data, UINT size,
                                                 LPDIRECT3DTEXTURE9* texture)
{
    return D3DXCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                               nullptr, texture);
}

HRESULT WINAPI D3DXCreateTextureFromFileW(LPDIRECT3DDEVICE9 device, LPCWSTR file, LPDIRECT3DTEXTURE9* texture)
{
    std::vector<std::uint8_t> bytes;
    if (!file || !ReadFile(Narrow(file), bytes) || bytes.empty())
        return Refuse("D3DXCreateTextureFromFileW", "cannot read \"" + Narrow(file) + "\"");
    return D3DXCreateTextureFromFileInMemory(device, bytes.data(), static_cast<UINT>(bytes.size()), texture);
}

HRESULT WINAPI D3DXCreateCubeTextureFromFileInMemory(LPDIRECT3DDEVICE9 device, LPCVOID data, UINT size,
                                                     LPDIRECT3DCUBETEXTURE9* cube)
{
    const char* call = "D3DXCreateCubeTextureFromFileInMemory";
    HRESULT hr = WavoraStandIn::EnterCall(nullptr, call);
    if (FAILED(hr)) return hr;
    if (cube) *cube = nullptr;
    if (!device || !data || !cube) return Refuse(call, "no device, data or output");
    DdsHeader header;
    if (size < sizeof(header)) return Refuse(call, "not a DDS file", D3DXERR_INVALIDDATA);
    std::memcpy(&header, data, sizeof(header));
    const std::uint32_t ddsCubeMap = 0x200, allFaces = 0xFC00, rgb = 0x40;
    if (header.magic != MAKEFOURCC('D', 'D', 'S', ' ') || header.size != 124 || !(header.caps2 & ddsCubeMap) ||
        (header.caps2 & allFaces) != allFaces)
        return Refuse(call, "not a DDS cube map with six faces", D3DXERR_INVALIDDATA);
    if (!(header.pfFlags & rgb) || header.rgbBits != 32 || header.width != header.height || header.width == 0 ||
        header.width > 16384)
        return Refuse(call, "only uncompressed 32-bit square cube maps are supported", D3DXERR_INVALIDDATA);
    const bool bgra = header.rMask == 0x00FF0000;
    const UINT edge = header.width;
    const UINT levels = header.mipCount ? header.mipCount : 1;
    std::size_t need = 0;
    for (UINT l = 0; l < levels; ++l) {
        const std::size_t e = edge >> l ? edge >> l : 1;
        need += e * e * 4;
    }
    if (levels > 15 || sizeof(header) + need * 6 > size) return Refuse(call, "truncated DDS data", D3DXERR_INVALIDDATA);
    hr = device->CreateCubeTexture(edge, levels, 0, bgra ? D3DFMT_A8R8G8B8 : D3DFMT_A8B8G8R8, D3DPOOL_MANAGED, cube,
                                   nullptr);
    if (FAILED(hr)) return hr;
    auto storage = WavoraStandIn::d3d9::TextureCoreOf(*cube);
    const std::uint8_t* p = static_cast<const std::uint8_t*>(data) + sizeof(header);
    for (UINT face = 0; face < 6; ++face)
        for (UINT l = 0; l < levels; ++l) {
            storage->Upload(face, l, p);
            p += storage->Host(face, l).size();
        }
    return D3D_OK;
}

HRESULT WINAPI D3DXCreateCubeTextureFromFileW(LPDIRECT3DDEVICE9 device, LPCWSTR file, LPDIRECT3DCUBETEXTURE9* cube)
{
    std::vector<std::uint8_t> bytes;
    if (!file || !ReadFile(Narrow(file), bytes) || bytes.empty())
        return Refuse("D3DXCreateCubeTextureFromFileW", "cannot read \"" + Narrow(file) + "\"");
    return D3DXCreateCubeTextureFromFileInMemory(device, bytes.data(), static_cast<UINT>(bytes.size()), cube);
}
