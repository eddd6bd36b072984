// The Direct3D 11 sample programs run headless on the Win32 and Direct3D 11 stand-ins: the sky box
// on its own, the whole program with a scripted message queue (keys, the About box by both
// accelerators, closed by OK and by Escape, File > Exit) whose last frame must show the sky above
// the horizon and the sea below it, and the start-up failures. Every run must end with exit code 0
// and no stand-in object alive. Built once per sample; DX11_PATCH_SAMPLE marks the patch sample.
//
// The tests run in the sample's own folder (build/samples/<Name>/), where "..\skybox.dds" and
// "..\..\resources\" exist.
#include <gtest/gtest.h>

#include <windows.h>

#include <d3d11.h>
#include <d3dx9.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DirectX11RendererFamily.h"
#include "Environment.h"
#include "Matrix4.h"
#include "Ocean.h"
#include "ProjectedGrid.h"
#include "Vector3.h"
#include "Dx11Demo.h"
#include "SkyBox.h"
#include "TextureGen.h"
#include "standin/D3D11StandIn.h"
#include "standin/FaultInjection.h"
#include "standin/LiveObjects.h"
#include "standin/Log.h"
#include "standin/ResourceScript.h"
#include "standin/Win32Script.h"
#ifdef DX11_PATCH_SAMPLE
#include "PatchGeometry.h"
#endif

using namespace WavoraStandIn::Win32;

namespace {

#ifdef DX11_PATCH_SAMPLE
const char* const kSampleName = "Dx11PatchDemo";
#else
const char* const kSampleName = "Dx11OceanDemo";
#endif

struct Frame {
    std::vector<std::uint8_t> rgba;
    UINT width = 0;
    UINT height = 0;
};

// Changes the working folder for one scope.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::string& folder)
    {
        char buffer[4096];
        if (getcwd(buffer, sizeof(buffer))) previous_ = buffer;
        changed_ = chdir(folder.c_str()) == 0;
    }
    ~ScopedWorkingFolder()
    {
        if (changed_ && !previous_.empty() && chdir(previous_.c_str()) != 0) std::perror("chdir");
    }
    bool Changed() const { return changed_; }

private:
    std::string previous_;
    bool changed_ = false;
};

std::string WorkingFolder()
{
    char buffer[4096];
    return getcwd(buffer, sizeof(buffer)) ? std::string(buffer) : std::string();
}

// A scratch folder tree "<tmp>/a/b/" to run from, so that "..\skybox.dds" is "<tmp>/a/skybox.dds"
// and "..\..\resources\" is "<tmp>/resources/"; each can be linked to the real one or left out.
class ScratchLayout {
public:
    ScratchLayout(bool withResources, bool withSky)
    {
        char pattern[] = "/tmp/wavora-dx11-sample-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) return;
        root_ = made;
        const std::string sampleFolder = WorkingFolder();  // build/samples/<Name>
        const std::string samplesFolder = sampleFolder.substr(0, sampleFolder.rfind('/'));
        const std::string buildFolder = samplesFolder.substr(0, samplesFolder.rfind('/'));
        ok_ = mkdir((root_ + "/a").c_str(), 0700) == 0 && mkdir((root_ + "/a/b").c_str(), 0700) == 0;
        if (withResources) ok_ = ok_ && symlink((buildFolder + "/Resources").c_str(), (root_ + "/resources").c_str()) == 0;
        if (withSky) ok_ = ok_ && symlink((samplesFolder + "/skybox.dds").c_str(), (root_ + "/a/skybox.dds").c_str()) == 0;
    }
    ~ScratchLayout()
    {
        if (root_.empty()) return;
        unlink((root_ + "/resources").c_str());
        unlink((root_ + "/a/skybox.dds").c_str());
        rmdir((root_ + "/a/b").c_str());
        rmdir((root_ + "/a").c_str());
        rmdir(root_.c_str());
    }
    bool Ok() const { return ok_; }
    std::string RunFolder() const { return root_ + "/a/b"; }

private:
    std::string root_;
    bool ok_ = false;
};

// Mean absolute difference (0..1) between the pixels of a rectangle, in normalised device
// coordinates, and the generated sky seen along each pixel's view ray; also the mean brightness
// and the share of pixels that differ from the sky by more than 0.1; and how the brightness
// varies: its standard deviation and the mean difference of neighbouring samples along a row
// (the shading of wave facets; a flat or unlit surface is one colour or a smooth gradient).
struct RegionMeasure {
    double skyDifference = 0.0;
    double brightness = 0.0;
    double unlikeSky = 0.0;
    double brightnessDeviation = 0.0;
    double ripple = 0.0;
    int pixels = 0;
};
// rotation: the camera's rotation (row vectors, world to view), as the program builds it.
// aspect: the width / height the view rays are spread over (the frame's own when 0).
RegionMeasure Measure(const Frame& frame, const D3DXMATRIX& rotation, double fovy, double x0, double x1, double y0,
                      double y1, double aspectOfRays = 0.0)
{
    RegionMeasure r;
    const double aspect = aspectOfRays > 0.0 ? aspectOfRays : static_cast<double>(frame.width) / frame.height;
    const double tanHalf = std::tan(fovy / 2.0);
    int unlike = 0;
    double squares = 0.0, rippleSum = 0.0;
    int neighbours = 0;
    for (UINT row = 0; row < frame.height; row += 3) {
        const double ndcY = 1.0 - 2.0 * (row + 0.5) / frame.height;
        if (ndcY < y0 || ndcY > y1) continue;
        double previous = -1.0;
        for (UINT column = 0; column < frame.width; column += 3) {
            const double ndcX = 2.0 * (column + 0.5) / frame.width - 1.0;
            if (ndcX < x0 || ndcX > x1) continue;
            // The view ray, back to the world: d x R = v, so d = v x transpose(R).
            const double v[3] = {ndcX * aspect * tanHalf, ndcY * tanHalf, -1.0};
            WavoraTextureGen::Direction d = {0, 0, 0};
            double* out[3] = {&d.x, &d.y, &d.z};
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) *out[j] += v[k] * rotation.m[j][k];
            double expected[3];
            WavoraTextureGen::SkyColor(d, expected);
            const std::uint8_t* pixel = &frame.rgba[(static_cast<std::size_t>(row) * frame.width + column) * 4];
            double difference = 0.0, brightness = 0.0;
            for (int c = 0; c < 3; ++c) {
                difference += std::fabs(pixel[c] / 255.0 - expected[c]) / 3.0;
                brightness += pixel[c] / 255.0 / 3.0;
            }
            r.brightness += brightness;
            squares += brightness * brightness;
            if (previous >= 0.0) {
                rippleSum += std::fabs(brightness - previous);
                ++neighbours;
            }
            previous = brightness;
            r.skyDifference += difference;
            if (difference > 0.1) ++unlike;
            ++r.pixels;
        }
    }
    if (r.pixels) {
        r.skyDifference /= r.pixels;
        r.brightness /= r.pixels;
        r.unlikeSky = static_cast<double>(unlike) / r.pixels;
        r.brightnessDeviation = std::sqrt(std::max(0.0, squares / r.pixels - r.brightness * r.brightness));
    }
    if (neighbours) r.ripple = rippleSum / neighbours;
    return r;
}

