// The plug-in's entry point (Windows only; a shared object on Linux needs none): it does nothing on
// any notification and reports success.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
