// Test and tool access to the Direct3D 11 stand-in: the context's pipeline state as a comparable
// snapshot, the frame a swap chain last presented, and the bytes of textures and buffers.
#ifndef WAVORA_STANDIN_D3D11_STANDIN_H
#define WAVORA_STANDIN_D3D11_STANDIN_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <d3d11.h>

namespace WavoraStandIn {

// Every non-default piece of a context's state, as (key, value) pairs in a fixed order: bound
// objects by their object id ("VS.srv[3]" = "#42"), values as text ("OM.blendFactor" = "0 0 0 0").
struct D3D11StateSnapshot {
    std::vector<std::pair<std::string, std::string>> entries;
    bool operator==(const D3D11StateSnapshot& other) const { return entries == other.entries; }
    bool operator!=(const D3D11StateSnapshot& other) const { return !(*this == other); }
    // The value of a key, "" when the snapshot does not hold it (default state).
    std::string Value(const std::string& key) const;
    // The keys that differ, one "key: a != b" a line ("" when equal).
    std::string Difference(const D3D11StateSnapshot& other) const;
};

D3D11StateSnapshot CaptureState(ID3D11DeviceContext* context);

// The frame of the last Present (RGBA8, rows top first); false before the first Present.
bool ReadPresentedFrame(IDXGISwapChain* swapChain, std::vector<std::uint8_t>& rgba, UINT& width, UINT& height);
UINT PresentCount(IDXGISwapChain* swapChain);
// The frame of the most recent Present of any swap chain in the process, also after that swap
// chain was released (a program's last picture, read after it ended); false when none was
// presented since the start or the last ForgetLastPresentedFrame.
bool ReadLastPresentedFrame(std::vector<std::uint8_t>& rgba, UINT& width, UINT& height);
void ForgetLastPresentedFrame();

// The current bytes of a texture subresource (rows top first, tightly packed), as the GPU holds
// them for default and dynamic textures and as the host wrote them for staging ones.
std::vector<std::uint8_t> ReadSubresource(ID3D11Texture2D* texture, UINT subresource);
std::vector<std::uint8_t> ReadBufferBytes(ID3D11Buffer* buffer);

// Whether a GL 4.5 context can be made here (devices fail with DXGI_ERROR_UNSUPPORTED without).
bool D3D11Available(std::string& reason);

} // namespace WavoraStandIn

#endif
