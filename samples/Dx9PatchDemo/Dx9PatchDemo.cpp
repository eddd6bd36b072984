// Dx9PatchDemo: a Win32 program that draws its own 50 x 50 vertex sea patch through Direct3D 9
// with the library's patch shader (Ocean::SetPatchShader, Ocean::UnsetPatchShader) under a
// cube-mapped sky, seen from a fixed camera at (0, 20, 80) looking along -z. It survives a lost
// device (a screen lock, a display mode change) by calling the library around
// IDirect3DDevice9::Reset; the patch's own buffers are managed and outlive the reset.
//
// Run it from the folder that holds the binary: the resources folder is "..\..\resources\" and the
// sky is "..\skybox.dds". It takes no input; closing the window ends it.
#include <windows.h>
#include <mmsystem.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include <Wavora/Environment.h>
#include <Wavora/Matrix3.h>
#include <Wavora/Ocean.h>
#include <Wavora/ResourceLoader.h>
#include <Wavora/Vector3.h>
#include <Wavora/WindFetch.h>

#include "PatchGeometry.h"
#include "SkyBox.h"

// ---- Program state --------------------------------------------------------------------------

static HINSTANCE instance = nullptr;
static IDirect3D9* direct3D = nullptr;
static IDirect3DDevice9* device = nullptr;
static D3DPRESENT_PARAMETERS presentParameters;
static bool deviceLost = false;

static Wavora::ResourceLoader* resourceLoader = nullptr;
static Wavora::Environment* environment = nullptr;
static Wavora::Ocean* ocean = nullptr;
static bool oceanFailed = false; // Ocean::Create returned null
static SkyBox* skyBox = nullptr;

// The patch.
static IDirect3DVertexDeclaration9* patchDeclaration = nullptr;
static IDirect3DVertexBuffer9* patchVertexBuffer = nullptr;
static int patchVertexCount = kPatchVertexCount;
static IDirect3DIndexBuffer9* patchIndexBuffer = nullptr;
static int patchIndexCount = kPatchIndexCount;

// The camera never turns.
static float cameraYaw = 0.0f;
static float cameraPitch = 0.0f;

static const wchar_t kWindowClass[] = L"WAVORADX9SAMPLE";
static const wchar_t kWindowTitle[] = L"Wavora DX9 Sample";

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Helpers --------------------------------------------------------------------------------

// The library takes matrices as sixteen doubles in the same row-by-row order.
static void ToDoubles(const D3DXMATRIX& matrix, double out[16])
{
    for (int row = 0; row < 4; row++) {
        for (int column = 0; column < 4; column++) out[row * 4 + column] = matrix.m[row][column];
    }
}

static void SetAmbientColor(double red, double green, double blue)
{
    if (environment) environment->SetAmbientLight(Wavora::Vector3(red, green, blue));
}

// ---- Start-up -------------------------------------------------------------------------------

static void RegisterWindowClass(HINSTANCE hInstance)
{
    WNDCLASSEXW windowClass;
    ZeroMemory(&windowClass, sizeof(windowClass));
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = hInstance;
    windowClass.hIcon = LoadIconW(hInstance, L"Dx9OceanDemo.ico");
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kWindowClass;
    windowClass.hIconSm = LoadIconW(hInstance, L"small.ico");
    RegisterClassExW(&windowClass);
}

static IDirect3DDevice9* InitDevice(HWND window)
{
    direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!direct3D) {
        MessageBoxW(nullptr, L"Couldn't create Direct3D9 interface! Make sure DirectX 9 is installed.", nullptr,
                    MB_OK);
        return nullptr;
    }

    D3DCAPS9 caps;
    ZeroMemory(&caps, sizeof(caps));
    direct3D->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);

    ZeroMemory(&presentParameters, sizeof(presentParameters));
    presentParameters.BackBufferWidth = 800;
    presentParameters.BackBufferHeight = 600;
    presentParameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    presentParameters.BackBufferCount = 1;
    presentParameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    presentParameters.MultiSampleQuality = 0;
    presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    presentParameters.hDeviceWindow = window;
    presentParameters.Windowed = TRUE;
    presentParameters.EnableAutoDepthStencil = TRUE;
    presentParameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    presentParameters.Flags = 0;
    presentParameters.FullScreen_RefreshRateInHz = 0;
    presentParameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;

    const DWORD vertexProcessing = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
                                       ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                                       : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    IDirect3DDevice9* newDevice = nullptr;
    if (FAILED(direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, vertexProcessing,
                                      &presentParameters, &newDevice)) ||
        !newDevice) {
        MessageBoxW(nullptr, L"CreateDevice failed! Make sure your graphics drivers are up to date.", nullptr,
                    MB_OK);
        return nullptr;
    }
    return newDevice;
}

