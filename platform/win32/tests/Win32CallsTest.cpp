// Single Win32 calls: handles of destroyed windows and other bad input, resources, message
// boxes, debugger output, the clock, client rectangles and window text, and the stand-in main's
// arguments.
#include <cstring>

#include <gtest/gtest.h>

#include <windows.h>

#include <mmsystem.h>

#include "../src/ProgramMain.h"
#include "standin/FaultInjection.h"
#include "standin/Log.h"
#include "standin/Win32Script.h"

using namespace WavoraStandIn::Win32;

namespace {

int g_procCalls = 0;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ++g_procCalls;
    return DefWindowProcW(window, message, wParam, lParam);
}

class Win32Calls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetWin32();
        g_procCalls = 0;
        WavoraStandIn::SetLogToStderr(false);
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = CountingProc;
        windowClass.lpszClassName = L"TESTCLASS";
        windowClass.lpszMenuName = MAKEINTRESOURCEW(109);
        ASSERT_NE(RegisterClassExW(&windowClass), 0);
    }
    void TearDown() override
    {
        WavoraStandIn::SetLogToStderr(true);
        ResetWin32();
    }
    static HWND Create(int width = CW_USEDEFAULT, int height = 0)
    {
        return CreateWindowExW(0, L"TESTCLASS", L"Title", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, width,
                               height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
};

} // namespace

TEST_F(Win32Calls, CallsOnADestroyedWindowFailWithAClearError)
{
    HWND window = Create();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PostMessageW(window, WM_USER, 1, 2));  // queued before the window goes
    MSG stale = {};
    stale.hwnd = window;
    stale.message = WM_USER + 1;
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(IsWindow(window));

    WavoraStandIn::ScopedLogCapture log;
    const int callsBefore = g_procCalls;
    struct Case {
        const char* name;
        bool failed;
    };
    RECT rect;
    PAINTSTRUCT paint;
    const Case cases[] = {
        {"PostMessageW", !PostMessageW(window, WM_USER, 0, 0)},
        {"SendMessageW", SendMessageW(window, WM_USER, 0, 0) == 0},
        {"DispatchMessageW", DispatchMessageW(&stale) == 0},
        {"DestroyWindow", !DestroyWindow(window)},
        {"GetClientRect", !GetClientRect(window, &rect)},
        {"SetWindowTextW", !SetWindowTextW(window, L"x")},
        {"InvalidateRect", !InvalidateRect(window, nullptr, FALSE)},
        {"ShowWindow", !ShowWindow(window, SW_SHOW)},
        {"BeginPaint", BeginPaint(window, &paint) == nullptr},
        {"DefWindowProcW", DefWindowProcW(window, WM_CLOSE, 0, 0) == 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.failed);
        EXPECT_TRUE(log.Contains("error: " + std::string(c.name) + ": ")) << log.Text();
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_TRUE(log.Contains("was destroyed")) << log.Text();
    EXPECT_TRUE(log.Contains("DispatchMessageW: message 0x0401 for destroyed window")) << log.Text();
    EXPECT_EQ(g_procCalls, callsBefore);  // the procedure never saw any of them

    // The message posted before the destruction was dropped with the window.
    MSG message;
    EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_REMOVE));

    // A handle that was never a window.
    log.Clear();
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(0x1234)));
    EXPECT_FALSE(SetWindowTextW(reinterpret_cast<HWND>(0x1234), L"x"));
    EXPECT_TRUE(log.Contains("is not a window handle")) << log.Text();
}

TEST_F(Win32Calls, ClassesWindowsTextAndClientRectangles)
{
    WavoraStandIn::ScopedLogCapture log;
    WNDCLASSEXW duplicate = {};
    duplicate.cbSize = sizeof(duplicate);
    duplicate.lpfnWndProc = CountingProc;
    duplicate.lpszClassName = L"testclass";  // class names ignore case
    EXPECT_EQ(RegisterClassExW(&duplicate), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    duplicate.cbSize = 0;
    duplicate.lpszClassName = L"OTHER";
    EXPECT_EQ(RegisterClassExW(&duplicate), 0);
    EXPECT_EQ(CreateWindowExW(0, L"NOCLASS", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(log.Contains("window class \"NOCLASS\" is not registered")) << log.Text();

    HWND window = Create();
    ASSERT_NE(window, nullptr);
    RECT rect = {1, 1, 1, 1};
    ASSERT_TRUE(GetClientRect(window, &rect));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, 800);  // CW_USEDEFAULT
    EXPECT_EQ(rect.bottom, 600);
    HWND sized = Create(640, 480);
    ASSERT_TRUE(GetClientRect(sized, &rect));
    EXPECT_EQ(rect.right, 640);
    EXPECT_EQ(rect.bottom, 480);
    ClearDeliveredMessages();
    ASSERT_TRUE(ResizeClient(sized, 320, 240));
    ASSERT_TRUE(GetClientRect(sized, &rect));
    EXPECT_EQ(rect.right, 320);
    const std::vector<DeliveredMessage> delivered = DeliveredMessages();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].message, static_cast<UINT>(WM_SIZE));
    EXPECT_EQ(delivered[0].lParam, MAKELPARAM(320, 240));

    ASSERT_TRUE(SetWindowTextW(window, L"Frame 12 \u00e9"));
    WCHAR text[8];
    EXPECT_EQ(GetWindowTextW(window, text, 8), 7);  // truncated to the buffer
    EXPECT_EQ(std::wstring(text), L"Frame 1");
    ASSERT_TRUE(SetWindowTextA(window, "utf-8 \xc3\xa9"));
    WCHAR full[32];
    GetWindowTextW(window, full, 32);
    EXPECT_EQ(std::wstring(full), L"utf-8 \u00e9");

    // The class menu came from the program's resources.
    HMENU menu = GetMenu(window);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(menu), 2);
    EXPECT_EQ(GetMenuItemID(menu, 0), static_cast<UINT>(-1));  // a popup
    HMENU help = GetSubMenu(menu, 1);
    EXPECT_EQ(GetMenuItemID(help, 0), 104u);
    WCHAR item[32];
    EXPECT_EQ(GetMenuStringW(menu, 105, item, 32, MF_BYCOMMAND), 5);
    EXPECT_EQ(std::wstring(item), L"E&xit");
    ASSERT_TRUE(DestroyMenu(menu));
    EXPECT_EQ(GetMenu(window), nullptr);
    EXPECT_EQ(GetMenuItemCount(help), -1);  // destroyed with its parent
    EXPECT_TRUE(log.Contains("GetMenuItemCount")) << log.Text();
}