// The rectangle of a frame from (0, 0) to (width, height).
Frame Crop(const Frame& frame, UINT width, UINT height)
{
    Frame part;
    part.width = std::min(width, frame.width);
    part.height = std::min(height, frame.height);
    part.rgba.resize(static_cast<std::size_t>(part.width) * part.height * 4);
    for (UINT row = 0; row < part.height; ++row)
        std::copy_n(&frame.rgba[static_cast<std::size_t>(row) * frame.width * 4], part.width * 4,
                    &part.rgba[static_cast<std::size_t>(row) * part.width * 4]);
    return part;
}

// Mean absolute difference (0..1) of two frames of one size over a rectangle in normalised
// device coordinates.
double RegionDifference(const Frame& a, const Frame& b, double x0, double x1, double y0, double y1)
{
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return 1.0;
    double sum = 0.0;
    int samples = 0;
    for (UINT row = 0; row < a.height; ++row) {
        const double ndcY = 1.0 - 2.0 * (row + 0.5) / a.height;
        if (ndcY < y0 || ndcY > y1) continue;
        for (UINT column = 0; column < a.width; ++column) {
            const double ndcX = 2.0 * (column + 0.5) / a.width - 1.0;
            if (ndcX < x0 || ndcX > x1) continue;
            const std::size_t at = (static_cast<std::size_t>(row) * a.width + column) * 4;
            for (int c = 0; c < 3; ++c) sum += std::abs(a.rgba[at + c] - b.rgba[at + c]) / 255.0;
            samples += 3;
        }
    }
    return samples ? sum / samples : 1.0;
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void SavePNG(const Frame& frame, const std::string& path)
{
    WavoraTextureGen::Image image(static_cast<int>(frame.width), static_cast<int>(frame.height), 3);
    for (std::size_t i = 0, n = static_cast<std::size_t>(frame.width) * frame.height; i < n; ++i)
        for (int c = 0; c < 3; ++c) image.pixels[i * 3 + c] = frame.rgba[i * 4 + c];
    const WavoraTextureGen::Bytes bytes = WavoraTextureGen::EncodePNG(image);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class Dx11SampleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        if (!WavoraStandIn::D3D11Available(reason)) {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true") FAIL() << "no OpenGL 4.5 context in CI: " << reason;
            GTEST_SKIP() << "no OpenGL 4.5 context: " << reason;
        }
        previousFamily_ = Wavora::RegisterRendererFamily(Wavora::RENDERER_FAMILY_DIRECT3D11,
                                                         Wavora::GetDirectX11RendererFamily());
        registered_ = true;
        ResetWin32();
        WavoraStandIn::ForgetLastPresentedFrame();
        liveBefore_ = WavoraStandIn::LiveObjectCount();
    }
    void TearDown() override
    {
        ResetWin32();
        WavoraStandIn::ForgetLastPresentedFrame();
        if (registered_) Wavora::RegisterRendererFamily(Wavora::RENDERER_FAMILY_DIRECT3D11, previousFamily_);
    }

    // Whether the Direct3D 11 family can build the programs' ocean (an FFT water model and its
    // lighting); without it Ocean::Create fails and the programs end at start-up.
    static bool FamilyBuildsTheOcean()
    {
        const Wavora::RendererFamily* family = Wavora::GetRendererFamily(Wavora::DIRECT3D11);
        return family && family->CreateProjectedGrid && family->CreateFFTWaterModel && family->CreateLightingModel;
    }

    static int Run()
    {
        std::wstring commandLine;
        return wWinMain(GetModuleHandleW(nullptr), nullptr, &commandLine[0], SW_SHOWDEFAULT);
    }

    // How many times a message was delivered (to the window given, or to any window).
    static int Count(UINT message, HWND window = nullptr)
    {
        int n = 0;
        for (const DeliveredMessage& m : DeliveredMessages())
            if (m.message == message && (!window || m.window == window)) ++n;
        return n;
    }
    // The window that was painted: the program's main window.
    static HWND PaintedWindow()
    {
        for (const DeliveredMessage& m : DeliveredMessages())
            if (m.message == WM_PAINT) return m.window;
        return nullptr;
    }

    void ExpectNothingAlive() const
    {
        EXPECT_EQ(liveBefore_, WavoraStandIn::LiveObjectCount()) << WavoraStandIn::LeakReport();
    }

    // The program's set-up as wWinMain does it, on a window of its own class, for tests that drive
    // its frames one by one (window_); StopProgram undoes it.
    void StartProgram()
    {
        ASSERT_TRUE(FamilyBuildsTheOcean()) << "the Direct3D 11 family has no FFT water model or lighting model";
        g_demo = DemoState();
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        LoadStringW(instance, 109, g_demo.windowClass, 100);
        ASSERT_NE(0, RegisterWindowClass(instance));
        window_ = CreateWindowExW(0, g_demo.windowClass, L"test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT,
                                  0, nullptr, nullptr, instance, nullptr);
        ASSERT_NE(nullptr, window_);
        ASSERT_NE(nullptr, InitDevice(window_));
        ASSERT_TRUE(InitWavora());
        g_demo.skyBox = new SkyBox(g_demo.device);
        ASSERT_TRUE(g_demo.skyBox->Initialize());
#ifdef DX11_PATCH_SAMPLE
        ASSERT_TRUE(CreatePatchGrid());
#endif
    }
    void StopProgram()
    {
        Cleanup();
        if (window_) DestroyWindow(window_);
        window_ = nullptr;
    }

    // One frame at the given clock with the camera where it is: the program's clock starts again
    // on this frame, so no time passes for the camera (the ocean sample turns it with the clock).
    Frame StillFrame(DWORD clock)
    {
        SetClock(clock);
        g_demo.clockStarted = false;
        const float yaw = g_demo.yaw;
        RenderFrame(window_);
        EXPECT_EQ(yaw, g_demo.yaw) << "the camera moved";
        Frame frame;
        EXPECT_TRUE(WavoraStandIn::ReadLastPresentedFrame(frame.rgba, frame.width, frame.height));
        return frame;
    }

    HWND window_ = nullptr;
    Wavora::RendererFamily previousFamily_ = {};
    bool registered_ = false;
    std::size_t liveBefore_ = 0;
};