static bool InitWavora()
{
    resourceLoader = new Wavora::ResourceLoader("..\\..\\resources\\", false);
    environment = new Wavora::Environment();
    if (environment->Initialize(Wavora::FLAT_Y_UP, Wavora::DIRECT3D9, resourceLoader, device, false) != 0) {
        MessageBoxW(nullptr,
                    L"Failed to initialize Wavora - is the resource path passed in to the ResouceLoader "
                    L"constructor valid?",
                    L"Wavora error", MB_OK | MB_ICONWARNING);
        return false;
    }

    Wavora::WindFetch wind;
    wind.SetWind(10.0, 0.0);
    environment->AddWindFetch(wind);

    ocean = Wavora::Ocean::Create(environment, Wavora::FFT_JONSWAP, false, false);
    oceanFailed = ocean == nullptr;
    if (ocean) ocean->EnableSpray(false);
    return ocean != nullptr;
}

// Makes the patch's declaration and managed buffers. A failure leaves the object null, and the
// patch is then not drawn.
static void CreatePatchGrid()
{
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        D3DDECL_END()};
    if (FAILED(device->CreateVertexDeclaration(elements, &patchDeclaration))) patchDeclaration = nullptr;

    float* vertices = new float[kPatchVertexCount * kPatchVertexFloats];
    std::uint16_t* indices = new std::uint16_t[kPatchIndexCount];
    FillPatchGeometry(vertices, indices);

    const UINT vertexBytes = kPatchVertexCount * kPatchVertexFloats * sizeof(float);
    if (SUCCEEDED(device->CreateVertexBuffer(vertexBytes, 0, 0, D3DPOOL_MANAGED, &patchVertexBuffer, nullptr))) {
        void* data = nullptr;
        if (SUCCEEDED(patchVertexBuffer->Lock(0, 0, &data, 0)) && data) {
            std::memcpy(data, vertices, vertexBytes);
            patchVertexBuffer->Unlock();
        }
    } else {
        patchVertexBuffer = nullptr;
    }

    const UINT indexBytes = kPatchIndexCount * sizeof(std::uint16_t);
    if (SUCCEEDED(device->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                            &patchIndexBuffer, nullptr))) {
        void* data = nullptr;
        if (SUCCEEDED(patchIndexBuffer->Lock(0, 0, &data, 0)) && data) {
            std::memcpy(data, indices, indexBytes);
            patchIndexBuffer->Unlock();
        }
    } else {
        patchIndexBuffer = nullptr;
    }

    delete[] vertices;
    delete[] indices;
}

static bool InitApplication(HINSTANCE hInstance, int showCommand)
{
    instance = hInstance;

    HWND window = CreateWindowExW(0, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  800, 600, nullptr, nullptr, hInstance, nullptr);
    if (!window) return false;

    device = InitDevice(window);
    if (!device) return false;

    if (!InitWavora()) return false;

    CreatePatchGrid();

    // A sky that fails reports it in its own message box; the ocean is drawn without it.
    skyBox = new SkyBox(device);
    skyBox->Initialize();

    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return true;
}

// ---- Frames ---------------------------------------------------------------------------------

static void UpdateCamera(D3DXMATRIX& world, D3DXMATRIX& skyViewProjection)
{
    D3DXMATRIX yaw, pitch, rotation;
    D3DXMatrixRotationY(&yaw, cameraYaw);
    D3DXMatrixRotationX(&pitch, cameraPitch);
    D3DXMatrixMultiply(&rotation, &yaw, &pitch);

    D3DXMatrixTranslation(&world, 0.0f, -20.0f, -80.0f);

    D3DXMATRIX view;
    D3DXMatrixMultiply(&view, &world, &rotation);
    device->SetTransform(D3DTS_VIEW, &view);

    D3DVIEWPORT9 viewport;
    ZeroMemory(&viewport, sizeof(viewport));
    device->GetViewport(&viewport);
    const float aspect =
        viewport.Height ? static_cast<float>(viewport.Width) / static_cast<float>(viewport.Height) : 800.0f / 600.0f;

    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovRH(&projection, D3DX_PI / 4.0f, aspect, 10.0f, 100000.0f);
    device->SetTransform(D3DTS_PROJECTION, &projection);

    D3DXMatrixMultiply(&skyViewProjection, &view, &projection);

    if (environment) {
        double matrix[16];
        ToDoubles(view, matrix);
        environment->SetCameraMatrix(matrix);
        ToDoubles(projection, matrix);
        environment->SetProjectionMatrix(matrix);
    }
}

