// The automated run of a Direct3D 9 sample program on the stand-ins: linked with the program's own
// sources in place of the stand-in main, it scripts a session, loses the device in the middle,
// saves the frames and checks what the program showed and left behind.
//
//   <Program>Run --out=<folder> [--frames=N] [--lose-at=K] [--frame-ms=M]
//                [--region=<sky|sea|water>,x0,x1,y0,y1]... [--expect-box=<text>]...
//                [--no-frames] [--software-adapter] [--fail-call=<call>]
//                [--clock-jump=MS] [--viewport=W,H]
//
// The session: the clock steps M ms (default 20) per frame; keys (arrows, Alt+?, Escape) and a
// stray WM_COMMAND reach the window at frames 2 to 5; after the K-th presented frame (default 6)
// the device is lost, stays lost for two frames and then waits for its reset; the window is
// closed at frame N (default 16).
//
// Checks, each printed on a line of its own; the exit code is 1 when one fails:
// - WinMain returned 0, and no stand-in object is alive afterwards; the resource script was read
//   and its icons load;
// - the message boxes shown are exactly the expected ones (none by default);
// - the loss: two presents reported the lost device, TestCooperativeLevel was asked only on those
//   frames, one Reset ran and succeeded, effects were told of the loss before it and of the reset
//   after it, draws were dropped while lost and ran again after;
// - the last frame: each region (normalised device coordinates of the program's camera, which
//   looks along -z without turning, fovy 45 degrees) shows the generated sky ("sky"), lit waves
//   ("sea": unlike the sky, not black, its brightness spread and varying from pixel to pixel as
//   the shading of wave facets makes it), or something unlike the sky on at least a tenth of its
//   pixels ("water");
// - the first frame after the reset looks like the last one before the loss.
// With --no-frames (a program that must stop at start-up) only the first two checks run and no
// frame may have been presented. Without a Direct3D 9 device (no OpenGL context) the run exits 77
// (skipped), unless the environment says CI=true.
//
// --software-adapter: the adapter reports no hardware transform and lighting, and the program
// must ask for software vertex processing (hardware otherwise). --fail-call: every stand-in call
// of that name fails (Direct3DCreate9, CreateDevice, ...), for the start-up failures.
//
// --clock-jump=MS: the clock leaps MS milliseconds after the first frame, and the camera stays
// where it is: the second frame must differ from the first in the "sea" and "water" regions (the
// program hands the ocean its clock) and not in the "sky" regions.
//
// --viewport=W,H: after every frame the device's viewport becomes the rectangle from the top left
// corner, W x H pixels (a reset gives the whole back buffer back until the next frame); the
// projection of every frame must have the aspect of the viewport it was drawn in, the regions are
// judged in that rectangle, and the sky in each "sky" region must match the view rays of the
// viewport's aspect clearly better than those of the back buffer's or the inverse. The frame after
// the reset is not compared with the one before the loss (it is drawn in the whole back buffer).
//
// The frames are saved as <folder>/last.png, before-loss.png and after-reset.png (and first.png
// and second.png with --clock-jump).
#include <windows.h>

#include <d3d9.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SkyRegionCheck.h"
#include "TextureGen.h"
#include "standin/CallTrace.h"
#include "standin/D3D9StandIn.h"
#include "standin/FaultInjection.h"
#include "standin/LiveObjects.h"
#include "standin/ResourceScript.h"
#include "standin/Win32Script.h"

