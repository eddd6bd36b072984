#include "SampleRenderer.h"

#include <cstring>

namespace {

const char kEffect[] =
    "float4x4 worldViewProj;\n"
    "float4 colour = {1, 1, 1, 1};\n"
    "float4 VS(float3 pos : POSITION) : POSITION { return mul(float4(pos, 1), worldViewProj); }\n"
    "float4 PS() : COLOR { return colour; }\n"
    "technique Mesh { pass P0 {\n"
    "    VertexShader = compile vs_3_0 VS();\n"
    "    PixelShader = compile ps_3_0 PS();\n"
    "    CullMode = NONE;\n"
    "} }\n";

template <class T> void SafeRelease(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}

} // namespace

SampleRenderer::~SampleRenderer()
{
    Cleanup();
}

bool SampleRenderer::Initialize(HWND window, UINT width, UINT height, std::string& error)
{
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d_) {
        error = "Direct3DCreate9 failed";
        return false;
    }
    D3DCAPS9 caps;
    if (FAILED(d3d_->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps)) ||
        caps.VertexShaderVersion < D3DVS_VERSION(3, 0)) {
        error = "Vertex Shader Model 3.0 is required";
        return false;
    }
    const DWORD processing = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                                                                          : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    std::memset(&params_, 0, sizeof(params_));
    params_.BackBufferWidth = width;
    params_.BackBufferHeight = height;
    params_.BackBufferFormat = D3DFMT_A8R8G8B8;
    params_.BackBufferCount = 1;
    params_.MultiSampleType = D3DMULTISAMPLE_NONE;
    params_.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params_.hDeviceWindow = window;
    params_.Windowed = TRUE;
    params_.EnableAutoDepthStencil = TRUE;
    params_.AutoDepthStencilFormat = D3DFMT_D24S8;
    params_.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (FAILED(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, processing, &params_, &device_))) {
        error = "CreateDevice failed";
        return false;
    }

    // A 2x2-cell grid in the z = 0 plane, as a triangle strip.
    const float grid[9][3] = {{-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {-1, 0, 0}, {0, 0, 0},
                              {1, 0, 0},   {-1, 1, 0}, {0, 1, 0},  {1, 1, 0}};
    const WORD strip[] = {0, 3, 1, 4, 2, 5, 5, 3, 3, 6, 4, 7, 5, 8};
    void* data = nullptr;
    if (FAILED(device_->CreateVertexBuffer(sizeof(grid), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vertices_, NULL)) ||
        FAILED(vertices_->Lock(0, 0, &data, 0))) {
        error = "vertex buffer";
        return false;
    }
    std::memcpy(data, grid, sizeof(grid));
    vertices_->Unlock();
    if (FAILED(device_->CreateIndexBuffer(sizeof(strip), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                          &indices_, NULL)) ||
        FAILED(indices_->Lock(0, 0, &data, 0))) {
        error = "index buffer";
        return false;
    }
    std::memcpy(data, strip, sizeof(strip));
    indices_->Unlock();
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          D3DDECL_END()};
    if (FAILED(device_->CreateVertexDeclaration(elements, &declaration_))) {
        error = "vertex declaration";
        return false;
    }
    const D3DXMACRO macros[] = {{"DX9", "1"}, {NULL, NULL}};
    ID3DXBuffer* errors = NULL;
    if (D3DXCreateEffect(device_, kEffect, sizeof(kEffect), macros, NULL, D3DXSHADER_PREFER_FLOW_CONTROL, NULL,
                         &effect_, &errors) != S_OK) {
        error = "effect: ";
        if (errors) error += static_cast<const char*>(errors->GetBufferPointer());
        SafeRelease(errors);
        return false;
    }
    SafeRelease(errors);
    worldViewProj_ = effect_->GetParameterByName(NULL, "worldViewProj");
    colour_ = effect_->GetParameterByName(NULL, "colour");
    return worldViewProj_ && colour_;
}

bool SampleRenderer::ResetDevice()
{
    effect_->OnLostDevice();
    const HRESULT hr = device_->Reset(&params_);
    effect_->OnResetDevice();
    if (FAILED(hr)) return false;
    ++resets_;
    return true;
}

bool SampleRenderer::RenderFrame(float seconds, D3DCOLOR clearColour, const D3DXVECTOR4& meshColour)
{
    if (!device_) return false;
    if (lost_) {
        if (device_->TestCooperativeLevel() != D3DERR_DEVICENOTRESET) return false;
        if (!ResetDevice()) return false;
        lost_ = false;
    }
    // Camera 3 units back on +z looking down -z (right-handed); the mesh spins about y.
    D3DXMATRIX world, view, projection, worldView, worldViewProj;
    D3DXMatrixRotationY(&world, seconds);
    D3DXMatrixTranslation(&view, 0, 0, -3);
    D3DVIEWPORT9 viewport;
    device_->GetViewport(&viewport);
    D3DXMatrixPerspectiveFovRH(&projection, D3DX_PI / 4, static_cast<float>(viewport.Width) / viewport.Height, 1.0f,
                               100.0f);
    D3DXMatrixMultiply(&worldView, &world, &view);
    D3DXMatrixMultiply(&worldViewProj, &worldView, &projection);
    device_->SetTransform(D3DTS_VIEW, &view);
    device_->SetTransform(D3DTS_PROJECTION, &projection);

    if (FAILED(device_->BeginScene())) return false;
    device_->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clearColour, 1.0f, 0);
    device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device_->SetVertexDeclaration(declaration_);
    device_->SetStreamSource(0, vertices_, 0, 3 * sizeof(float));
    device_->SetIndices(indices_);
    UINT passes = 0;
    bool drawn = false;
    if (SUCCEEDED(effect_->Begin(&passes, 0))) {
        if (SUCCEEDED(effect_->BeginPass(0))) {
            effect_->SetMatrix(worldViewProj_, &worldViewProj);
            effect_->SetVector(colour_, &meshColour);
            effect_->CommitChanges();
            drawn = SUCCEEDED(device_->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, 9, 0, 12));
            effect_->EndPass();
        }
        effect_->End();
    }
    device_->EndScene();
    if (device_->Present(NULL, NULL, NULL, NULL) == D3DERR_DEVICELOST) lost_ = true;
    return drawn && !lost_;
}

void SampleRenderer::Cleanup()
{
    SafeRelease(effect_);
    SafeRelease(declaration_);
    SafeRelease(indices_);
    SafeRelease(vertices_);
    SafeRelease(device_);
    SafeRelease(d3d_);
}
