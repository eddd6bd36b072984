// Dx11PatchDemo: the Direct3D 11 sample program drawing its own sea geometry, a flat 50 x 50
// vertex patch, with the library's patch shader instead of the library's projected grid, under a
// cube-mapped sky box, from a fixed camera. Window, menu, About box, device, library set-up and sky
// box are those of Dx11OceanDemo (same title and class). The File menu ends it; Help > About (or
// Alt+? and Alt+/) shows the About box.
//
// Run it from the folder that holds the binary: the resources folder is "..\..\resources\" and the
// sky cube map is "..\skybox.dds".
#include "Dx11Demo.h"

#include <mmsystem.h>

#include <d3dx9.h>

#include <Wavora/DebugMessage.h>
#include <Wavora/Environment.h>
#include <Wavora/Matrix3.h>
#include <Wavora/Ocean.h>
#include <Wavora/ResourceLoader.h>
#include <Wavora/Vector3.h>
#include <Wavora/WindFetch.h>

#include "PatchGeometry.h"
#include "SkyBox.h"
#include "resource.h"

DemoState g_demo;

namespace {

template <typename T>
void SafeRelease(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// D3DX's float matrices reach the library as doubles, element by element in the same order.
void ToDoubles(const D3DXMATRIX& matrix, double out[16])
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) out[row * 4 + column] = matrix.m[row][column];
}

// Releases the swap chain, the views and the depth texture; the device is released by Cleanup.
void ReleaseDeviceObjects()
{
    if (g_demo.context) g_demo.context->ClearState();
    SafeRelease(g_demo.depthStencilView);
    SafeRelease(g_demo.depthTexture);
    SafeRelease(g_demo.renderTargetView);
    SafeRelease(g_demo.swapChain);
    SafeRelease(g_demo.context);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand)
{
    g_demo = DemoState();
    LoadStringW(instance, IDS_APP_TITLE, g_demo.title, 100);
    LoadStringW(instance, IDC_DX11OCEANDEMO, g_demo.windowClass, 100);
    RegisterWindowClass(instance);

    if (!InitApplication(instance, showCommand)) {
        // Whatever was made before the failing step goes again.
        // An ocean the library could not create (its log says why) ends the program with 1.
        const int status = g_demo.oceanFailed ? 1 : 0;
        Cleanup();
        return status;
    }

    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDC_DX11OCEANDEMO));
    MSG message = {};
    while (GetMessageW(&message, nullptr, 0, 0)) {
        if (!TranslateAcceleratorW(message.hwnd, accelerators, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}

ATOM RegisterWindowClass(HINSTANCE instance)
{
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(WNDCLASSEXW);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_DX11OCEANDEMO));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = MAKEINTRESOURCEW(IDC_DX11OCEANDEMO);
    windowClass.lpszClassName = g_demo.windowClass;
    windowClass.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(IDI_SMALL));
    return RegisterClassExW(&windowClass);
}

bool InitApplication(HINSTANCE instance, int showCommand)
{
    g_demo.instance = instance;
    HWND window = CreateWindowExW(0, g_demo.windowClass, g_demo.title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                  CW_USEDEFAULT, 0, nullptr, nullptr, instance, nullptr);
    if (!window) return false;
    if (!InitDevice(window)) return false;
    if (!InitWavora()) return false;

    g_demo.skyBox = new SkyBox(g_demo.device);
    if (!g_demo.skyBox->Initialize()) return false;
    CreatePatchGrid();

    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return true;
}