// The library and the sky's effect let go of their device-dependent objects around the reset.
static void ResetDevice()
{
    if (!device || !ocean) return;
    ocean->D3D9DeviceLost();
    if (skyBox) skyBox->OnLostDevice();
    // A device that stays lost makes the next Present raise the flag again, and the reset is
    // tried again then.
    device->Reset(&presentParameters);
    if (skyBox) skyBox->OnResetDevice();
    ocean->D3D9DeviceReset();
}

static void RenderFrame(HWND window)
{
    if (!device) return;

    if (deviceLost && device->TestCooperativeLevel() == D3DERR_DEVICENOTRESET) {
        ResetDevice();
        deviceLost = false;
    }

    D3DXMATRIX world, skyViewProjection;
    UpdateCamera(world, skyViewProjection);

    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0xff00ff00, 1.0f, 0);

    if (ocean && environment) {
        const double root = 1.0 / std::sqrt(2.0);
        environment->SetDirectionalLight(Wavora::Vector3(0.0, root, root), Wavora::Vector3(1.0, 1.0, 1.0));
        SetAmbientColor(0.3941176470588236, 0.6000000000000001, 0.611764705882353);
        environment->SetEnvironmentMap(skyBox ? skyBox->GetCubeTexture() : nullptr, Wavora::Matrix3());

        const double t = timeGetTime() * 0.001;
        ocean->SetDepth(10.0f, Wavora::Vector3(0.0, 1.0, 0.0));

        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        device->SetIndices(patchIndexBuffer);
        device->SetVertexDeclaration(patchDeclaration);
        // The sky box leaves depth writes off.
        device->SetRenderState(D3DRS_ZENABLE, TRUE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);

        // The patch is raised by 2, onto the sea level.
        D3DXMATRIX model;
        D3DXMatrixTranslation(&model, 0.0f, 2.0f, 0.0f);
        double modelMatrix[16];
        ToDoubles(model, modelMatrix);
        environment->SetSeaLevel(2.0);

        ocean->UpdateSimulation(t);
        ocean->SetPatchShader(t, kPatchVertexFloats * sizeof(float), 0, false, modelMatrix);
        device->SetStreamSource(0, patchVertexBuffer, 0, kPatchVertexFloats * sizeof(float));
        device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, patchVertexCount, 0, patchIndexCount - 2);
        ocean->UnsetPatchShader(0.0, nullptr);
    }

    if (skyBox) skyBox->Draw(skyViewProjection, world);

    device->EndScene();
    if (device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST) deviceLost = true;

    InvalidateRect(window, nullptr, FALSE);
}

// ---- Exit -----------------------------------------------------------------------------------

static void Cleanup()
{
    if (ocean) delete ocean;
    ocean = nullptr;
    if (environment) delete environment;
    environment = nullptr;
    if (resourceLoader) delete resourceLoader;
    resourceLoader = nullptr;

    if (skyBox) skyBox->Release();
    skyBox = nullptr;

    if (patchVertexBuffer) patchVertexBuffer->Release();
    patchVertexBuffer = nullptr;
    if (patchIndexBuffer) patchIndexBuffer->Release();
    patchIndexBuffer = nullptr;
    if (patchDeclaration) patchDeclaration->Release();
    patchDeclaration = nullptr;

    if (device) device->Release();
    device = nullptr;
    if (direct3D) direct3D->Release();
    direct3D = nullptr;
}

// ---- Win32 ----------------------------------------------------------------------------------

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        Cleanup();
        PostQuitMessage(0);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        RenderFrame(window);
        EndPaint(window, &paint);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int showCommand)
{
    RegisterWindowClass(hInstance);
    if (!InitApplication(hInstance, showCommand)) {
        // Whatever was made before the failure is released before the program ends. An ocean the
        // library could not create (its log says why) ends the program with 1.
        Cleanup();
        return oceanFailed ? 1 : 0;
    }

    MSG message;
    ZeroMemory(&message, sizeof(message));
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