namespace {

using WavoraStandIn::D3D9DeviceState;
namespace Win32 = WavoraStandIn::Win32;

struct Region {
    std::string kind;
    double x0, x1, y0, y1;
};

struct Options {
    std::string out = ".";
    unsigned frames = 16;
    unsigned loseAt = 6;
    unsigned frameMs = 20;
    std::vector<Region> regions;
    std::vector<std::string> expectedBoxes;
    bool noFrames = false;
    bool softwareAdapter = false;
    std::vector<std::string> failCalls;
    unsigned clockJump = 0;
    unsigned viewportWidth = 0;   // 0: the program's own viewport
    unsigned viewportHeight = 0;
};

// What the present hook saw.
struct Session {
    unsigned loseAt = 0;
    unsigned presented = 0;      // successful presents
    unsigned lostPresents = 0;   // presents that reported the lost device
    DWORD behaviorFlags = 0;     // the device's creation flags
    bool lost = false;
    bool reset = false;
    WavoraStandIn::D3D9DrawCounts countsAtLoss;
    WavoraStandIn::D3D9DrawCounts countsAtReset;
    WavoraStandIn::D3D9DrawCounts countsAtEnd;
    WavoraTextureGen::Image last;
    WavoraTextureGen::Image beforeLoss;
    WavoraTextureGen::Image afterReset;
    // --clock-jump: the first two frames.
    unsigned clockJump = 0;
    WavoraTextureGen::Image first;
    WavoraTextureGen::Image second;
    // --viewport: the viewport to set after every frame; each frame's viewport and projection.
    unsigned viewportWidth = 0;
    unsigned viewportHeight = 0;
    D3DVIEWPORT9 lastViewport = {};
    unsigned framesInViewport = 0;  // frames drawn in the viewport asked for
    unsigned projectionMismatches = 0;
    std::string firstMismatch;
};

WavoraTextureGen::Image LastFrame(IDirect3DDevice9* device)
{
    UINT width = 0, height = 0;
    std::vector<std::uint8_t> rgba = WavoraStandIn::D3D9LastFrame(device, &width, &height);
    WavoraTextureGen::Image image(static_cast<int>(width), static_cast<int>(height), 3);
    if (rgba.size() < static_cast<std::size_t>(width) * height * 4) return WavoraTextureGen::Image();
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; i++) {
        for (int c = 0; c < 3; c++) image.pixels[i * 3 + c] = rgba[i * 4 + c];
    }
    return image;
}

void OnPresent(IDirect3DDevice9* device, HRESULT result, void* user)
{
    Session& s = *static_cast<Session*>(user);
    D3DDEVICE_CREATION_PARAMETERS creation;
    if (SUCCEEDED(device->GetCreationParameters(&creation))) s.behaviorFlags = creation.BehaviorFlags;
    if (SUCCEEDED(result)) {
        s.presented++;
        s.last = LastFrame(device);
        if (s.clockJump) {
            if (s.presented == 1) {
                s.first = s.last;
                Win32::AdvanceClock(s.clockJump);
            } else if (s.presented == 2) {
                s.second = s.last;
            }
        }
        if (s.viewportWidth) {
            // The frame's projection against the viewport it was drawn in (the one in force now).
            D3DVIEWPORT9 viewport = {};
            D3DMATRIX projection = {};
            if (SUCCEEDED(device->GetViewport(&viewport)) &&
                SUCCEEDED(device->GetTransform(D3DTS_PROJECTION, &projection)) && viewport.Height && projection._11) {
                const double expected = static_cast<double>(viewport.Width) / viewport.Height;
                const double got = static_cast<double>(projection._22) / projection._11;
                if (std::fabs(got - expected) > 1e-4 * expected) {
                    if (!s.projectionMismatches) {
                        char line[160];
                        std::snprintf(line, sizeof(line), "frame %u: viewport %lu x %lu, projection aspect %.4f",
                                      s.presented, static_cast<unsigned long>(viewport.Width),
                                      static_cast<unsigned long>(viewport.Height), got);
                        s.firstMismatch = line;
                    }
                    s.projectionMismatches++;
                }
                if (viewport.Width == s.viewportWidth && viewport.Height == s.viewportHeight) s.framesInViewport++;
            }
            s.lastViewport = viewport;
            D3DVIEWPORT9 next = {0, 0, s.viewportWidth, s.viewportHeight, 0.0f, 1.0f};
            device->SetViewport(&next);
        }
        s.countsAtEnd = WavoraStandIn::GetD3D9DrawCounts(device);
        if (s.lost && !s.reset) {
            s.reset = true;
            s.afterReset = s.last;
            s.countsAtReset = s.countsAtEnd;
        }
        if (!s.lost && s.presented == s.loseAt) {
            // A screen lock: the device is gone until it is given back.
            s.beforeLoss = s.last;
            s.countsAtLoss = s.countsAtEnd;
            s.lost = true;
            WavoraStandIn::SetD3D9DeviceState(device, D3D9DeviceState::Lost);
        }
    } else if (result == D3DERR_DEVICELOST) {
        s.lostPresents++;
        // Given back after two lost frames; the program must reset it now.
        if (s.lostPresents == 2) WavoraStandIn::SetD3D9DeviceState(device, D3D9DeviceState::NotReset);
    }
}

