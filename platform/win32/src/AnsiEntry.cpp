// main for a program whose entry point is WinMain.
#include <windows.h>

#include "ProgramMain.h"

int main(int argc, char** argv)
{
    std::string commandLine = WavoraStandIn::Win32::TakeStandInArguments(argc, argv);
    return WinMain(GetModuleHandleW(nullptr), nullptr, &commandLine[0], SW_SHOWDEFAULT);
}