// The program's resource script as the stand-in serves it (on Windows the resource compiler reads
// the same file): both samples carry the same set.
TEST_F(Dx11SampleTest, TheResourcesHoldTheStringsMenuAcceleratorsAboutBoxIconsAndManifest)
{
    EXPECT_TRUE(ResourceErrors().empty());
    ASSERT_NE(nullptr, FindString(103));
    EXPECT_EQ(L"Dx11OceanDemo", *FindString(103));
    ASSERT_NE(nullptr, FindString(109));
    EXPECT_EQ(L"DX11OCEANDEMO", *FindString(109));

    ResourceName name;
    name.number = 109;
    const MenuResource* menu = FindMenuResource(name);
    ASSERT_NE(nullptr, menu);
    ASSERT_EQ(2u, menu->items.size());
    EXPECT_EQ(L"&File", menu->items[0].text);
    ASSERT_EQ(1u, menu->items[0].items.size());
    EXPECT_EQ(L"E&xit", menu->items[0].items[0].text);
    EXPECT_EQ(105u, menu->items[0].items[0].id);
    EXPECT_EQ(L"&Help", menu->items[1].text);
    ASSERT_EQ(1u, menu->items[1].items.size());
    EXPECT_EQ(L"&About ...", menu->items[1].items[0].text);
    EXPECT_EQ(104u, menu->items[1].items[0].id);

    const AcceleratorResource* accelerators = FindAcceleratorResource(name);
    ASSERT_NE(nullptr, accelerators);
    ASSERT_EQ(2u, accelerators->entries.size());
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(i == 0 ? L'?' : L'/', accelerators->entries[i].key);
        EXPECT_EQ(FALT, accelerators->entries[i].fVirt & (FALT | FVIRTKEY)) << "Alt with a character, not a key";
        EXPECT_EQ(104, accelerators->entries[i].cmd);
    }

    name.number = 103;
    const DialogResource* about = FindDialogResource(name);
    ASSERT_NE(nullptr, about);
    EXPECT_EQ(0, about->x);
    EXPECT_EQ(0, about->y);
    EXPECT_EQ(170, about->cx);
    EXPECT_EQ(62, about->cy);
    const DWORD style = DS_SETFONT | DS_MODALFRAME | DS_FIXEDSYS | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    EXPECT_EQ(style, about->style & style);
    EXPECT_EQ(L"About Dx11OceanDemo", about->caption);
    EXPECT_EQ(L"MS Shell Dlg", about->fontName);
    EXPECT_EQ(8, about->fontSize);
    ASSERT_EQ(4u, about->controls.size());
    struct ControlCase {
        const wchar_t* kind;
        int id, x, y, cx, cy;
    };
    const ControlCase controls[4] = {{L"ICON", -1, 14, 14, 21, 20},
                                     {L"LTEXT", -1, 42, 14, 114, 8},
                                     {L"LTEXT", -1, 42, 26, 114, 8},
                                     {L"DEFPUSHBUTTON", IDOK, 113, 41, 50, 14}};
    for (std::size_t i = 0; i < 4; ++i) {
        const DialogControl& c = about->controls[i];
        EXPECT_EQ(controls[i].kind, c.kind) << i;
        EXPECT_EQ(controls[i].id, c.id) << i;
        EXPECT_EQ(controls[i].x, c.x) << i;
        EXPECT_EQ(controls[i].y, c.y) << i;
        EXPECT_EQ(controls[i].cx, c.cx) << i;
        EXPECT_EQ(controls[i].cy, c.cy) << i;
    }
    EXPECT_EQ(L"128", about->controls[0].text) << "the icon the program does not carry";
    EXPECT_EQ(L"Dx11OceanDemo, Version 1.0", about->controls[1].text);
    EXPECT_TRUE(about->controls[1].style & SS_NOPREFIX);
    EXPECT_FALSE(about->controls[2].text.empty());
    EXPECT_EQ(L"OK", about->controls[3].text);
    name.number = 128;
    EXPECT_EQ(nullptr, FindIconResource(name, false));

    // Icons 107 and 108: 32 and 16 pixels at 4 bits, 48, 32 and 16 pixels at 8 and at 32 bits.
    const std::vector<std::pair<int, int>> sizes = {{32, 4}, {16, 4}, {48, 8}, {32, 8}, {16, 8},
                                                    {48, 32}, {32, 32}, {16, 32}};
    for (int id : {107, 108}) {
        name.number = id;
        const IconResource* icon = FindIconResource(name, false);
        ASSERT_NE(nullptr, icon) << id;
        std::vector<std::pair<int, int>> got;
        for (const IconImage& image : icon->images) {
            EXPECT_EQ(image.width, image.height);
            got.emplace_back(image.width, image.bitsPerPixel);
        }
        EXPECT_EQ(sizes, got) << id;
    }

    // The manifest: file resource 1 of type 24 (RT_MANIFEST), asking for no elevation.
    const std::string folder = WAVORA_SAMPLE_SOURCE_DIR;
    const std::string script = ReadText(folder + "/" + kSampleName + ".rc");
    ResourceFiles files;
    for (const char* companion : {"resource.h", "app.ico", "small.ico"}) files[companion] = ReadText(folder + "/" + companion);
    const ResourceParseResult parsed = ParseResourceScript(script, std::string(kSampleName) + ".rc", files);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const FileResource* manifest = nullptr;
    for (const FileResource& f : parsed.resources.files)
        if (f.name.number == 1 && f.type == "24") manifest = &f;
    ASSERT_NE(nullptr, manifest);
    const std::string text = ReadText(folder + "/" + manifest->file);
    EXPECT_NE(std::string::npos, text.find("level=\"asInvoker\""));
    EXPECT_NE(std::string::npos, text.find("uiAccess=\"false\""));
}