TEST_F(Win32Calls, WindowCreationFailsOnRequestOfATest)
{
    WavoraStandIn::ScopedFault fault(WavoraStandIn::FailNthCall("CreateWindowExW", 2));
    EXPECT_NE(Create(), nullptr);
    EXPECT_EQ(Create(), nullptr);
    EXPECT_NE(Create(), nullptr);
}

TEST_F(Win32Calls, StringIconAndCursorResources)
{
    WavoraStandIn::ScopedLogCapture log;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WCHAR buffer[100];
    EXPECT_EQ(LoadStringW(instance, 103, buffer, 100), 4);
    EXPECT_EQ(std::wstring(buffer), L"Demo");
    WCHAR small[3];
    EXPECT_EQ(LoadStringW(instance, 103, small, 3), 2);
    EXPECT_EQ(std::wstring(small), L"De");
    LPCWSTR direct = nullptr;
    EXPECT_EQ(LoadStringW(instance, 109, reinterpret_cast<LPWSTR>(&direct), 0), 4);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(std::wstring(direct, 4), L"DEMO");
    char narrow[16];
    EXPECT_EQ(LoadStringA(instance, 103, narrow, 16), 4);
    EXPECT_STREQ(narrow, "Demo");
    EXPECT_EQ(LoadStringW(instance, 4242, buffer, 100), 0);
    EXPECT_EQ(buffer[0], L'\0');
    // A missing id leaves an empty narrow string too; a negative size writes nothing.
    std::memset(narrow, 'x', sizeof narrow);
    EXPECT_EQ(LoadStringA(instance, 4242, narrow, 16), 0);
    EXPECT_STREQ(narrow, "");
    WCHAR guarded[2] = {L'g', L'g'};
    EXPECT_EQ(LoadStringW(instance, 103, guarded, -1), 0);
    EXPECT_EQ(guarded[0], L'g');
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(log.Contains("no string resource 4242")) << log.Text();

    EXPECT_NE(LoadIconW(instance, MAKEINTRESOURCEW(107)), nullptr);
    EXPECT_NE(LoadIconW(instance, MAKEINTRESOURCEW(108)), nullptr);
    EXPECT_EQ(LoadIconW(instance, MAKEINTRESOURCEW(128)), nullptr);  // the About box's absent icon
    EXPECT_EQ(LoadIconW(instance, L"Dx9OceanDemo.ico"), nullptr);    // a program without icons
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_NE(LoadIconW(nullptr, IDI_APPLICATION), nullptr);
    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
    EXPECT_EQ(LoadCursorW(instance, MAKEINTRESOURCEW(107)), nullptr);  // an icon is not a cursor

    EXPECT_EQ(LoadMenuW(instance, MAKEINTRESOURCEW(1)), nullptr);
    EXPECT_EQ(LoadAcceleratorsW(instance, MAKEINTRESOURCEW(1)), nullptr);
    EXPECT_TRUE(log.Contains("no accelerator table 1")) << log.Text();
    HWND window = Create();
    EXPECT_EQ(DialogBoxParamW(instance, MAKEINTRESOURCEW(777), window, nullptr, 0), -1);
    EXPECT_TRUE(log.Contains("no dialog resource 777")) << log.Text();
}

