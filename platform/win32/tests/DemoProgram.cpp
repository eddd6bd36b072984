// The test program of DemoProgram.h.
#include "DemoProgram.h"

#include <mmsystem.h>

#include <string>

ProgramRecord g_program;

namespace {

HINSTANCE g_instance = nullptr;

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        ++g_program.initDialogs;
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case 104:
            g_program.dialogResults.push_back(
                DialogBoxParamW(g_instance, MAKEINTRESOURCEW(103), window, AboutDialogProc, 0));
            return 0;
        case 105:
            DestroyWindow(window);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
        }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        ++g_program.paints;
        g_program.frameTimes.push_back(timeGetTime());
        EndPaint(window, &paint);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    }
    case WM_DESTROY: {
        g_program.destroyed = true;
        const std::string line = "demo closed after " + std::to_string(g_program.paints) + " frames\n";
        OutputDebugStringA(line.c_str());
        PostQuitMessage(0);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand)
{
    g_instance = instance;
    WCHAR title[100];
    WCHAR className[100];
    LoadStringW(instance, 103, title, sizeof(title) / sizeof(title[0]));
    LoadStringW(instance, 109, className, sizeof(className) / sizeof(className[0]));
    g_program.title = title;
    g_program.className = className;

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(WNDCLASSEXW);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(107));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = MAKEINTRESOURCEW(109);
    windowClass.lpszClassName = className;
    windowClass.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(108));
    if (!RegisterClassExW(&windowClass)) return 0;

    HWND window = CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                  CW_USEDEFAULT, 0, nullptr, nullptr, instance, nullptr);
    if (!window) return 0;
    ShowWindow(window, showCommand);
    UpdateWindow(window);

    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(109));
    MSG message = {};
    if (g_program.usePeekLoop) {
        while (message.message != WM_QUIT) {
            if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (!TranslateAcceleratorW(message.hwnd, accelerators, &message)) {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                }
            }
        }
        return static_cast<int>(message.wParam);
    }
    while (GetMessageW(&message, nullptr, 0, 0)) {
        if (!TranslateAcceleratorW(message.hwnd, accelerators, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}