TEST_F(Dx11SampleTest, SkyBoxDrawsTheSkyCubeAtTheFarPlaneAndUnbindsItsStages)
{
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferCount = 1;
    desc.BufferDesc.Width = 160;
    desc.BufferDesc.Height = 120;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.SampleDesc.Count = 1;
    desc.Windowed = TRUE;
    IDXGISwapChain* chain = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ASSERT_EQ(S_OK, D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                  D3D11_SDK_VERSION, &desc, &chain, &device, nullptr, &context));
    ID3D11Texture2D* back = nullptr;
    ASSERT_EQ(S_OK, chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back)));
    ID3D11RenderTargetView* target = nullptr;
    ASSERT_EQ(S_OK, device->CreateRenderTargetView(back, nullptr, &target));
    D3D11_TEXTURE2D_DESC depthDesc{160, 120, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0}, D3D11_USAGE_DEFAULT,
                                   D3D11_BIND_DEPTH_STENCIL, 0, 0};
    ID3D11Texture2D* depth = nullptr;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&depthDesc, nullptr, &depth));
    ID3D11DepthStencilView* depthView = nullptr;
    ASSERT_EQ(S_OK, device->CreateDepthStencilView(depth, nullptr, &depthView));
    context->OMSetRenderTargets(1, &target, depthView);
    const D3D11_VIEWPORT viewport = {0, 0, 160, 120, 0, 1};
    context->RSSetViewports(1, &viewport);

    // A camera turned 0.7 rad about the vertical axis and tilted up 0.2 rad.
    D3DXMATRIX rotationY, rotationX, rotation, projection, viewProjection;
    D3DXMatrixRotationY(&rotationY, 0.7f);
    D3DXMatrixRotationX(&rotationX, -0.2f);
    D3DXMatrixMultiply(&rotation, &rotationY, &rotationX);
    D3DXMatrixPerspectiveFovRH(&projection, D3DX_PI / 4.0f, 160.0f / 120.0f, 2.0f, 200000.0f);
    D3DXMatrixMultiply(&viewProjection, &rotation, &projection);

    {
        SkyBox sky(device);
        ASSERT_TRUE(sky.Initialize());
        ASSERT_NE(nullptr, sky.GetCubeMapView());
        const FLOAT black[4] = {0, 0, 0, 1};

        // Behind a nearer surface the sky draws nothing: it lies at the far plane.
        context->ClearRenderTargetView(target, black);
        context->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH, 0.5f, 0);
        ASSERT_TRUE(sky.Draw(static_cast<const float*>(viewProjection)));
        ASSERT_EQ(S_OK, chain->Present(0, 0));
        Frame frame;
        ASSERT_TRUE(WavoraStandIn::ReadPresentedFrame(chain, frame.rgba, frame.width, frame.height));
        EXPECT_LT(Measure(frame, rotation, D3DX_PI / 4.0, -1, 1, -1, 1).brightness, 0.01);

        // With depth cleared to the far plane the whole frame is the sky seen along each view ray.
        context->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
        ASSERT_TRUE(sky.Draw(static_cast<const float*>(viewProjection)));
        ASSERT_EQ(S_OK, chain->Present(0, 0));
        ASSERT_TRUE(WavoraStandIn::ReadPresentedFrame(chain, frame.rgba, frame.width, frame.height));
        const RegionMeasure whole = Measure(frame, rotation, D3DX_PI / 4.0, -1, 1, -1, 1);
        EXPECT_LT(whole.skyDifference, 0.02) << "the sky does not match the generated sky cube";
        EXPECT_LT(whole.unlikeSky, 0.01);
        // The same frame is not the sky of another heading: the comparison can tell.
        D3DXMATRIX turned;
        D3DXMatrixRotationY(&turned, 0.7f + 1.5f);
        EXPECT_GT(Measure(frame, turned, D3DX_PI / 4.0, -1, 1, -1, 1).skyDifference, 0.03);

        // The stages it set for itself are unbound again; buffers, layout, sampler and view stay.
        const WavoraStandIn::D3D11StateSnapshot state = WavoraStandIn::CaptureState(context);
        EXPECT_EQ("", state.Value("VS.shader"));
        EXPECT_EQ("", state.Value("PS.shader"));
        EXPECT_EQ("", state.Value("OM.depthStencil"));
        EXPECT_EQ("", state.Value("RS.state"));
        EXPECT_NE("", state.Value("PS.srv[0]"));
        EXPECT_NE("", state.Value("IA.layout"));
        context->ClearState();
        sky.Release();
        sky.Release();  // twice is harmless
    }

    {
        // A compile that fails without any compiler message: no message to print, no crash.
        WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall("D3DX11CompileFromMemory", 1));
        SkyBox sky(device);
        EXPECT_FALSE(sky.Initialize());
        EXPECT_EQ(1u, fault.Hits());
    }
    {
        // A sky box without its cube map draws nothing and says nothing.
        ScratchLayout layout(false, false);
        ASSERT_TRUE(layout.Ok());
        ScopedWorkingFolder folder(layout.RunFolder());
        ASSERT_TRUE(folder.Changed());
        SkyBox sky(device);
        EXPECT_TRUE(sky.CreateBuffers());
        EXPECT_FALSE(sky.LoadCubeMap());
        EXPECT_EQ(nullptr, sky.GetCubeMapView());
        EXPECT_TRUE(DebugOutput().empty());
    }

    D3D11_SAMPLER_DESC sampler;
    std::memset(&sampler, 0xcd, sizeof(sampler));
    InitDefaultSamplerDesc(sampler);
    EXPECT_EQ(D3D11_FILTER_MIN_MAG_MIP_LINEAR, sampler.Filter);
    EXPECT_EQ(D3D11_TEXTURE_ADDRESS_CLAMP, sampler.AddressW);
    EXPECT_EQ(1u, sampler.MaxAnisotropy);
    EXPECT_EQ(D3D11_COMPARISON_NEVER, sampler.ComparisonFunc);
    EXPECT_EQ(1.0f, sampler.BorderColor[3]);
    EXPECT_EQ(-FLT_MAX, sampler.MinLOD);
    EXPECT_EQ(FLT_MAX, sampler.MaxLOD);

    depthView->Release();
    depth->Release();
    target->Release();
    back->Release();
    context->Release();
    chain->Release();
    EXPECT_EQ(0u, device->Release());
    ExpectNothingAlive();
}

