// Test hooks of the Direct3D 9 stand-in: adapter capabilities, device loss, the readable device
// state and the frames presented.
#ifndef WAVORA_STANDIN_D3D9_STANDIN_H
#define WAVORA_STANDIN_D3D9_STANDIN_H

#include <d3d9.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gpu {
class Device;
}

namespace WavoraStandIn {

// What IDirect3D9::GetDeviceCaps reports (process-wide; defaults: VS/PS 3.0, hardware T&L).
struct D3D9AdapterConfig {
    DWORD vertexShaderVersion = D3DVS_VERSION(3, 0);
    DWORD pixelShaderVersion = D3DPS_VERSION(3, 0);
    DWORD devCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
    DWORD maxVertexIndex = 0x00FFFFFF;
    std::string description = "Wavora stand-in adapter";
};
D3D9AdapterConfig& D3D9Adapter();

// The contents of a new vertex or index buffer are undefined on the real runtime; here every byte of
// one holds this value (never zero), so code that draws from slots it never wrote shows it.
constexpr std::uint8_t kD3D9FreshBufferByte = 0xCD;

// Device loss, as the driver would report it.
enum class D3D9DeviceState { Operational, Lost, NotReset };
void SetD3D9DeviceState(IDirect3DDevice9* device, D3D9DeviceState state);
D3D9DeviceState GetD3D9DeviceState(IDirect3DDevice9* device);
// Whether default-pool resources may be created while the device is lost (default true).
void SetD3D9CreateWhileLost(IDirect3DDevice9* device, bool allowed);

// Every state a state block captures, by value (objects by identity).
struct D3D9StateSnapshot {
    std::vector<DWORD> renderStates;              // indexed by D3DRENDERSTATETYPE
    std::vector<std::vector<DWORD>> stageStates;  // [stage][D3DTEXTURESTAGESTATETYPE]
    std::vector<std::vector<DWORD>> samplerStates;  // [sampler][D3DSAMPLERSTATETYPE]
    std::vector<const void*> textures;            // by stage
    std::map<DWORD, std::vector<float>> transforms;
    const void* vertexShader = nullptr;
    const void* pixelShader = nullptr;
    const void* vertexDeclaration = nullptr;
    DWORD fvf = 0;
    struct Stream {
        const void* buffer;
        UINT offset;
        UINT stride;
        bool operator==(const Stream& o) const
        {
            return buffer == o.buffer && offset == o.offset && stride == o.stride;
        }
    };
    std::vector<Stream> streams;
    const void* indices = nullptr;
    D3DVIEWPORT9 viewport{};
    bool operator==(const D3D9StateSnapshot& other) const;
    bool operator!=(const D3D9StateSnapshot& other) const { return !(*this == other); }
};
D3D9StateSnapshot SnapshotD3D9State(IDirect3DDevice9* device);

// Draw calls: how many were executed on the GPU and how many were dropped (device lost).
struct D3D9DrawCounts {
    unsigned executed = 0;
    unsigned dropped = 0;
    unsigned presented = 0;
};
D3D9DrawCounts GetD3D9DrawCounts(IDirect3DDevice9* device);

// The last presented frame as RGBA8, rows top first (empty before the first Present).
std::vector<std::uint8_t> D3D9LastFrame(IDirect3DDevice9* device, UINT* width = nullptr, UINT* height = nullptr);
// The back buffer now, as RGBA8, rows top first.
std::vector<std::uint8_t> D3D9ReadBackBuffer(IDirect3DDevice9* device);

// Called at the end of every IDirect3DDevice9::Present of any device with the device and the
// result (D3D_OK, D3DERR_DEVICELOST, ...); after a successful one D3D9LastFrame holds the frame.
// The hook may change the device's state (SetD3D9DeviceState). Null removes it.
typedef void (*D3D9PresentHook)(IDirect3DDevice9* device, HRESULT result, void* user);
void SetD3D9PresentHook(D3D9PresentHook hook, void* user);

// Called at every IDirect3DDevice9::DrawIndexedPrimitive of any device with the device and the
// call's arguments, before the call is checked (a call the runtime refuses reaches the hook too).
// The hook may read the device's state (GetStreamSource, GetIndices) and lock the bound buffers
// for reading; it draws nothing. Null removes it.
struct D3D9IndexedDraw {
    D3DPRIMITIVETYPE type;
    INT baseVertex;
    UINT minVertex;
    UINT numVertices;
    UINT startIndex;
    UINT primitives;
};
typedef void (*D3D9IndexedDrawHook)(IDirect3DDevice9* device, const D3D9IndexedDraw& draw, void* user);
void SetD3D9IndexedDrawHook(D3D9IndexedDrawHook hook, void* user);

// The executor behind a device (for the D3DX stand-in and tests).
gpu::Device* D3D9Executor(IDirect3DDevice9* device);

} // namespace WavoraStandIn

#endif
