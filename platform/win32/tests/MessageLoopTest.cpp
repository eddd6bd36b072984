// A program written as the Direct3D samples are (wWinMain, a window class with the menu of the
// fixture script, an accelerator loop, an About box, a frame per WM_PAINT), run headless with
// scripted input: keys, menu commands, dialog buttons and a close after N frames.
#include <gtest/gtest.h>

#include <windows.h>

#include <mmsystem.h>

#include "standin/Log.h"
#include "DemoProgram.h"
#include "standin/Win32Script.h"

using namespace WavoraStandIn::Win32;

namespace {

class MessageLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetWin32();
        g_program = ProgramRecord();
        WavoraStandIn::SetLogToStderr(false);
    }
    void TearDown() override
    {
        WavoraStandIn::SetLogToStderr(true);
        ResetWin32();
    }
    static int Run()
    {
        std::wstring commandLine;
        return wWinMain(GetModuleHandleW(nullptr), nullptr, &commandLine[0], SW_SHOWDEFAULT);
    }
    static std::vector<UINT> MessagesTo(HWND window)
    {
        std::vector<UINT> messages;
        for (const DeliveredMessage& m : DeliveredMessages()) {
            if (m.window == window) messages.push_back(m.message);
        }
        return messages;
    }
};

} // namespace

TEST_F(MessageLoopTest, AcceleratorsOpenTheAboutBoxAndTheMenuEndsTheProgram)
{
    WavoraStandIn::ScopedLogCapture log;
    SetClock(5000);
    SetClockStepPerFrame(16);
    ScriptCharacter(L'?', KEY_ALT, 2);   // About box at frame 2 ...
    ScriptDialogCommand(IDOK);           // ... closed by OK
    ScriptCharacter(L'/', KEY_ALT, 4);   // again at frame 4 ...
    ScriptKey(VK_ESCAPE);                // ... closed by Escape (IDCANCEL)
    ScriptMenuCommand(105, 6);           // File > Exit at frame 6

    EXPECT_EQ(Run(), 0);

    EXPECT_EQ(g_program.title, L"Demo");
    EXPECT_EQ(g_program.className, L"DEMO");
    EXPECT_EQ(g_program.initDialogs, 2);
    EXPECT_EQ(g_program.dialogResults, (std::vector<INT_PTR>{IDOK, IDCANCEL}));
    EXPECT_TRUE(g_program.destroyed);
    EXPECT_EQ(ScriptStepsLeft(), 0u);
    EXPECT_GE(FramesCounted(), 6u);
    // The clock steps 16 ms per frame from 5000: the program sees it through timeGetTime.
    ASSERT_GE(g_program.frameTimes.size(), 3u);
    EXPECT_EQ(g_program.frameTimes[0], 5016u);
    EXPECT_EQ(g_program.frameTimes[1] - g_program.frameTimes[0], 16u);
    EXPECT_FALSE(log.Contains("error")) << log.Text();
    EXPECT_EQ(MainWindow(), nullptr);  // destroyed
}

TEST_F(MessageLoopTest, TheAboutBoxRunsANestedLoopWhileTheWindowKeepsPainting)
{
    SetClock(0);
    ScriptCharacter(L'?', KEY_ALT, 1);
    ScriptDialogCommand(IDOK, 5);  // the dialog stays open from frame 1 to frame 5
    ScriptClose(7);

    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(g_program.dialogResults, (std::vector<INT_PTR>{IDOK}));
    EXPECT_GE(g_program.paints, 7);

    // The dialog got WM_INITDIALOG, then the command, then WM_DESTROY; frames went on meanwhile.
    HWND dialog = nullptr;
    for (const DeliveredMessage& m : DeliveredMessages()) {
        if (m.message == WM_INITDIALOG) dialog = m.window;
    }
    ASSERT_NE(dialog, nullptr);
    const std::vector<UINT> toDialog = MessagesTo(dialog);
    ASSERT_GE(toDialog.size(), 3u);
    EXPECT_EQ(toDialog.front(), static_cast<UINT>(WM_INITDIALOG));
    EXPECT_EQ(toDialog[toDialog.size() - 2], static_cast<UINT>(WM_DESTROY));
    EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(MessageLoopTest, CloseAfterFramesEndsAContinuouslyPaintingProgram)
{
    CloseAfterFrames(5);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(FramesCounted(), 5u);
    EXPECT_EQ(g_program.paints, 5);  // UpdateWindow's paint and four from the queue
    EXPECT_TRUE(g_program.destroyed);
}

TEST_F(MessageLoopTest, APeekMessageLoopCountsIdleFrames)
{
    g_program.usePeekLoop = true;
    ScriptCharacter(L'?', KEY_ALT, 3);
    ScriptKey(VK_RETURN);  // the default button (OK)
    CloseAfterFrames(12);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(g_program.dialogResults, (std::vector<INT_PTR>{IDOK}));
    EXPECT_TRUE(g_program.destroyed);
    EXPECT_GE(FramesCounted(), 12u);
}

TEST_F(MessageLoopTest, BadScriptStepsAreLoggedAndSkipped)
{
    WavoraStandIn::ScopedLogCapture log;
    ScriptMenuCommand(999, 1);       // not in the menu
    ScriptDialogCommand(IDOK, 2);    // no dialog open
    ScriptClose(3);
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(log.Contains("menu command 999 is not an item of the main window's menu")) << log.Text();
    EXPECT_TRUE(log.Contains("dialog command 1 but no dialog is open")) << log.Text();
    EXPECT_TRUE(g_program.dialogResults.empty());
}

TEST_F(MessageLoopTest, AnUnscriptedProgramIsClosedWhenNothingIsLeft)
{
    // A window that is never repainted: the queue runs dry and the stand-in closes the program.
    WavoraStandIn::ScopedLogCapture log;
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_DESTROY) {
            PostQuitMessage(7);
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    windowClass.lpszClassName = L"QUIET";
    ASSERT_NE(RegisterClassExW(&windowClass), 0);
    HWND window = CreateWindowExW(0, L"quiet", L"Quiet", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    MSG message;
    int loops = 0;
    while (GetMessageW(&message, nullptr, 0, 0) && loops++ < 100) DispatchMessageW(&message);
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(log.Contains("script used up")) << log.Text();
}
