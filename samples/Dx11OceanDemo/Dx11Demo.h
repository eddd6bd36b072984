// The Direct3D 11 sample program's state and steps, shared by its source files and its tests.
#ifndef DX11SAMPLE_DX11_DEMO_H
#define DX11SAMPLE_DX11_DEMO_H

#include <windows.h>

#include <d3d11.h>

namespace Wavora {
class Environment;
class Ocean;
class ResourceLoader;
}
class SkyBox;

// The program's state: one instance per process, set up by wWinMain and emptied by Cleanup.
struct DemoState {
    HINSTANCE instance;
    WCHAR title[100];
    WCHAR windowClass[100];

    ID3D11Device* device;
    ID3D11DeviceContext* context;
    IDXGISwapChain* swapChain;
    ID3D11RenderTargetView* renderTargetView;
    ID3D11Texture2D* depthTexture;
    ID3D11DepthStencilView* depthStencilView;

    Wavora::ResourceLoader* resourceLoader;
    Wavora::Environment* environment;
    Wavora::Ocean* ocean;
    SkyBox* skyBox;

    float yaw;           // radians; the camera turns about the vertical axis
    float previousTime;  // milliseconds of the previous frame
    bool clockStarted;   // previousTime holds the first frame's time
    bool oceanFailed;    // Ocean::Create returned null
};
extern DemoState g_demo;

// The back buffer's size; the swap chain stretches it to the window's client area.
const UINT kBackBufferWidth = 800;
const UINT kBackBufferHeight = 600;

ATOM RegisterWindowClass(HINSTANCE instance);
bool InitApplication(HINSTANCE instance, int showCommand);
ID3D11Device* InitDevice(HWND window);
bool InitWavora();
// Turns the camera by the elapsed seconds, hands the view and projection to the library and
// returns the sky box's view-projection (rotation and projection, no translation).
void UpdateCamera(float skyViewProjection[16], float elapsedSeconds);
void RenderFrame(HWND window);
void Cleanup();
void SetAmbientColor(double red, double green, double blue);

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