ID3D11Device* InitDevice(HWND window)
{
    DXGI_SWAP_CHAIN_DESC swapChainDesc = {};
    swapChainDesc.BufferCount = 1;
    swapChainDesc.BufferDesc.Width = kBackBufferWidth;
    swapChainDesc.BufferDesc.Height = kBackBufferHeight;
    swapChainDesc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    swapChainDesc.BufferDesc.RefreshRate.Numerator = 60;
    swapChainDesc.BufferDesc.RefreshRate.Denominator = 1;
    swapChainDesc.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
    swapChainDesc.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
    swapChainDesc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    swapChainDesc.OutputWindow = window;
    swapChainDesc.SampleDesc.Count = 1;
    swapChainDesc.SampleDesc.Quality = 0;
    swapChainDesc.Windowed = TRUE;
    swapChainDesc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    swapChainDesc.Flags = 0;

    if (FAILED(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                             D3D11_SDK_VERSION, &swapChainDesc, &g_demo.swapChain, &g_demo.device,
                                             nullptr, &g_demo.context)))
        return nullptr;

    // A device without its back-buffer view or depth view would be cleared and drawn to every
    // frame: any failure here counts as a failed device creation.
    ID3D11Texture2D* backBuffer = nullptr;
    HRESULT hr = g_demo.swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&backBuffer));
    if (SUCCEEDED(hr)) {
        hr = g_demo.device->CreateRenderTargetView(backBuffer, nullptr, &g_demo.renderTargetView);
        backBuffer->Release();
    }

    if (SUCCEEDED(hr)) {
        D3D11_TEXTURE2D_DESC depthDesc = {};
        depthDesc.Width = kBackBufferWidth;
        depthDesc.Height = kBackBufferHeight;
        depthDesc.MipLevels = 1;
        depthDesc.ArraySize = 1;
        depthDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
        depthDesc.SampleDesc.Count = 1;
        depthDesc.SampleDesc.Quality = 0;
        depthDesc.Usage = D3D11_USAGE_DEFAULT;
        depthDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        hr = g_demo.device->CreateTexture2D(&depthDesc, nullptr, &g_demo.depthTexture);
    }
    if (SUCCEEDED(hr)) hr = g_demo.device->CreateDepthStencilView(g_demo.depthTexture, nullptr, &g_demo.depthStencilView);
    if (FAILED(hr)) {
        ReleaseDeviceObjects();
        SafeRelease(g_demo.device);
        return nullptr;
    }

    g_demo.context->OMSetRenderTargets(1, &g_demo.renderTargetView, g_demo.depthStencilView);

    D3D11_VIEWPORT viewport;
    viewport.TopLeftX = 0.0f;
    viewport.TopLeftY = 0.0f;
    viewport.Width = static_cast<float>(kBackBufferWidth);
    viewport.Height = static_cast<float>(kBackBufferHeight);
    viewport.MinDepth = 0.0f;
    viewport.MaxDepth = 1.0f;
    g_demo.context->RSSetViewports(1, &viewport);
    return g_demo.device;
}

bool InitWavora()
{
    g_demo.resourceLoader = new Wavora::ResourceLoader("..\\..\\resources\\", false);
    g_demo.environment = new Wavora::Environment();

    if (g_demo.environment->Initialize(Wavora::FLAT_Y_UP, Wavora::DIRECT3D11, g_demo.resourceLoader, g_demo.device,
                                       false) != 0) {
        MessageBoxW(nullptr,
                    L"Failed to initialize Wavora - is the resource path passed in to the ResouceLoader "
                    L"constructor valid?",
                    L"Wavora error", MB_OK | MB_ICONWARNING);
        return false;
    }

    Wavora::WindFetch wind;
    wind.SetWind(10.0, 0.0);
    g_demo.environment->AddWindFetch(wind);

    g_demo.ocean = Wavora::Ocean::Create(g_demo.environment, Wavora::FFT_JONSWAP, false, false);
    g_demo.oceanFailed = g_demo.ocean == nullptr;
    // The spray manager, and with it the transform's spray output, stays off in this program.
    if (g_demo.ocean) g_demo.ocean->EnableSpray(false);
    return g_demo.ocean != nullptr;
}

