// main of a Direct3D 11 sample program on Linux, where the program runs on the project's Win32 and
// Direct3D 11 stand-ins: headless, with no window on screen. It installs the Direct3D 11 renderer
// family (which on Windows is part of the library), runs the program's wWinMain and can save the
// last frame the program presented as a PNG file.
//
//   Dx11OceanDemo [--standin-frames=N] [--standin-frame-ms=M] [--save-frame=FILE.png] [args...]
//
//   --standin-frames=N    close the window after N frames (without it the program runs until it
//                         is ended; headless, nothing can end it but this budget)
//   --standin-frame-ms=M  a manual clock that moves M milliseconds per frame (the real clock
//                         otherwise)
//   --save-frame=FILE     after the program ended, write its last presented frame to FILE
// Other arguments are passed on as the program's command line. The exit code is the program's,
// or 1 when the frame was asked for and cannot be saved.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "DirectX11RendererFamily.h"
#include "TextureGen.h"
#include "standin/D3D11StandIn.h"
#include "standin/Win32Script.h"

namespace {

bool TakeOption(const std::string& argument, const char* name, std::string& value)
{
    const std::string prefix = std::string(name) + "=";
    if (argument.compare(0, prefix.size(), prefix) != 0) return false;
    value = argument.substr(prefix.size());
    return true;
}

bool SaveLastFrame(const std::string& path)
{
    std::vector<std::uint8_t> rgba;
    UINT width = 0, height = 0;
    if (!WavoraStandIn::ReadLastPresentedFrame(rgba, width, height)) {
        std::fprintf(stderr, "No frame was presented; nothing saved to %s\n", path.c_str());
        return false;
    }
    WavoraTextureGen::Image image(static_cast<int>(width), static_cast<int>(height), 3);
    for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; ++i)
        for (int c = 0; c < 3; ++c) image.pixels[i * 3 + c] = rgba[i * 4 + c];
    const WavoraTextureGen::Bytes bytes = WavoraTextureGen::EncodePNG(image);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "Cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("Saved the last frame (%u x %u) to %s\n", width, height, path.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Wavora::RegisterRendererFamily(Wavora::RENDERER_FAMILY_DIRECT3D11, Wavora::GetDirectX11RendererFamily());

    std::string saveFrame;
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        std::string value;
        if (TakeOption(argument, "--standin-frames", value)) {
            WavoraStandIn::Win32::CloseAfterFrames(static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10)));
        } else if (TakeOption(argument, "--standin-frame-ms", value)) {
            WavoraStandIn::Win32::SetClockStepPerFrame(static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10)));
        } else if (TakeOption(argument, "--save-frame", value)) {
            saveFrame = value;
        } else {
            if (!commandLine.empty()) commandLine += ' ';
            commandLine += argument;
        }
    }

    std::wstring wideCommandLine = WavoraStandIn::Win32::Widen(commandLine);
    const int result = wWinMain(GetModuleHandleW(nullptr), nullptr, &wideCommandLine[0], SW_SHOWDEFAULT);
    if (!saveFrame.empty() && !SaveLastFrame(saveFrame)) return result ? result : 1;
    return result;
}
