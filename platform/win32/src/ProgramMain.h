// The stand-in main's argument handling, shared by the wWinMain and WinMain entry libraries.
#ifndef WAVORA_STANDIN_PROGRAM_MAIN_H
#define WAVORA_STANDIN_PROGRAM_MAIN_H

#include <cstdlib>
#include <string>

#include "standin/Log.h"
#include "standin/Win32Script.h"

namespace WavoraStandIn {
namespace Win32 {

// Takes the stand-in's own options ("--standin-frames=N", "--standin-frame-ms=M") and returns the
// program's command line: the other arguments joined by spaces, as Windows hands it to WinMain.
inline std::string TakeStandInArguments(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::string frames = "--standin-frames=";
        const std::string frameMs = "--standin-frame-ms=";
        if (argument.compare(0, frames.size(), frames) == 0) {
            CloseAfterFrames(static_cast<unsigned>(std::strtoul(argument.c_str() + frames.size(), nullptr, 10)));
        } else if (argument.compare(0, frameMs.size(), frameMs) == 0) {
            SetClockStepPerFrame(static_cast<DWORD>(std::strtoul(argument.c_str() + frameMs.size(), nullptr, 10)));
        } else {
            if (!commandLine.empty()) commandLine += ' ';
            commandLine += argument;
        }
    }
    return commandLine;
}

} // namespace Win32
} // namespace WavoraStandIn

#endif
