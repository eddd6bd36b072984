// A program written as the Direct3D samples are: wWinMain loads its title and class name from
// string resources, registers a class with the menu of its script, runs an accelerator message
// loop (GetMessage, or PeekMessage when asked), opens the About box from command 104, ends with
// command 105, and draws a frame for every WM_PAINT. Built with the stand-in on Linux (the
// MessageLoop tests) and, with its script, against the real Windows headers by the Windows
// cross-build.
#ifndef WAVORA_STANDIN_DEMO_PROGRAM_H
#define WAVORA_STANDIN_DEMO_PROGRAM_H

#include <windows.h>

#include <string>
#include <vector>

// What the program did, for the tests.
struct ProgramRecord {
    std::wstring title;
    std::wstring className;
    std::vector<INT_PTR> dialogResults;
    std::vector<DWORD> frameTimes;
    int paints = 0;
    int initDialogs = 0;
    bool destroyed = false;
    bool usePeekLoop = false;
};
extern ProgramRecord g_program;

#endif