TEST_F(Dx11SampleTest, AFailedStepOfTheDeviceSetUpEndsTheProgramAtStartUpAndReleasesWhatWasMade)
{
    // The back buffer is the first texture made (inside the device and swap chain creation), the
    // depth buffer the second.
    struct Case {
        const char* call;
        unsigned n;
    };
    for (const Case& c : {Case{"D3D11CreateDeviceAndSwapChain", 1}, Case{"GetBuffer", 1},
                          Case{"CreateRenderTargetView", 1}, Case{"CreateTexture2D", 2},
                          Case{"CreateDepthStencilView", 1}}) {
        SCOPED_TRACE(c.call);
        ResetWin32();
        CloseAfterFrames(3);  // a program that went on regardless ends all the same
        WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall(c.call, c.n, E_OUTOFMEMORY));
        WavoraStandIn::ScopedLogCapture log;

        EXPECT_EQ(0, Run());

        EXPECT_EQ(1u, fault.Hits());
        EXPECT_TRUE(MessageBoxes().empty());
        EXPECT_EQ(0, Count(WM_PAINT));
        EXPECT_EQ(nullptr, g_demo.device);
        EXPECT_EQ(nullptr, g_demo.environment) << "the library is set up only on a working device";
        ExpectNothingAlive();
    }
}

TEST_F(Dx11SampleTest, WithoutTheResourcesFolderTheWarningIsShownAndTheProgramEndsCleanly)
{
    ScratchLayout layout(false, true);
    ASSERT_TRUE(layout.Ok());
    ScopedWorkingFolder folder(layout.RunFolder());
    ASSERT_TRUE(folder.Changed());
    WavoraStandIn::ScopedLogCapture log;

    EXPECT_EQ(0, Run());

    const std::vector<MessageBoxRecord> boxes = MessageBoxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(L"Failed to initialize Wavora - is the resource path passed in to the ResouceLoader constructor "
              L"valid?",
              boxes[0].text);
    EXPECT_EQ(L"Wavora error", boxes[0].caption);
    EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONWARNING), boxes[0].type);
    EXPECT_EQ(0, Count(WM_PAINT));
    std::vector<std::uint8_t> rgba;
    UINT w = 0, h = 0;
    EXPECT_FALSE(WavoraStandIn::ReadLastPresentedFrame(rgba, w, h));
    // The device made before the library failed is released, as are the library objects.
    EXPECT_EQ(nullptr, g_demo.device);
    EXPECT_EQ(nullptr, g_demo.environment);
    ExpectNothingAlive();
}

TEST_F(Dx11SampleTest, WithoutTheSkyCubeTheProgramEndsAtStartUpWithoutAMessage)
{
    ASSERT_TRUE(FamilyBuildsTheOcean()) << "the Direct3D 11 family has no FFT water model or lighting model";
    ScratchLayout layout(true, false);
    ASSERT_TRUE(layout.Ok());
    ScopedWorkingFolder folder(layout.RunFolder());
    ASSERT_TRUE(folder.Changed());

    EXPECT_EQ(0, Run());

    EXPECT_TRUE(MessageBoxes().empty());
    EXPECT_EQ(0, Count(WM_PAINT));
    EXPECT_EQ(nullptr, g_demo.skyBox);
    EXPECT_EQ(nullptr, g_demo.ocean);
    ExpectNothingAlive();
}