bool ParseRegion(const std::string& text, Region& region)
{
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    region.kind = text.substr(0, comma);
    return std::sscanf(text.c_str() + comma + 1, "%lf,%lf,%lf,%lf", &region.x0, &region.x1, &region.y0,
                       &region.y1) == 4 &&
           (region.kind == "sky" || region.kind == "sea" || region.kind == "water");
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; i++) {
        const std::string argument = argv[i];
        const auto value = [&](const char* name, std::string& out) {
            const std::string prefix = std::string(name) + "=";
            if (argument.compare(0, prefix.size(), prefix) != 0) return false;
            out = argument.substr(prefix.size());
            return true;
        };
        std::string text;
        Region region;
        if (value("--out", text)) {
            options.out = text;
        } else if (value("--frames", text)) {
            options.frames = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
        } else if (value("--lose-at", text)) {
            options.loseAt = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
        } else if (value("--frame-ms", text)) {
            options.frameMs = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
        } else if (value("--region", text) && ParseRegion(text, region)) {
            options.regions.push_back(region);
        } else if (value("--expect-box", text)) {
            options.expectedBoxes.push_back(text);
        } else if (argument == "--no-frames") {
            options.noFrames = true;
        } else if (argument == "--software-adapter") {
            options.softwareAdapter = true;
        } else if (value("--fail-call", text)) {
            options.failCalls.push_back(text);
        } else if (value("--clock-jump", text)) {
            options.clockJump = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
        } else if (value("--viewport", text)) {
            if (std::sscanf(text.c_str(), "%u,%u", &options.viewportWidth, &options.viewportHeight) != 2 ||
                !options.viewportWidth || !options.viewportHeight || options.viewportWidth > 800 ||
                options.viewportHeight > 600) {
                std::fprintf(stderr, "--viewport: a width and height within the 800 x 600 back buffer\n");
                return false;
            }
        } else {
            std::fprintf(stderr, "unknown or malformed argument: %s\n", argument.c_str());
            return false;
        }
    }
    return options.frames > options.loseAt + 4 && options.loseAt > 0;
}

int failures = 0;

void Report(bool ok, const std::string& what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    if (!ok) failures++;
}

// ---- Pictures -------------------------------------------------------------------------------

using SkyRegionCheck::RegionResult;

// The programs draw with a 45-degree vertical field of view.
const double kTanHalfFovy = 0.41421356237309503;

void CheckRegion(const WavoraTextureGen::Image& image, const Region& region)
{
    const RegionResult r = SkyRegionCheck::MeasureRegion(image, kTanHalfFovy, region.x0, region.x1, region.y0,
                                                         region.y1);
    const bool ok = SkyRegionCheck::RegionPasses(region.kind, r);
    char line[256];
    std::snprintf(line, sizeof(line),
                  "last frame, %s region x %.2f..%.2f y %.2f..%.2f: mean colour %.3f %.3f %.3f, %.3f from the "
                  "sky, %.1f%% unlike it, brightness deviation %.4f, ripple %.4f",
                  region.kind.c_str(), region.x0, region.x1, region.y0, region.y1, r.meanColor[0], r.meanColor[1],
                  r.meanColor[2], r.skyDifference, r.pixels ? 100.0 * r.otherPixels / r.pixels : 0.0,
                  r.brightnessDeviation, r.ripple);
    Report(ok, line);
}