void UpdateCamera(float skyViewProjection[16])
{
    D3DXMATRIX rotationY, rotationX, rotation;
    D3DXMatrixRotationY(&rotationY, 0.0f);
    D3DXMatrixRotationX(&rotationX, 0.0f);
    D3DXMatrixMultiply(&rotation, &rotationY, &rotationX);

    D3DXMATRIX translation, view;
    D3DXMatrixTranslation(&translation, 0.0f, -20.0f, -80.0f);
    D3DXMatrixMultiply(&view, &translation, &rotation);

    D3D11_VIEWPORT viewport = {};
    UINT viewportCount = 1;
    g_demo.context->RSGetViewports(&viewportCount, &viewport);
    const float aspect = viewport.Height > 0.0f ? viewport.Width / viewport.Height : 1.0f;

    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovRH(&projection, D3DX_PI / 4.0f, aspect, 2.0f, 200000.0f);

    D3DXMATRIX sky;
    D3DXMatrixMultiply(&sky, &rotation, &projection);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) skyViewProjection[row * 4 + column] = sky.m[row][column];

    if (g_demo.environment) {
        double matrix[16];
        ToDoubles(view, matrix);
        g_demo.environment->SetCameraMatrix(matrix);
        ToDoubles(projection, matrix);
        g_demo.environment->SetProjectionMatrix(matrix);
    }
}

bool CreatePatchGrid()
{
    if (!g_demo.device) return false;
    float* vertices = new float[4 * kPatchVertexCount];
    unsigned int* indices = new unsigned int[kPatchIndexCount];
    FillPatchGeometry(vertices, indices);
    g_demo.patchIndexCount = kPatchIndexCount;

    D3D11_BUFFER_DESC bufferDesc = {};
    bufferDesc.Usage = D3D11_USAGE_DEFAULT;
    bufferDesc.ByteWidth = static_cast<UINT>(sizeof(float) * 4 * kPatchVertexCount);  // 40000
    bufferDesc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    D3D11_SUBRESOURCE_DATA data = {};
    data.pSysMem = vertices;
    if (FAILED(g_demo.device->CreateBuffer(&bufferDesc, &data, &g_demo.patchVertexBuffer))) {
        g_demo.patchVertexBuffer = nullptr;
        Wavora::DebugMessage("Failed to create vertex buffer.");
    }

    bufferDesc.ByteWidth = static_cast<UINT>(sizeof(unsigned int) * kPatchIndexCount);  // 19992
    bufferDesc.BindFlags = D3D11_BIND_INDEX_BUFFER;
    data.pSysMem = indices;
    if (FAILED(g_demo.device->CreateBuffer(&bufferDesc, &data, &g_demo.patchIndexBuffer))) {
        g_demo.patchIndexBuffer = nullptr;
        Wavora::DebugMessage("Failed to create index buffer.");
    }
    delete[] vertices;
    delete[] indices;

    D3D11_RASTERIZER_DESC rasterizerDesc = {};
    rasterizerDesc.FillMode = D3D11_FILL_SOLID;
    rasterizerDesc.CullMode = D3D11_CULL_BACK;
    rasterizerDesc.FrontCounterClockwise = TRUE;
    rasterizerDesc.DepthBias = 0;
    rasterizerDesc.DepthClipEnable = TRUE;
    rasterizerDesc.ScissorEnable = FALSE;
    rasterizerDesc.MultisampleEnable = TRUE;
    rasterizerDesc.AntialiasedLineEnable = TRUE;
    g_demo.device->CreateRasterizerState(&rasterizerDesc, &g_demo.patchRasterizerState);

    D3D11_DEPTH_STENCIL_DESC depthDesc = {};
    depthDesc.DepthEnable = TRUE;
    depthDesc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    depthDesc.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
    depthDesc.StencilEnable = FALSE;
    g_demo.device->CreateDepthStencilState(&depthDesc, &g_demo.patchDepthStencilState);
    return true;
}