// The set-up steps and two frames, driven one by one on the program's own window: what the
// library is given (renderer, coordinate system, device, wind, spray switch, camera, light, ambient
// colour, environment map) and how the camera moves with the clock.
TEST_F(Dx11SampleTest, SetUpAndFramesHandTheLibraryTheProgramsSceneAndTheCameraFollowsTheClock)
{
    ASSERT_TRUE(FamilyBuildsTheOcean()) << "the Direct3D 11 family has no FFT water model or lighting model";
    g_demo = DemoState();
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    LoadStringW(instance, 109, g_demo.windowClass, 100);
    ASSERT_NE(0, RegisterWindowClass(instance));
    const HWND window = CreateWindowExW(0, g_demo.windowClass, L"test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                        CW_USEDEFAULT, 0, nullptr, nullptr, instance, nullptr);
    ASSERT_NE(nullptr, window);
    ASSERT_NE(nullptr, InitDevice(window));
    ASSERT_TRUE(InitWavora());
    g_demo.skyBox = new SkyBox(g_demo.device);
    ASSERT_TRUE(g_demo.skyBox->Initialize());
#ifdef DX11_PATCH_SAMPLE
    ASSERT_TRUE(CreatePatchGrid());
    EXPECT_EQ(40000u, WavoraStandIn::ReadBufferBytes(g_demo.patchVertexBuffer).size());
    EXPECT_EQ(19992u, WavoraStandIn::ReadBufferBytes(g_demo.patchIndexBuffer).size());
    EXPECT_EQ(4998u, g_demo.patchIndexCount);
#endif

    Wavora::Environment* environment = g_demo.environment;
    ASSERT_NE(nullptr, environment);
    EXPECT_EQ(Wavora::DIRECT3D11, environment->GetRenderer());
    EXPECT_EQ(Wavora::FLAT_Y_UP, environment->GetCoordinateSystem());
    EXPECT_EQ(static_cast<void*>(g_demo.device), environment->GetDevice());
    EXPECT_FALSE(environment->GetHDR());
    double speed = 0, direction = -1, fetch = 0;
    environment->GetWind(Wavora::Vector3(0, 0, 0), speed, direction, fetch);
    EXPECT_DOUBLE_EQ(10.0, speed);
    EXPECT_NEAR(0.0, direction, 1e-6);
    ASSERT_NE(nullptr, g_demo.ocean);
    EXPECT_FALSE(g_demo.ocean->IsSprayEnabled()) << "the program switches the spray off";

    SetClock(5000);
    RenderFrame(window);  // the first frame starts the clock: no turn yet
    EXPECT_EQ(0.0f, g_demo.yaw);
    AdvanceClock(1000);
    RenderFrame(window);
    EXPECT_EQ(2u, WavoraStandIn::PresentCount(g_demo.swapChain));

    const double halfRoot2 = std::sqrt(0.5);
    EXPECT_NEAR(0.0, environment->GetLightDirection().x, 1e-12);
    EXPECT_NEAR(halfRoot2, environment->GetLightDirection().y, 1e-12);
    EXPECT_NEAR(halfRoot2, environment->GetLightDirection().z, 1e-12);
    EXPECT_DOUBLE_EQ(1.0, environment->GetLightColor().x);
    EXPECT_DOUBLE_EQ(0.3941176470588236, environment->GetAmbientColor().x);
    EXPECT_DOUBLE_EQ(0.6000000000000001, environment->GetAmbientColor().y);
    EXPECT_DOUBLE_EQ(0.611764705882353, environment->GetAmbientColor().z);
    EXPECT_EQ(static_cast<Wavora::TextureHandle>(g_demo.skyBox->GetCubeMapView()), environment->GetEnvironmentMap());

#ifdef DX11_PATCH_SAMPLE
    // The camera stays at (0, 20, 80), level, looking along -z; the patch lies on the sea level.
    EXPECT_EQ(0.0f, g_demo.yaw);
    const Wavora::Vector3 eye(0.0, 20.0, 80.0);
    const Wavora::Vector3 forward(0.0, 0.0, -1.0);
    EXPECT_DOUBLE_EQ(-2.0, environment->GetSeaLevel());
    // The water under the patch is 10 deep, over a level floor.
    Wavora::Vector3 floorNormal(0.0, 0.0, 0.0);
    EXPECT_FLOAT_EQ(10.0f, g_demo.ocean->GetProjectedGrid()->GetDepth(floorNormal));
    EXPECT_DOUBLE_EQ(0.0, floorNormal.x);
    EXPECT_DOUBLE_EQ(1.0, floorNormal.y);
    EXPECT_DOUBLE_EQ(0.0, floorNormal.z);
#else
    // One second turned the camera 0.1 rad about the vertical axis; it stays 100 up, level.
    EXPECT_NEAR(0.1, g_demo.yaw, 1e-6);
    const Wavora::Vector3 eye(0.0, 100.0, 0.0);
    const Wavora::Vector3 forward(std::sin(0.1), 0.0, -std::cos(0.1));
#endif
    const Wavora::Vector3& position = environment->GetCameraPosition();
    EXPECT_NEAR(eye.x, position.x, 1e-3);
    EXPECT_NEAR(eye.y, position.y, 1e-3);
    EXPECT_NEAR(eye.z, position.z, 1e-3);
    // A point ahead of the camera lands on the view axis, 50 units in front (row vectors: p x M).
    const Wavora::Matrix4& view = environment->GetCameraMatrix();
    const double p[4] = {eye.x + 50 * forward.x, eye.y + 50 * forward.y, eye.z + 50 * forward.z, 1.0};
    double v[4] = {0, 0, 0, 0};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) v[column] += p[row] * view(row, column);
    EXPECT_NEAR(0.0, v[0], 1e-3);
    EXPECT_NEAR(0.0, v[1], 1e-3);
    EXPECT_NEAR(-50.0, v[2], 1e-3);
    // A 45-degree vertical field of view over the 800 x 600 viewport.
    const Wavora::Matrix4& projection = environment->GetProjectionMatrix();
    EXPECT_NEAR(1.0 / std::tan(D3DX_PI / 8.0), projection(1, 1), 1e-5);
    EXPECT_NEAR(projection(1, 1) * 600.0 / 800.0, projection(0, 0), 1e-5);

    Cleanup();
    DestroyWindow(window);
    EXPECT_EQ(nullptr, g_demo.device);
    ExpectNothingAlive();
}