// The rectangle of an image from (0, 0), width x height pixels.
WavoraTextureGen::Image Crop(const WavoraTextureGen::Image& image, int width, int height)
{
    width = std::min(width, image.width);
    height = std::min(height, image.height);
    WavoraTextureGen::Image part(width, height, image.channels);
    for (int row = 0; row < height; row++)
        std::copy_n(image.Pixel(0, row), static_cast<std::size_t>(width) * image.channels, part.Pixel(0, row));
    return part;
}

// A sky region of a frame drawn in a viewport: the sky seen along the view rays of the viewport's
// aspect must match clearly better than along those of another aspect.
void CheckSkyAspect(const WavoraTextureGen::Image& view, const Region& region, double aspect, double other)
{
    const double own = SkyRegionCheck::MeasureRegion(view, kTanHalfFovy, region.x0, region.x1, region.y0, region.y1,
                                                     aspect).skyDifference;
    const double wrong = SkyRegionCheck::MeasureRegion(view, kTanHalfFovy, region.x0, region.x1, region.y0,
                                                       region.y1, other).skyDifference;
    char line[200];
    std::snprintf(line, sizeof(line),
                  "sky region x %.2f..%.2f y %.2f..%.2f: %.4f from the sky along rays of the viewport's aspect "
                  "%.3f, %.4f along those of %.3f",
                  region.x0, region.x1, region.y0, region.y1, own, aspect, wrong, other);
    Report(own * 3.0 < wrong, line);
}

// Mean absolute difference (0..1) of two frames of one size over a rectangle in normalised device
// coordinates (1 when the sizes differ).
double RegionDifference(const WavoraTextureGen::Image& a, const WavoraTextureGen::Image& b, const Region& region)
{
    if (a.width != b.width || a.height != b.height || a.pixels.empty() || a.pixels.size() != b.pixels.size())
        return 1.0;
    double sum = 0.0;
    std::size_t samples = 0;
    for (int row = 0; row < a.height; row++) {
        const double ndcY = 1.0 - 2.0 * (row + 0.5) / a.height;
        if (ndcY < region.y0 || ndcY > region.y1) continue;
        for (int column = 0; column < a.width; column++) {
            const double ndcX = 2.0 * (column + 0.5) / a.width - 1.0;
            if (ndcX < region.x0 || ndcX > region.x1) continue;
            const std::uint8_t* p = a.Pixel(column, row);
            const std::uint8_t* q = b.Pixel(column, row);
            for (int c = 0; c < 3; c++) sum += std::abs(p[c] - q[c]) / 255.0;
            samples += 3;
        }
    }
    return samples ? sum / samples : 1.0;
}

// Mean absolute difference of two frames of one size, 0..1 (1 when the sizes differ).
double FrameDifference(const WavoraTextureGen::Image& a, const WavoraTextureGen::Image& b)
{
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 1.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.pixels.size(); i++) sum += std::abs(a.pixels[i] - b.pixels[i]);
    return sum / (255.0 * a.pixels.size());
}

void SaveFrames(const Options& options, const Session& session)
{
    std::vector<WavoraTextureGen::OutputFile> files;
    const auto add = [&](const char* name, const WavoraTextureGen::Image& image) {
        if (!image.pixels.empty()) files.push_back({name, WavoraTextureGen::EncodePNG(image)});
    };
    add("last.png", session.last);
    add("before-loss.png", session.beforeLoss);
    add("after-reset.png", session.afterReset);
    add("first.png", session.first);
    add("second.png", session.second);
    std::string error;
    if (!files.empty() && !WavoraTextureGen::WriteFiles(options.out, files, error)) Report(false, "saving the frames: " + error);
}

// ---- The loss in the call trace ------------------------------------------------------------

