// Driving the headless Win32 stand-in: scripted input, the clock, and what a test can observe.
//
// Windows exist only in memory. GetMessage takes, in this order: posted messages; WM_QUIT once
// PostQuitMessage was called; the next due step of the script; a WM_PAINT for a window whose
// client area was invalidated (InvalidateRect, or a new window shown). Every WM_PAINT taken and
// every PeekMessage that finds nothing counts one frame. A script step can wait for a frame
// number, so a test writes "Alt+? at frame 3, then IDOK in the dialog, then close at frame 10".
//
// When the script is used up and nothing else is pending, GetMessage logs it and closes the
// program: first WM_CLOSE to the open dialog (or, without one, to each top-level window), then,
// if the program still runs, WM_QUIT with exit code 0. PeekMessage never blocks and returns
// FALSE instead.
//
// Targets are resolved when a step runs: the main window is the first top-level window created
// (not a dialog) that still exists; the dialog is the innermost open DialogBox.
//
// Nothing here reads environment variables. The stand-in main (libraries wavora_standin_win32_
// wmain / _main) takes "--standin-frames=N" (close after N frames) and "--standin-frame-ms=M"
// (manual clock stepping M ms per frame) from the command line and passes the rest to the program.
#ifndef WAVORA_STANDIN_WIN32_SCRIPT_H
#define WAVORA_STANDIN_WIN32_SCRIPT_H

#include <windows.h>

#include <string>
#include <vector>

namespace WavoraStandIn {
namespace Win32 {

// Modifier keys held with a scripted key.
enum KeyModifier : unsigned { KEY_NONE = 0, KEY_ALT = 1, KEY_CONTROL = 2, KEY_SHIFT = 4 };

// Forgets every window, class, menu, accelerator table, queued message, script step, message box
// and debug line, and puts the clock back to real time. Installed resources stay.
void ResetWin32();

// Script steps, run in the order given; each waits until at least `atFrame` frames were counted.
// A key: WM_KEYDOWN/WM_KEYUP (WM_SYSKEYDOWN/WM_SYSKEYUP with KEY_ALT) to the focused window (the
// open dialog, else the main window).
void ScriptKey(UINT virtualKey, unsigned modifiers = KEY_NONE, unsigned atFrame = 0);
// A key that types a character: as ScriptKey, and TranslateMessage then posts WM_CHAR (WM_SYSCHAR
// with KEY_ALT) with the character. Alt+"?" is ScriptCharacter(L'?', KEY_ALT).
void ScriptCharacter(wchar_t character, unsigned modifiers = KEY_NONE, unsigned atFrame = 0);
// Choosing a menu item of the main window: WM_COMMAND with the item's id. An id that the window's
// menu does not hold is logged as an error and the step is dropped.
void ScriptMenuCommand(UINT id, unsigned atFrame = 0);
// WM_COMMAND with the id (IDOK, IDCANCEL, ...) to the open dialog, as its button would send.
void ScriptDialogCommand(int id, unsigned atFrame = 0);
// WM_CLOSE to the main window.
void ScriptClose(unsigned atFrame = 0);
// Any message to the main window.
void ScriptMessage(UINT message, WPARAM wParam, LPARAM lParam, unsigned atFrame = 0);
// WM_CLOSE to the main window once `frames` frames were counted (0: no limit).
void CloseAfterFrames(unsigned frames);
unsigned FramesCounted();
std::size_t ScriptStepsLeft();

// The clock of timeGetTime, GetTickCount and Sleep.
void UseRealClock();
void SetClock(DWORD milliseconds);            // manual clock at this value
void AdvanceClock(DWORD milliseconds);        // manual clock moves on (switches to manual)
void SetClockStepPerFrame(DWORD milliseconds); // manual clock moves this much per frame

// Observations.
struct MessageBoxRecord {
    std::wstring text;
    std::wstring caption;
    UINT type;
    int answer;
};
std::vector<MessageBoxRecord> MessageBoxes();
// The answer of the next message boxes (0: the default button of each box's type).
void SetMessageBoxAnswer(int answer);
// OutputDebugString texts, one entry per call.
std::vector<std::string> DebugOutput();
// Every message delivered to a window procedure or dialog procedure, in order.
struct DeliveredMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<DeliveredMessage> DeliveredMessages();
void ClearDeliveredMessages();
HWND MainWindow();
HWND OpenDialog();
// The dialog template id of an open dialog window (-1 when not a dialog).
int DialogTemplateId(HWND dialog);
// Resizes a window's client area and sends WM_SIZE.
BOOL ResizeClient(HWND window, int width, int height);
// The client size a CW_USEDEFAULT window gets (800 x 600 unless changed).
void SetDefaultWindowSize(int width, int height);

// UTF-8 <-> wide conversions used by the A functions and the logs.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

} // namespace Win32
} // namespace WavoraStandIn

#endif