// Where the water shows in the programs' first view (normalised device coordinates): the sea
// below the horizon, or the middle of the patch; the sky everywhere above the horizon.
#ifdef DX11_PATCH_SAMPLE
const double kWater[4] = {-0.4, 0.4, -0.9, -0.56};
#else
const double kWater[4] = {-1.0, 1.0, -1.0, -0.1};
#endif
const double kSkyAbove[4] = {-1.0, 1.0, 0.1, 1.0};

// The program hands the ocean its clock: with the camera held still, frames 1.5 s apart differ
// where the water is and nowhere else, and a frame at an earlier clock value shows that moment's
// water again.
TEST_F(Dx11SampleTest, TheWaterMovesWithTheProgramsClockUnderAStillCamera)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const Frame first = StillFrame(200000);
    const Frame later = StillFrame(201500);
    const Frame again = StillFrame(200000);
    ASSERT_FALSE(first.rgba.empty());
    SavePNG(first, WorkingFolder() + "/" + kSampleName + "-clock-first.png");
    SavePNG(later, WorkingFolder() + "/" + kSampleName + "-clock-later.png");

    const double moved = RegionDifference(first, later, kWater[0], kWater[1], kWater[2], kWater[3]);
    const double returned = RegionDifference(first, again, kWater[0], kWater[1], kWater[2], kWater[3]);
    const double sky = RegionDifference(first, later, kSkyAbove[0], kSkyAbove[1], kSkyAbove[2], kSkyAbove[3]);
    EXPECT_GT(moved, 0.01) << "the water did not move in 1.5 s of the program's clock";
    EXPECT_LT(sky, 0.002) << "the sky changed: the camera moved";
    EXPECT_LT(returned, moved / 4.0) << "the water at the first clock value again differs from the first frame";
    StopProgram();
    ExpectNothingAlive();
}

// The projection follows the shape of the context's viewport on the next frame: the matrix the
// library is given, and the sky in the frame, whose clouds line up only with view rays spread over
// the viewport's own aspect (not the back buffer's, nor the inverse).
TEST_F(Dx11SampleTest, TheProjectionFollowsTheViewportsAspect)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    struct Case {
        float width, height;
    };
    for (const Case& c : {Case{800, 600}, Case{400, 600}, Case{800, 300}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const D3D11_VIEWPORT viewport = {0.0f, 0.0f, c.width, c.height, 0.0f, 1.0f};
        g_demo.context->RSSetViewports(1, &viewport);
        WavoraStandIn::ForgetLastPresentedFrame();
        const Frame frame = StillFrame(200000);
        ASSERT_EQ(kBackBufferWidth, frame.width);

        const double aspect = c.width / c.height;
        const Wavora::Matrix4& projection = g_demo.environment->GetProjectionMatrix();
        EXPECT_NEAR(1.0 / std::tan(D3DX_PI / 8.0), projection(1, 1), 1e-5);
        EXPECT_NEAR(projection(1, 1) / aspect, projection(0, 0), 1e-5);

        const Frame view = Crop(frame, static_cast<UINT>(c.width), static_cast<UINT>(c.height));
        SavePNG(view, WorkingFolder() + "/" + kSampleName + "-viewport-" + std::to_string(int(c.width)) + "x" +
                          std::to_string(int(c.height)) + ".png");
        D3DXMATRIX rotation;
        D3DXMatrixRotationY(&rotation, g_demo.yaw);
        const double fovy = D3DX_PI / 4.0;
        const double own = Measure(view, rotation, fovy, kSkyAbove[0], kSkyAbove[1], kSkyAbove[2], kSkyAbove[3],
                                   aspect).skyDifference;
        EXPECT_LT(own, 0.06) << "above the horizon: not the sky";
        for (double other : {4.0 / 3.0, 1.0 / aspect}) {
            if (std::fabs(other - aspect) < 1e-6) continue;
            const double wrong = Measure(view, rotation, fovy, kSkyAbove[0], kSkyAbove[1], kSkyAbove[2],
                                         kSkyAbove[3], other).skyDifference;
            EXPECT_LT(own * 3.0, wrong) << "the sky matches the view rays of aspect " << other << " as well ("
                                        << wrong << ") as those of the viewport's " << aspect << " (" << own << ")";
        }
    }
    StopProgram();
    ExpectNothingAlive();
}