TEST_F(Win32Calls, AcceleratorTablesMatchKeysModifiersAndHandles)
{
    HWND window = Create();
    ACCEL entries[] = {{FVIRTKEY | FCONTROL, 'S', 201}, {FVIRTKEY, VK_F5, 202}, {FALT, '?', 203}};
    HACCEL table = CreateAcceleratorTableW(entries, 3);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 3);
    ACCEL copy[3] = {};
    EXPECT_EQ(CopyAcceleratorTableW(table, copy, -2), 0);  // a negative count copies nothing
    EXPECT_EQ(copy[0].cmd, 0);
    EXPECT_EQ(CopyAcceleratorTableW(table, copy, 2), 2);
    EXPECT_EQ(copy[1].cmd, 202);
    EXPECT_EQ(copy[2].cmd, 0);

    struct Case {
        const char* name;
        UINT virtualKey;
        wchar_t character;
        unsigned modifiers;
        UINT command;  // 0: no accelerator
    };
    const Case cases[] = {
        {"Ctrl+S", 'S', 0, KEY_CONTROL, 201},
        {"S alone", 'S', 0, KEY_NONE, 0},
        {"Ctrl+Shift+S", 'S', 0, KEY_CONTROL | KEY_SHIFT, 0},
        {"F5", VK_F5, 0, KEY_NONE, 202},
        {"Alt+?", 0, L'?', KEY_ALT, 203},
        {"? without Alt", 0, L'?', KEY_NONE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearDeliveredMessages();
        if (c.character) {
            ScriptCharacter(c.character, c.modifiers);
        } else {
            ScriptKey(c.virtualKey, c.modifiers);
        }
        MSG message;
        int guard = 0;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) && guard++ < 10) {
            if (!TranslateAcceleratorW(window, table, &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        UINT command = 0;
        for (const DeliveredMessage& m : DeliveredMessages()) {
            if (m.message == WM_COMMAND) {
                command = LOWORD(m.wParam);
                EXPECT_EQ(HIWORD(m.wParam), 1);  // from an accelerator
            }
        }
        EXPECT_EQ(command, c.command);
    }

    WavoraStandIn::ScopedLogCapture log;
    ASSERT_TRUE(DestroyAcceleratorTable(table));
    MSG key = {};
    key.hwnd = window;
    key.message = WM_KEYDOWN;
    key.wParam = VK_F5;
    EXPECT_EQ(TranslateAcceleratorW(window, table, &key), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ACCEL_HANDLE));
    EXPECT_TRUE(log.Contains("is not an accelerator table")) << log.Text();
}

TEST_F(Win32Calls, MessageBoxesReturnAtOnceAndGoToTheLog)
{
    WavoraStandIn::ScopedLogCapture log;
    EXPECT_EQ(MessageBoxW(nullptr, L"Failed to open skybox.dds", L"Error", MB_ICONERROR), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "CreateDevice failed!", nullptr, MB_OK), IDOK);
    EXPECT_EQ(MessageBoxW(nullptr, L"Retry?", L"Question", MB_YESNO), IDYES);
    SetMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, L"Retry?", L"Question", MB_YESNO), IDNO);

    const std::vector<MessageBoxRecord> boxes = MessageBoxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text, L"Failed to open skybox.dds");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(boxes[1].caption, L"Error");  // no caption: Windows shows "Error"
    EXPECT_TRUE(log.Contains("MessageBox \"Error\": Failed to open skybox.dds")) << log.Text();

    OutputDebugStringA("compiler says: line 3\n");
    OutputDebugStringW(L"wide text");
    EXPECT_EQ(DebugOutput(), (std::vector<std::string>{"compiler says: line 3\n", "wide text"}));
    EXPECT_TRUE(log.Contains("debug: compiler says: line 3")) << log.Text();
}

TEST_F(Win32Calls, TheClockIsDrivenByTheTest)
{
    SetClock(1000);
    EXPECT_EQ(timeGetTime(), 1000u);
    EXPECT_EQ(GetTickCount(), 1000u);
    AdvanceClock(250);
    EXPECT_EQ(timeGetTime(), 1250u);
    Sleep(50);  // a manual clock moves instead of waiting
    EXPECT_EQ(timeGetTime(), 1300u);
    SetClock(0xFFFFFFF0u);
    AdvanceClock(0x20);  // wraps as the 32-bit millisecond count does
    EXPECT_EQ(timeGetTime(), 0x10u);
    EXPECT_EQ(timeBeginPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
    EXPECT_EQ(timeEndPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));

    UseRealClock();
    const DWORD first = timeGetTime();
    const DWORD second = timeGetTime();
    EXPECT_LE(second - first, 1000u);
}

TEST_F(Win32Calls, TheStandInMainTakesItsOwnOptions)
{
    char program[] = "demo";
    char frames[] = "--standin-frames=9";
    char step[] = "--standin-frame-ms=20";
    char first[] = "novsync";
    char second[] = "-x";
    char* argv[] = {program, first, frames, step, second};
    EXPECT_EQ(TakeStandInArguments(5, argv), "novsync -x");
    const DWORD before = timeGetTime();
    HWND window = Create();
    ShowWindow(window, SW_SHOW);
    MSG message;
    ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_PAINT));
    EXPECT_EQ(timeGetTime() - before, 20u);  // one frame of 20 ms
}
