// Stand-in for the multimedia timer of <mmsystem.h>: timeGetTime, the sample programs' clock.
// The clock is the stand-in's clock: real milliseconds by default, or a clock that a test sets,
// advances, or steps by a fixed amount per frame (<standin/Win32Script.h>).
#ifndef WAVORA_STANDIN_MMSYSTEM_H
#define WAVORA_STANDIN_MMSYSTEM_H

#include <windows.h>

typedef UINT MMRESULT;
#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97

DWORD WINAPI timeGetTime();
MMRESULT WINAPI timeBeginPeriod(UINT period);
MMRESULT WINAPI timeEndPeriod(UINT period);

#endif