TEST_F(Dx11SampleTest, AScriptedSessionShowsSkyAboveTheHorizonAndSeaBelowAndEndsWithExitCodeZero)
{
    ASSERT_TRUE(FamilyBuildsTheOcean()) << "the Direct3D 11 family has no FFT water model or lighting model";
    const DWORD kStart = 200000;
    const DWORD kStep = 50;
    SetClock(kStart);
    SetClockStepPerFrame(kStep);
    ScriptKey('W', KEY_NONE, 1);          // keys the program does not use
    ScriptCharacter(L'x', KEY_NONE, 1);
    ScriptCharacter(L'?', KEY_ALT, 2);    // About box ...
    ScriptDialogCommand(IDOK, 3);         // ... closed by OK
    ScriptCharacter(L'/', KEY_ALT, 4);    // again ...
    ScriptKey(VK_ESCAPE, KEY_NONE, 5);    // ... closed by Escape
    ScriptMenuCommand(105, 8);            // File > Exit
    WavoraStandIn::ScopedLogCapture log;

    EXPECT_EQ(0, Run());

    EXPECT_EQ(std::wstring(L"Dx11OceanDemo"), g_demo.title);
    EXPECT_EQ(std::wstring(L"DX11OCEANDEMO"), g_demo.windowClass);
    EXPECT_EQ(0u, ScriptStepsLeft());
    EXPECT_EQ(2, Count(WM_INITDIALOG)) << "both accelerators open the About box";
    ASSERT_NE(nullptr, PaintedWindow());
    EXPECT_EQ(1, Count(WM_DESTROY, PaintedWindow())) << "File > Exit destroys the main window";
    EXPECT_TRUE(MessageBoxes().empty());
    EXPECT_EQ(nullptr, g_demo.device);
    ExpectNothingAlive();

    Frame frame;
    ASSERT_TRUE(WavoraStandIn::ReadLastPresentedFrame(frame.rgba, frame.width, frame.height));
    ASSERT_EQ(kBackBufferWidth, frame.width);
    ASSERT_EQ(kBackBufferHeight, frame.height);
    const std::string picture = WorkingFolder() + "/" + kSampleName + "-last-frame.png";
    SavePNG(frame, picture);

    const int paints = Count(WM_PAINT);
    ASSERT_GE(paints, 8);
    D3DXMATRIX rotation;
#ifdef DX11_PATCH_SAMPLE
    // The camera does not turn.
    EXPECT_EQ(0.0f, g_demo.yaw);
    D3DXMatrixIdentity(&rotation);
#else
    // 0.1 rad for each second of the clock: the first frame starts it, each later one adds a step.
    const double expectedYaw = 0.1 * (paints - 1) * kStep / 1000.0;
    EXPECT_NEAR(expectedYaw, g_demo.yaw, 1e-4);
    D3DXMatrixRotationY(&rotation, g_demo.yaw);
#endif

    const double fovy = D3DX_PI / 4.0;
    const RegionMeasure sky = Measure(frame, rotation, fovy, -1.0, 1.0, 0.1, 1.0);
    EXPECT_LT(sky.skyDifference, 0.06) << "above the horizon: not the sky; see " << picture;
#ifdef DX11_PATCH_SAMPLE
    // The patch (x and z from -25 to 24 at height -2, seen from (0, 20, 80)) covers the middle of
    // the lower half; around it the sky cube's own haze shows below the horizon.
    const RegionMeasure patch = Measure(frame, rotation, fovy, -0.4, 0.4, -0.9, -0.56);
    EXPECT_GT(patch.skyDifference, 0.04) << "no water where the patch lies; see " << picture;
    EXPECT_GT(patch.unlikeSky, 0.1) << "no water where the patch lies; see " << picture;
    EXPECT_GT(patch.brightness, 0.03) << "the patch is black; see " << picture;
    EXPECT_GT(patch.brightnessDeviation, 0.03) << "no lit waves on the patch; see " << picture;
    EXPECT_GT(patch.ripple, 0.004) << "no lit waves on the patch; see " << picture;
    const RegionMeasure beside = Measure(frame, rotation, fovy, 0.9, 1.0, -0.45, -0.1);
    EXPECT_LT(beside.skyDifference, 0.06) << "beside the patch: not the sky; see " << picture;
#else
    const RegionMeasure sea = Measure(frame, rotation, fovy, -1.0, 1.0, -1.0, -0.1);
    EXPECT_GT(sea.skyDifference, 0.04) << "below the horizon: no sea; see " << picture;
    EXPECT_GT(sea.unlikeSky, 0.5) << "below the horizon: no sea; see " << picture;
    EXPECT_GT(sea.brightness, 0.03) << "the sea is black; see " << picture;
    EXPECT_GT(sea.brightnessDeviation, 0.03) << "no lit waves in the sea; see " << picture;
    EXPECT_GT(sea.ripple, 0.004) << "no lit waves in the sea; see " << picture;
#endif
    EXPECT_FALSE(log.Contains("error")) << log.Text();
}

#ifdef DX11_PATCH_SAMPLE
TEST_F(Dx11SampleTest, ThePatchIsOneStripOfUpwardFacingTrianglesOverTheSquare)
{
    std::vector<float> vertices(4 * kPatchVertexCount);
    std::vector<unsigned int> indices(kPatchIndexCount);
    FillPatchGeometry(vertices.data(), indices.data());
    EXPECT_EQ(4998, kPatchIndexCount);

    struct VertexCase {
        int index;
        float x, z;
    };
    for (const VertexCase& c : {VertexCase{0, -25, -25}, VertexCase{49, -25, 24}, VertexCase{50, -24, -25},
                                VertexCase{2499, 24, 24}, VertexCase{50 * 30 + 7, 5, -18}}) {
        EXPECT_EQ(c.x, vertices[4 * c.index + 0]) << c.index;
        EXPECT_EQ(0.0f, vertices[4 * c.index + 1]) << c.index;
        EXPECT_EQ(c.z, vertices[4 * c.index + 2]) << c.index;
        EXPECT_EQ(0.0f, vertices[4 * c.index + 3]) << c.index;
    }
    // The first row pair: 0, then 0 50, 1 51, ..., 49 99, then 99.
    EXPECT_EQ(0u, indices[0]);
    for (unsigned int k = 0; k < 50; ++k) {
        EXPECT_EQ(k, indices[1 + 2 * k]);
        EXPECT_EQ(k + 50, indices[2 + 2 * k]);
    }
    EXPECT_EQ(99u, indices[101]);
    EXPECT_EQ(2499u, indices[kPatchIndexCount - 1]);

    // As Direct3D assembles the strip (odd triangles swap their first two corners), every
    // triangle with area faces up: counter-clockwise from above, the front face of the patch's
    // rasterizer state. Together they cover the 49 x 49 square twice over (two triangles a cell).
    double area = 0.0;
    for (int t = 0; t + 2 < kPatchIndexCount; ++t) {
        unsigned int a = indices[t], b = indices[t + 1];
        const unsigned int c = indices[t + 2];
        if (t % 2) std::swap(a, b);
        const float* p = &vertices[4 * a];
        const float* q = &vertices[4 * b];
        const float* r = &vertices[4 * c];
        // y of (q - p) x (r - p), in the xz plane.
        const double up = (q[2] - p[2]) * (r[0] - p[0]) - (q[0] - p[0]) * (r[2] - p[2]);
        if (up == 0.0) continue;  // degenerate joins and the zero-area triangles across row ends
        EXPECT_GT(up, 0.0) << "triangle " << t << " faces down";
        area += up / 2.0;
    }
    EXPECT_DOUBLE_EQ(49.0 * 49.0, area);
}
#endif

} // namespace