void SetAmbientColor(double red, double green, double blue)
{
    if (g_demo.environment) g_demo.environment->SetAmbientLight(Wavora::Vector3(red, green, blue));
}

void RenderFrame(HWND window)
{
    if (!g_demo.clockStarted) {
        g_demo.previousTime = static_cast<float>(timeGetTime());
        g_demo.clockStarted = true;
    }
    if (!g_demo.device) return;

    const float now = static_cast<float>(timeGetTime());

    float skyViewProjection[16];
    UpdateCamera(skyViewProjection);

    // Only depth is cleared: the sky box covers every pixel the patch leaves.
    g_demo.context->ClearDepthStencilView(g_demo.depthStencilView, D3D11_CLEAR_DEPTH, 1.0f, 0);

    if (g_demo.ocean && g_demo.environment) {
        const double halfRoot2 = 0.70710678118654752;
        g_demo.environment->SetDirectionalLight(Wavora::Vector3(0.0, halfRoot2, halfRoot2),
                                                Wavora::Vector3(1.0, 1.0, 1.0));
        SetAmbientColor(0.3941176470588236, 0.6000000000000001, 0.611764705882353);
        g_demo.environment->SetEnvironmentMap(g_demo.skyBox ? g_demo.skyBox->GetCubeMapView() : nullptr,
                                              Wavora::Matrix3());

        g_demo.ocean->SetDepth(10.0f, Wavora::Vector3(0.0, 1.0, 0.0));
        // The patch lies at height 0 in model space; the model matrix lowers it onto the sea level.
        D3DXMATRIX model;
        D3DXMatrixTranslation(&model, 0.0f, -2.0f, 0.0f);
        double modelMatrix[16];
        ToDoubles(model, modelMatrix);
        g_demo.environment->SetSeaLevel(-2.0);
        const double t = static_cast<double>(timeGetTime()) * 0.001;
        g_demo.ocean->UpdateSimulation(t);

        const UINT stride = 16;
        const UINT offset = 0;
        g_demo.context->IASetVertexBuffers(0, 1, &g_demo.patchVertexBuffer, &stride, &offset);
        g_demo.context->IASetIndexBuffer(g_demo.patchIndexBuffer, DXGI_FORMAT_R32_UINT, 0);
        g_demo.context->RSSetState(g_demo.patchRasterizerState);
        g_demo.context->OMSetDepthStencilState(g_demo.patchDepthStencilState, 0);
        g_demo.ocean->SetPatchShader(t, 16, 0, false, modelMatrix);
        g_demo.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        g_demo.context->DrawIndexed(g_demo.patchIndexCount, 0, 0);
        g_demo.ocean->UnsetPatchShader(0.0, nullptr);
    }

    if (g_demo.skyBox) g_demo.skyBox->Draw(skyViewProjection);

    g_demo.swapChain->Present(0, 0);
    InvalidateRect(window, nullptr, FALSE);
    g_demo.previousTime = now;
}

void Cleanup()
{
    if (g_demo.skyBox) {
        g_demo.skyBox->Release();
        delete g_demo.skyBox;
        g_demo.skyBox = nullptr;
    }
    delete g_demo.ocean;
    g_demo.ocean = nullptr;
    delete g_demo.environment;
    g_demo.environment = nullptr;
    delete g_demo.resourceLoader;
    g_demo.resourceLoader = nullptr;

    SafeRelease(g_demo.patchVertexBuffer);
    SafeRelease(g_demo.patchIndexBuffer);
    SafeRelease(g_demo.patchRasterizerState);
    SafeRelease(g_demo.patchDepthStencilState);
    ReleaseDeviceObjects();
    SafeRelease(g_demo.device);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDM_ABOUT:
            DialogBoxParamW(g_demo.instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), window, AboutDialogProc, 0);
            return 0;
        case IDM_EXIT:
            DestroyWindow(window);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
        }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        RenderFrame(window);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY:
        Cleanup();
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}