void CheckLossTrace(const Session& session)
{
    const std::vector<WavoraStandIn::TraceEntry> trace = WavoraStandIn::CallTrace();
    std::size_t reset = trace.size();
    unsigned resets = 0, failedResets = 0, cooperativeTests = 0;
    for (std::size_t i = 0; i < trace.size(); i++) {
        if (trace[i].call == "IDirect3DDevice9::TestCooperativeLevel") cooperativeTests++;
        if (trace[i].call == "IDirect3DDevice9::Reset") {
            resets++;
            if (FAILED(trace[i].result)) failedResets++;
            if (reset == trace.size()) reset = i;
        }
    }
    Report(session.lostPresents == 2, "Present reported the lost device twice (" +
                                          std::to_string(session.lostPresents) + ")");
    Report(cooperativeTests == session.lostPresents,
           "TestCooperativeLevel asked only on the frames after a lost Present (" + std::to_string(cooperativeTests) +
               ")");
    Report(resets == 1 && failedResets == 0, "one successful Reset (" + std::to_string(resets) + " calls, " +
                                                 std::to_string(failedResets) + " failed)");
    // The effects let go before the reset and come back after it; the library's too.
    unsigned lostBefore = 0, resetAfter = 0;
    for (std::size_t i = 0; i < trace.size(); i++) {
        if (i < reset && trace[i].call == "ID3DXEffect::OnLostDevice") lostBefore++;
        if (i > reset && i < trace.size() && trace[i].call == "ID3DXEffect::OnResetDevice") resetAfter++;
    }
    Report(lostBefore > 0 && lostBefore == resetAfter,
           "effects told of the loss before Reset (" + std::to_string(lostBefore) + ") and of the reset after (" +
               std::to_string(resetAfter) + ")");
    Report(session.countsAtReset.dropped > session.countsAtLoss.dropped, "draws dropped while the device was lost");
    Report(session.countsAtEnd.executed > session.countsAtReset.executed &&
               session.countsAtReset.executed > session.countsAtLoss.executed,
           "draws ran again after the reset");
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s --out=<folder> [--frames=N] [--lose-at=K] [--frame-ms=M] "
                             "[--region=<sky|sea|water>,x0,x1,y0,y1]... [--expect-box=<text>]... [--no-frames]\n",
                     argv[0]);
        return 2;
    }

    WavoraStandIn::SetCallTraceCapacity(std::size_t(1) << 22);
    Win32::SetClock(1000);
    Win32::SetClockStepPerFrame(options.frameMs);
    // Input the program does not take: it must run on unchanged.
    Win32::ScriptKey(VK_LEFT, Win32::KEY_NONE, 2);
    Win32::ScriptCharacter(L'?', Win32::KEY_ALT, 3);
    Win32::ScriptKey(VK_ESCAPE, Win32::KEY_NONE, 4);
    Win32::ScriptMessage(WM_COMMAND, 104, 0, 5);
    Win32::ScriptClose(options.frames);

    if (options.softwareAdapter) WavoraStandIn::D3D9Adapter().devCaps &= ~static_cast<DWORD>(D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    for (const std::string& call : options.failCalls) WavoraStandIn::FailEveryCall(call);

    Session session;
    session.loseAt = options.loseAt;
    session.clockJump = options.clockJump;
    session.viewportWidth = options.viewportWidth;
    session.viewportHeight = options.viewportHeight;
    WavoraStandIn::SetD3D9PresentHook(OnPresent, &session);
    std::string commandLine;
    const int exitCode = WinMain(GetModuleHandleW(nullptr), nullptr, &commandLine[0], SW_SHOWDEFAULT);
    WavoraStandIn::SetD3D9PresentHook(nullptr, nullptr);

    Report(exitCode == 0, "WinMain returned " + std::to_string(exitCode));
    // The resource script was read, and the icons the window class looks up by name are there.
    const std::vector<std::string> resourceErrors = Win32::ResourceErrors();
    Report(resourceErrors.empty(), resourceErrors.empty() ? "resource script read" : resourceErrors.front());
    Report(LoadIconW(GetModuleHandleW(nullptr), L"Dx9OceanDemo.ico") && LoadIconW(GetModuleHandleW(nullptr), L"small.ico"),
           "the icons \"Dx9OceanDemo.ico\" and \"small.ico\" load");
    const std::string leaks = WavoraStandIn::LeakReport();
    Report(leaks.empty(), leaks.empty() ? "no stand-in object left alive" : leaks);

    std::vector<std::string> boxes;
    for (const Win32::MessageBoxRecord& box : Win32::MessageBoxes()) boxes.push_back(Win32::Narrow(box.text));
    // Without an OpenGL 4.5 context the stand-in has no device to give: skipped here, failed in CI.
    const char* ci = std::getenv("CI");
    if (boxes.size() == 1 && boxes[0].compare(0, 20, "CreateDevice failed!") == 0 &&
        options.expectedBoxes.empty() && !(ci && std::string(ci) == "true")) {
        std::printf("skipped: no Direct3D 9 device (no OpenGL 4.5 context)\n");
        return 77;
    }
    std::string shown;
    for (const std::string& box : boxes) shown += " \"" + box + "\"";
    Report(boxes == options.expectedBoxes, "message boxes shown:" + (shown.empty() ? std::string(" none") : shown));

    if (options.noFrames) {
        Report(session.presented == 0 && session.lostPresents == 0, "no frame presented");
    } else {
        SaveFrames(options, session);
        Report(session.presented + session.lostPresents + 1 >= options.frames,
               std::to_string(session.presented) + " frames presented");
        const DWORD processing = session.behaviorFlags & (D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                                          D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING);
        const DWORD expected = options.softwareAdapter ? D3DCREATE_SOFTWARE_VERTEXPROCESSING
                                                       : D3DCREATE_HARDWARE_VERTEXPROCESSING;
        Report(processing == expected, std::string(options.softwareAdapter ? "software" : "hardware") +
                                           " vertex processing, as the adapter's capabilities offer");
        CheckLossTrace(session);
        Report(session.reset, "a frame presented after the reset");
        if (options.viewportWidth) {
            Report(session.projectionMismatches == 0,
                   session.projectionMismatches ? "the projection's aspect follows the viewport: " + session.firstMismatch
                                                : std::string("the projection's aspect follows the viewport"));
            Report(session.framesInViewport > 0 && session.lastViewport.Width == options.viewportWidth &&
                       session.lastViewport.Height == options.viewportHeight,
                   std::to_string(session.framesInViewport) + " frames drawn in the " +
                       std::to_string(options.viewportWidth) + " x " + std::to_string(options.viewportHeight) +
                       " viewport, the last among them");
            const WavoraTextureGen::Image view = Crop(session.last, static_cast<int>(options.viewportWidth),
                                                      static_cast<int>(options.viewportHeight));
            const double aspect = static_cast<double>(options.viewportWidth) / options.viewportHeight;
            for (const Region& region : options.regions) {
                CheckRegion(view, region);
                if (region.kind != "sky") continue;
                for (double other : {800.0 / 600.0, 1.0 / aspect})
                    if (std::fabs(other - aspect) > 1e-6) CheckSkyAspect(view, region, aspect, other);
            }
        } else {
            for (const Region& region : options.regions) CheckRegion(session.last, region);
        }
        if (options.clockJump) {
            // The camera does not move: only the water may change between the two frames.
            for (const Region& region : options.regions) {
                const double difference = RegionDifference(session.first, session.second, region);
                char line[200];
                std::snprintf(line, sizeof(line), "%s region x %.2f..%.2f y %.2f..%.2f, %u ms later: difference %.4f",
                              region.kind.c_str(), region.x0, region.x1, region.y0, region.y1, options.clockJump,
                              difference);
                Report(region.kind == "sky" ? difference < 0.002 : difference > 0.01, line);
            }
        }
        // Three frames of 20 ms apart the waves have hardly moved (about 0.004 here); a sea that
        // lost its textures or its sky in the reset differs far more. (With --viewport the reset
        // gives the whole back buffer back for one frame, which then shows a wider view.)
        if (!options.viewportWidth) {
            const double difference = FrameDifference(session.beforeLoss, session.afterReset);
            char line[128];
            std::snprintf(line, sizeof(line), "the frame after the reset is like the one before (difference %.4f)",
                          difference);
            Report(difference < 0.01, line);
        }
    }
    std::printf("%s\n", failures ? "sample run FAILED" : "sample run passed");
    return failures ? 1 : 0;
}
