// main for a program whose entry point is wWinMain.
#include <windows.h>

#include "ProgramMain.h"

int main(int argc, char** argv)
{
    std::wstring commandLine = WavoraStandIn::Win32::Widen(WavoraStandIn::Win32::TakeStandInArguments(argc, argv));
    return wWinMain(GetModuleHandleW(nullptr), nullptr, &commandLine[0], SW_SHOWDEFAULT);
}
