// The headless Win32 stand-in: windows, the message queue, menus, accelerators, dialogs,
// resources, message boxes, debugger output and the clock.
#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "standin/CallTrace.h"
#include "standin/FaultInjection.h"
#include "standin/Log.h"
#include "standin/ResourceScript.h"
#include "standin/Win32Script.h"

using namespace WavoraStandIn;
using namespace WavoraStandIn::Win32;

namespace {

// ---------------------------------------------------------------------------------------------
// Handles: a kind tag in the low bits and a serial number above them; never reused.
enum HandleKind : std::uintptr_t {
    KIND_WINDOW = 1,
    KIND_MENU = 2,
    KIND_ACCEL = 3,
    KIND_ICON = 4,
    KIND_DC = 5,
    KIND_INSTANCE = 6
};

template <class H> H MakeHandle(HandleKind kind, std::uint64_t id)
{
    return reinterpret_cast<H>(static_cast<std::uintptr_t>(((id + 0x100) << 4) | kind));
}

template <class H> std::uint64_t HandleId(H handle, HandleKind kind)
{
    const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(handle);
    if ((value & 0xF) != kind || (value >> 4) < 0x100) return 0;
    return static_cast<std::uint64_t>((value >> 4) - 0x100);
}

const HINSTANCE kProgramInstance = MakeHandle<HINSTANCE>(KIND_INSTANCE, 1);

std::string Hex(std::uintptr_t value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

template <class H> std::string HandleText(H handle)
{
    return Hex(reinterpret_cast<std::uintptr_t>(handle));
}

std::wstring UpperWide(std::wstring text)
{
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// ---------------------------------------------------------------------------------------------
// State.
struct WindowClass {
    std::wstring name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HICON icon = nullptr;
    HICON smallIcon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    bool hasMenu = false;
    ResourceName menu;
};

struct Window {
    std::uint64_t id = 0;
    bool alive = true;
    bool dialog = false;
    bool enabled = true;
    bool visible = false;
    bool needsPaint = false;
    bool erase = false;
    std::wstring className;
    WNDPROC proc = nullptr;
    DLGPROC dialogProc = nullptr;
    int dialogTemplate = -1;
    int defaultButton = IDOK;
    bool dialogEnded = false;
    INT_PTR dialogResult = 0;
    std::wstring title;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;
    HMENU menu = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
};

struct MenuEntry {
    std::wstring text;
    UINT id = 0;
    UINT flags = 0;
    HMENU submenu = nullptr;
};
struct Menu {
    bool alive = true;
    std::vector<MenuEntry> entries;
};

struct Queued {
    MSG msg;
    unsigned modifiers;
};

enum class StepKind { Key, Character, MenuCommand, DialogCommand, Close, Message };
struct Step {
    StepKind kind;
    UINT code;
    WPARAM wParam;
    LPARAM lParam;
    unsigned modifiers;
    unsigned atFrame;
};

struct State {
    std::recursive_mutex mutex;
    std::map<std::wstring, WindowClass> classes;  // by upper-cased name
    std::map<std::uint64_t, std::unique_ptr<Window>> windows;
    std::map<std::uint64_t, Menu> menus;
    std::map<std::uint64_t, std::vector<ACCEL>> accelerators;
    std::map<std::uint64_t, bool> acceleratorAlive;
    std::uint64_t nextId = 1;
    std::deque<Queued> queue;
    bool quitPending = false;
    int quitCode = 0;
    std::deque<Step> script;
    unsigned frames = 0;
    unsigned closeAfter = 0;
    bool closePosted = false;
    int exhaustion = 0;
    std::vector<HWND> dialogStack;
    unsigned keyModifiers = 0;
    // Clock.
    bool manualClock = false;
    DWORD clock = 0;
    DWORD clockStep = 0;
    // Observations.
    std::vector<MessageBoxRecord> messageBoxes;
    int messageBoxAnswer = 0;
    std::vector<std::string> debugOutput;
    std::vector<DeliveredMessage> delivered;
    int defaultWidth = 800;
    int defaultHeight = 600;
    // Icons handed out: id -> (resource name, cursor)
    std::map<std::uint64_t, std::pair<ResourceName, bool>> icons;
};

State& S()
{
    static State* state = new State();
    return *state;
}

thread_local DWORD t_lastError = 0;

typedef std::lock_guard<std::recursive_mutex> Lock;

Window* FindWindowRecord(HWND handle)
{
    const std::uint64_t id = HandleId(handle, KIND_WINDOW);
    auto found = S().windows.find(id);
    return found == S().windows.end() ? nullptr : found->second.get();
}

// The live window behind a handle, or null with a log line naming the call.
Window* LiveWindow(HWND handle, const char* call)
{
    Window* window = FindWindowRecord(handle);
    if (!window) {
        Log(std::string("error: ") + call + ": " + HandleText(handle) + " is not a window handle");
        t_lastError = ERROR_INVALID_WINDOW_HANDLE;
        return nullptr;
    }
    if (!window->alive) {
        Log(std::string("error: ") + call + ": window " + HandleText(handle) + " (class \"" +
            Narrow(window->className) + "\") was destroyed");
        t_lastError = ERROR_INVALID_WINDOW_HANDLE;
        return nullptr;
    }
    return window;
}

Menu* LiveMenu(HMENU handle, const char* call)
{
    auto found = S().menus.find(HandleId(handle, KIND_MENU));
    if (found == S().menus.end() || !found->second.alive) {
        Log(std::string("error: ") + call + ": " + HandleText(handle) + " is not a menu handle" +
            (found != S().menus.end() ? " (the menu was destroyed)" : ""));
        t_lastError = ERROR_INVALID_MENU_HANDLE;
        return nullptr;
    }
    return &found->second;
}

std::vector<ACCEL>* LiveAccelerators(HACCEL handle, const char* call)
{
    const std::uint64_t id = HandleId(handle, KIND_ACCEL);
    auto alive = S().acceleratorAlive.find(id);
    if (alive == S().acceleratorAlive.end() || !alive->second) {
        Log(std::string("error: ") + call + ": " + HandleText(handle) + " is not an accelerator table");
        t_lastError = ERROR_INVALID_ACCEL_HANDLE;
        return nullptr;
    }
    return &S().accelerators[id];
}

HWND WindowHandle(const Window& window)
{
    return MakeHandle<HWND>(KIND_WINDOW, window.id);
}

HWND MainWindowLocked()
{
    for (const auto& entry : S().windows) {
        const Window& window = *entry.second;
        if (window.alive && !window.dialog && !window.parent) return WindowHandle(window);
    }
    return nullptr;
}

HWND OpenDialogLocked()
{
    return S().dialogStack.empty() ? nullptr : S().dialogStack.back();
}

HMENU BuildMenu(const std::vector<MenuItem>& items)
{
    State& s = S();
    const std::uint64_t id = s.nextId++;
    Menu menu;
    for (const MenuItem& item : items) {
        MenuEntry entry;
        entry.text = item.text;
        entry.id = item.id;
        entry.flags = item.flags;
        if (item.flags & MF_POPUP) entry.submenu = BuildMenu(item.items);
        menu.entries.push_back(entry);
    }
    s.menus[id] = menu;
    return MakeHandle<HMENU>(KIND_MENU, id);
}

// Searches a menu tree for a command; returns its flags through `flags`.
bool MenuHasCommand(HMENU handle, UINT command, UINT* flags)
{
    auto found = S().menus.find(HandleId(handle, KIND_MENU));
    if (found == S().menus.end() || !found->second.alive) return false;
    for (const MenuEntry& entry : found->second.entries) {
        if (entry.submenu) {
            if (MenuHasCommand(entry.submenu, command, flags)) return true;
        } else if (!(entry.flags & MF_SEPARATOR) && entry.id == command) {
            if (flags) *flags = entry.flags;
            return true;
        }
    }
    return false;
}

void DestroyMenuTree(HMENU handle)
{
    auto found = S().menus.find(HandleId(handle, KIND_MENU));
    if (found == S().menus.end() || !found->second.alive) return;
    found->second.alive = false;
    for (const MenuEntry& entry : found->second.entries) {
        if (entry.submenu) DestroyMenuTree(entry.submenu);
    }
}

DWORD ClockNow()
{
    State& s = S();
    if (s.manualClock) return s.clock;
    using namespace std::chrono;
    return static_cast<DWORD>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void CountFrame()
{
    State& s = S();
    ++s.frames;
    if (s.manualClock) s.clock += s.clockStep;
}

void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam, unsigned modifiers, bool front = false)
{
    Queued queued;
    queued.msg.hwnd = window;
    queued.msg.message = message;
    queued.msg.wParam = wParam;
    queued.msg.lParam = lParam;
    queued.msg.time = ClockNow();
    queued.msg.pt.x = 0;
    queued.msg.pt.y = 0;
    queued.modifiers = modifiers;
    if (front) {
        S().queue.push_front(queued);
    } else {
        S().queue.push_back(queued);
    }
}

UINT VirtualKeyOf(wchar_t character)
{
    if (character >= L'a' && character <= L'z') return static_cast<UINT>(character - L'a' + 'A');
    if ((character >= L'A' && character <= L'Z') || (character >= L'0' && character <= L'9'))
        return static_cast<UINT>(character);
    if (character == L' ') return VK_SPACE;
    if (character == L'/' || character == L'?') return VK_OEM_2;
    if (character == L'\r') return VK_RETURN;
    if (character == 27) return VK_ESCAPE;
    return 0;
}

// Runs one script step: turns it into posted messages (or logs why it cannot run).
void RunStep(const Step& step)
{
    State& s = S();
    const HWND main = MainWindowLocked();
    const HWND dialog = OpenDialogLocked();
    const HWND focus = dialog ? dialog : main;
    switch (step.kind) {
    case StepKind::Key:
    case StepKind::Character: {
        if (!focus) {
            Log("error: script: a key step found no window to receive it");
            return;
        }
        const bool alt = (step.modifiers & KEY_ALT) != 0;
        LPARAM lParam = 1 | (static_cast<LPARAM>(step.kind == StepKind::Character ? (step.wParam & 0xFF) : 0) << 16);
        if (alt) lParam |= static_cast<LPARAM>(1) << 29;
        Post(focus, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, step.code, lParam, step.modifiers);
        const LPARAM up = lParam | (static_cast<LPARAM>(1) << 30) | static_cast<LPARAM>(static_cast<std::uint32_t>(1u << 31));
        Post(focus, alt ? WM_SYSKEYUP : WM_KEYUP, step.code, up, step.modifiers);
        return;
    }
    case StepKind::MenuCommand: {
        Window* window = main ? FindWindowRecord(main) : nullptr;
        UINT flags = 0;
        if (!window) {
            Log("error: script: menu command " + std::to_string(step.code) + " with no main window");
        } else if (!window->enabled) {
            Log("error: script: menu command " + std::to_string(step.code) +
                " while the main window is disabled by a modal dialog");
        } else if (!window->menu || !MenuHasCommand(window->menu, step.code, &flags)) {
            Log("error: script: menu command " + std::to_string(step.code) +
                " is not an item of the main window's menu");
        } else if (flags & (MF_GRAYED | MF_DISABLED)) {
            Log("error: script: menu command " + std::to_string(step.code) + " is disabled");
        } else {
            Post(main, WM_COMMAND, MAKEWPARAM(step.code, 0), 0, 0);
        }
        return;
    }
    case StepKind::DialogCommand:
        if (!dialog) {
            Log("error: script: dialog command " + std::to_string(step.code) + " but no dialog is open");
        } else {
            Post(dialog, WM_COMMAND, MAKEWPARAM(step.code, 0), 0, 0);
        }
        return;
    case StepKind::Close:
        if (!main) {
            Log("error: script: close with no main window");
        } else {
            Post(main, WM_CLOSE, 0, 0, 0);
        }
        return;
    case StepKind::Message:
        if (!main) {
            Log("error: script: message " + Hex(step.code) + " with no main window");
        } else {
            Post(main, step.code, step.wParam, step.lParam, 0);
        }
        return;
    }
    (void)s;
}

bool Matches(const MSG& msg, HWND filter, UINT minimum, UINT maximum)
{
    if (filter && msg.hwnd != filter) return false;
    if (minimum == 0 && maximum == 0) return true;
    return msg.message >= minimum && msg.message <= maximum;
}

// The message retrieval of GetMessage (blocking) and PeekMessage.
bool TakeMessage(MSG* out, HWND filter, UINT minimum, UINT maximum, bool remove, bool blocking)
{
    State& s = S();
    Lock lock(s.mutex);
    for (;;) {
        for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
            if (!Matches(it->msg, filter, minimum, maximum)) continue;
            *out = it->msg;
            if (remove) {
                if (it->msg.message >= WM_KEYDOWN && it->msg.message <= WM_SYSCHAR) s.keyModifiers = it->modifiers;
                s.queue.erase(it);
            }
            return true;
        }
        if (s.quitPending) {
            *out = MSG();
            out->message = WM_QUIT;
            out->wParam = static_cast<WPARAM>(s.quitCode);
            out->time = ClockNow();
            if (remove) s.quitPending = false;
            return true;
        }
        if (s.closeAfter && s.frames >= s.closeAfter && !s.closePosted) {
            s.closePosted = true;
            const HWND main = MainWindowLocked();
            if (main) {
                Post(main, WM_CLOSE, 0, 0, 0);
                continue;
            }
        }
        if (!s.script.empty() && s.script.front().atFrame <= s.frames) {
            const Step step = s.script.front();
            s.script.pop_front();
            RunStep(step);
            continue;
        }
        for (const auto& entry : s.windows) {
            Window& window = *entry.second;
            if (!window.alive || !window.visible || !window.needsPaint) continue;
            const HWND handle = WindowHandle(window);
            MSG paint = MSG();
            paint.hwnd = handle;
            paint.message = WM_PAINT;
            paint.time = ClockNow();
            if (!Matches(paint, filter, minimum, maximum)) continue;
            if (remove) CountFrame();
            *out = paint;
            return true;
        }
        if (!blocking) {
            if (remove) CountFrame();
            return false;
        }
        if (!s.script.empty()) {
            // Nothing draws frames: time passes until the next step is due.
            s.frames = s.script.front().atFrame;
            continue;
        }
        if (s.exhaustion == 0) {
            s.exhaustion = 1;
            Log("script used up and no message pending: closing the program");
            const HWND dialog = OpenDialogLocked();
            if (dialog) {
                Post(dialog, WM_CLOSE, 0, 0, 0);
            } else {
                bool any = false;
                for (const auto& entry : s.windows) {
                    const Window& window = *entry.second;
                    if (window.alive && !window.parent) {
                        Post(WindowHandle(window), WM_CLOSE, 0, 0, 0);
                        any = true;
                    }
                }
                if (!any) s.quitPending = true;
            }
            continue;
        }
        Log("still running after WM_CLOSE with no input left: ending the message loop (WM_QUIT 0)");
        *out = MSG();
        out->message = WM_QUIT;
        s.exhaustion = 0;
        return true;
    }
}

// Delivers a message to a window's procedure (or a dialog's, with the default dialog handling).
LRESULT CallWindow(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc = nullptr;
    DLGPROC dialogProc = nullptr;
    {
        Lock lock(S().mutex);
        Window* window = FindWindowRecord(handle);
        if (!window) return 0;
        proc = window->proc;
        dialogProc = window->dialogProc;
        S().delivered.push_back({handle, message, wParam, lParam});
    }
    if (dialogProc) {
        const INT_PTR handled = dialogProc(handle, message, wParam, lParam);
        if (!handled && message == WM_CLOSE) {
            SendMessageW(handle, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        }
        return handled;
    }
    return proc ? proc(handle, message, wParam, lParam) : DefWindowProcW(handle, message, wParam, lParam);
}

std::wstring TextOrEmpty(LPCWSTR text)
{
    return text ? std::wstring(text) : std::wstring();
}

} // namespace

// =============================================================================================
// Process services.
HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName)
{
    if (!moduleName) return kProgramInstance;
    t_lastError = ERROR_FILE_NOT_FOUND;
    return nullptr;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName)
{
    return moduleName ? GetModuleHandleW(Widen(moduleName).c_str()) : kProgramInstance;
}

DWORD WINAPI GetLastError()
{
    return t_lastError;
}

void WINAPI SetLastError(DWORD error)
{
    t_lastError = error;
}

void WINAPI OutputDebugStringA(LPCSTR text)
{
    std::string line = text ? text : "";
    {
        Lock lock(S().mutex);
        S().debugOutput.push_back(line);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    Log("debug: " + line);
}

void WINAPI OutputDebugStringW(LPCWSTR text)
{
    OutputDebugStringA(Narrow(TextOrEmpty(text)).c_str());
}

void WINAPI Sleep(DWORD milliseconds)
{
    {
        Lock lock(S().mutex);
        if (S().manualClock) {
            S().clock += milliseconds;
            return;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD WINAPI GetTickCount()
{
    return timeGetTime();
}

DWORD WINAPI timeGetTime()
{
    Lock lock(S().mutex);
    return ClockNow();
}

MMRESULT WINAPI timeBeginPeriod(UINT period)
{
    return period ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

MMRESULT WINAPI timeEndPeriod(UINT period)
{
    return period ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

// =============================================================================================
// Classes and windows.
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* windowClass)
{
    if (!windowClass || windowClass->cbSize != sizeof(WNDCLASSEXW)) {
        Log("error: RegisterClassExW: null class or cbSize is not sizeof(WNDCLASSEXW)");
        t_lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    WNDCLASSW plain = {windowClass->style,     windowClass->lpfnWndProc, windowClass->cbClsExtra,
                       windowClass->cbWndExtra, windowClass->hInstance,  windowClass->hIcon,
                       windowClass->hCursor,   windowClass->hbrBackground, windowClass->lpszMenuName,
                       windowClass->lpszClassName};
    const ATOM atom = RegisterClassW(&plain);
    if (atom) {
        Lock lock(S().mutex);
        S().classes[UpperWide(windowClass->lpszClassName)].smallIcon = windowClass->hIconSm;
    }
    return atom;
}

ATOM WINAPI RegisterClassW(const WNDCLASSW* windowClass)
{
    EnterCall(nullptr, "RegisterClassW");
    if (!windowClass || !windowClass->lpszClassName || IS_INTRESOURCE(windowClass->lpszClassName) ||
        !windowClass->lpfnWndProc) {
        Log("error: RegisterClassW: a class needs a name (a string) and a window procedure");
        t_lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    Lock lock(S().mutex);
    const std::wstring key = UpperWide(windowClass->lpszClassName);
    if (S().classes.count(key)) {
        Log("error: RegisterClassW: class \"" + Narrow(windowClass->lpszClassName) + "\" already exists");
        t_lastError = ERROR_CLASS_ALREADY_EXISTS;
        return 0;
    }
    WindowClass record;
    record.name = windowClass->lpszClassName;
    record.style = windowClass->style;
    record.proc = windowClass->lpfnWndProc;
    record.icon = windowClass->hIcon;
    record.cursor = windowClass->hCursor;
    record.background = windowClass->hbrBackground;
    if (windowClass->lpszMenuName) {
        record.hasMenu = true;
        record.menu = ResourceName::FromArgument(windowClass->lpszMenuName);
    }
    S().classes[key] = record;
    return static_cast<ATOM>(0xC000 + S().classes.size());
}

BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE)
{
    Lock lock(S().mutex);
    if (!className || IS_INTRESOURCE(className) || !S().classes.erase(UpperWide(className))) {
        t_lastError = ERROR_CLASS_DOES_NOT_EXIST;
        return FALSE;
    }
    return TRUE;
}

HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param)
{
    const std::string name = className && !IS_INTRESOURCE(className) ? Narrow(className) : std::string("?");
    if (FAILED(EnterCall(nullptr, "CreateWindowExW", name))) {
        t_lastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    HWND handle = nullptr;
    Window* window = nullptr;
    {
        Lock lock(S().mutex);
        State& s = S();
        auto found = className && !IS_INTRESOURCE(className) ? s.classes.find(UpperWide(className)) : s.classes.end();
        if (found == s.classes.end()) {
            Log("error: CreateWindowExW: window class \"" + name + "\" is not registered");
            t_lastError = ERROR_CLASS_DOES_NOT_EXIST;
            return nullptr;
        }
        if (parent && !LiveWindow(parent, "CreateWindowExW (parent)")) return nullptr;
        auto record = std::make_unique<Window>();
        record->id = s.nextId++;
        record->className = found->second.name;
        record->proc = found->second.proc;
        record->title = TextOrEmpty(windowName);
        record->style = style;
        record->exStyle = exStyle;
        record->parent = parent;
        record->x = x == CW_USEDEFAULT ? 0 : x;
        record->y = y == CW_USEDEFAULT ? 0 : y;
        record->width = width == CW_USEDEFAULT ? s.defaultWidth : width;
        record->height = width == CW_USEDEFAULT ? s.defaultHeight : height;
        record->visible = (style & WS_VISIBLE) != 0;
        record->needsPaint = true;
        if (menu) {
            if (LiveMenu(menu, "CreateWindowExW (menu)")) record->menu = menu;
        } else if (found->second.hasMenu) {
            const MenuResource* resource = FindMenuResource(found->second.menu);
            if (resource) {
                record->menu = BuildMenu(resource->items);
            } else {
                Log("error: CreateWindowExW: the class menu " + found->second.menu.ToString() +
                    " is not a menu resource of the program; the window has no menu");
            }
        }
        window = record.get();
        handle = WindowHandle(*record);
        s.windows[record->id] = std::move(record);
    }
    CREATESTRUCTW create = {param, instance, window->menu, parent, window->height, window->width,
                            window->y, window->x, static_cast<LONG>(style), windowName, className, exStyle};
    if (!CallWindow(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        Log("error: CreateWindowExW: the window procedure refused WM_NCCREATE");
        DestroyWindow(handle);
        return nullptr;
    }
    if (CallWindow(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    CallWindow(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(window->width, window->height));
    return handle;
}

BOOL WINAPI DestroyWindow(HWND handle)
{
    std::vector<HWND> owned;
    {
        Lock lock(S().mutex);
        Window* window = LiveWindow(handle, "DestroyWindow");
        if (!window) return FALSE;
        for (const auto& entry : S().windows) {
            if (entry.second->alive && entry.second->parent == handle) owned.push_back(WindowHandle(*entry.second));
        }
    }
    for (HWND child : owned) DestroyWindow(child);
    CallWindow(handle, WM_DESTROY, 0, 0);
    CallWindow(handle, WM_NCDESTROY, 0, 0);
    Lock lock(S().mutex);
    Window* window = FindWindowRecord(handle);
    if (!window || !window->alive) return TRUE;  // destroyed again from its own WM_DESTROY
    window->alive = false;
    window->needsPaint = false;
    if (window->dialog) {
        window->dialogEnded = true;
    } else if (window->menu) {
        DestroyMenuTree(window->menu);
    }
    auto& queue = S().queue;
    for (auto it = queue.begin(); it != queue.end();) {
        it = it->msg.hwnd == handle ? queue.erase(it) : it + 1;
    }
    return TRUE;
}

BOOL WINAPI IsWindow(HWND handle)
{
    Lock lock(S().mutex);
    const Window* window = FindWindowRecord(handle);
    return window && window->alive;
}

BOOL WINAPI ShowWindow(HWND handle, int command)
{
    bool wasVisible = false;
    bool nowVisible = false;
    {
        Lock lock(S().mutex);
        Window* window = LiveWindow(handle, "ShowWindow");
        if (!window) return FALSE;
        wasVisible = window->visible;
        nowVisible = command != SW_HIDE;
        window->visible = nowVisible;
        if (nowVisible && !wasVisible) window->needsPaint = true;
    }
    if (nowVisible != wasVisible) CallWindow(handle, WM_SHOWWINDOW, nowVisible ? TRUE : FALSE, 0);
    return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND handle)
{
    Lock lock(S().mutex);
    const Window* window = FindWindowRecord(handle);
    return window && window->alive && window->visible;
}

BOOL WINAPI UpdateWindow(HWND handle)
{
    {
        Lock lock(S().mutex);
        Window* window = LiveWindow(handle, "UpdateWindow");
        if (!window) return FALSE;
        if (!window->visible || !window->needsPaint) return TRUE;
        CountFrame();
    }
    CallWindow(handle, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND handle, LPRECT rect)
{
    Lock lock(S().mutex);
    Window* window = LiveWindow(handle, "GetClientRect");
    if (!window || !rect) {
        if (window) t_lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    *rect = {0, 0, window->width, window->height};
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND handle, LPRECT rect)
{
    Lock lock(S().mutex);
    Window* window = LiveWindow(handle, "GetWindowRect");
    if (!window || !rect) return FALSE;
    *rect = {window->x, window->y, window->x + window->width, window->y + window->height};
    return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD, BOOL)
{
    // Windows here have no frame: the window rectangle is the client rectangle.
    return rect ? TRUE : FALSE;
}

BOOL WINAPI SetWindowTextW(HWND handle, LPCWSTR text)
{
    Lock lock(S().mutex);
    Window* window = LiveWindow(handle, "SetWindowTextW");
    if (!window) return FALSE;
    window->title = TextOrEmpty(text);
    TraceCall(nullptr, "SetWindowTextW", Narrow(window->title), S_OK);
    return TRUE;
}

BOOL WINAPI SetWindowTextA(HWND handle, LPCSTR text)
{
    return SetWindowTextW(handle, Widen(text ? text : "").c_str());
}

int WINAPI GetWindowTextW(HWND handle, LPWSTR text, int maxCount)
{
    Lock lock(S().mutex);
    Window* window = LiveWindow(handle, "GetWindowTextW");
    if (!window || !text || maxCount <= 0) return 0;
    const std::size_t count = std::min<std::size_t>(window->title.size(), static_cast<std::size_t>(maxCount - 1));
    window->title.copy(text, count);
    text[count] = L'\0';
    return static_cast<int>(count);
}

HWND WINAPI GetParent(HWND handle)
{
    Lock lock(S().mutex);
    Window* window = LiveWindow(handle, "GetParent");
    return window ? window->parent : nullptr;
}

BOOL WINAPI InvalidateRect(HWND handle, const RECT*, BOOL erase)
{
    Lock lock(S().mutex);
    if (!handle) {
        for (auto& entry : S().windows) {
            if (entry.second->alive) entry.second->needsPaint = true;
        }
        return TRUE;
    }
    Window* window = LiveWindow(handle, "InvalidateRect");
    if (!window) return FALSE;
    window->needsPaint = true;
    window->erase = window->erase || erase;
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND handle, const RECT*)
{
    Lock lock(S().mutex);
    Window* window = LiveWindow(handle, "ValidateRect");
    if (!window) return FALSE;
    window->needsPaint = false;
    return TRUE;
}

HDC WINAPI BeginPaint(HWND handle, LPPAINTSTRUCT paint)
{
    Lock lock(S().mutex);
    Window* window = LiveWindow(handle, "BeginPaint");
    if (!window || !paint) return nullptr;
    std::memset(paint, 0, sizeof(*paint));
    paint->hdc = MakeHandle<HDC>(KIND_DC, window->id);
    paint->fErase = window->erase;
    paint->rcPaint = {0, 0, window->width, window->height};
    window->needsPaint = false;
    window->erase = false;
    return paint->hdc;
}

BOOL WINAPI EndPaint(HWND handle, const PAINTSTRUCT* paint)
{
    Lock lock(S().mutex);
    return LiveWindow(handle, "EndPaint") && paint ? TRUE : FALSE;
}

LRESULT WINAPI DefWindowProcW(HWND handle, UINT message, WPARAM wParam, LPARAM)
{
    {
        Lock lock(S().mutex);
        Window* window = LiveWindow(handle, "DefWindowProcW");
        if (!window) return 0;
        if (message == WM_PAINT) {
            window->needsPaint = false;
            return 0;
        }
    }
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(handle);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(handle, WM_CLOSE, 0, 0);
        return 0;
    default:
        return 0;
    }
}

LRESULT WINAPI DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(handle, message, wParam, lParam);
}

// =============================================================================================
// Messages.
BOOL WINAPI GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax)
{
    if (!message) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return -1;
    }
    if (window) {
        Lock lock(S().mutex);
        if (!LiveWindow(window, "GetMessageW")) return -1;
    }
    TakeMessage(message, window, filterMin, filterMax, true, true);
    return message->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI GetMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax)
{
    return GetMessageW(message, window, filterMin, filterMax);
}

BOOL WINAPI PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT remove)
{
    if (!message) return FALSE;
    return TakeMessage(message, window, filterMin, filterMax, (remove & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

BOOL WINAPI PeekMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT remove)
{
    return PeekMessageW(message, window, filterMin, filterMax, remove);
}

BOOL WINAPI TranslateMessage(const MSG* message)
{
    if (!message || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN)) return FALSE;
    Lock lock(S().mutex);
    const unsigned modifiers = S().keyModifiers;
    wchar_t character = static_cast<wchar_t>((message->lParam >> 16) & 0xFF);
    if (!character) {
        const WPARAM key = message->wParam;
        if (key == VK_ESCAPE || key == VK_RETURN || key == VK_BACK || key == VK_TAB || key == VK_SPACE ||
            (key >= '0' && key <= '9')) {
            character = static_cast<wchar_t>(key);
        } else if (key >= 'A' && key <= 'Z' && !(modifiers & KEY_CONTROL)) {
            character = static_cast<wchar_t>((modifiers & KEY_SHIFT) ? key : key - 'A' + 'a');
        }
    }
    if (!character) return FALSE;
    Post(message->hwnd, message->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR,
         static_cast<WPARAM>(character), message->lParam, modifiers, true);
    return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG* message)
{
    if (!message || !message->hwnd) return 0;
    {
        Lock lock(S().mutex);
        Window* window = FindWindowRecord(message->hwnd);
        if (!window || !window->alive) {
            char code[16];
            std::snprintf(code, sizeof(code), "0x%04X", message->message);
            Log(std::string("error: DispatchMessageW: message ") + code + " for " +
                (window ? "destroyed window " : "unknown window ") + HandleText(message->hwnd) +
                " is not delivered");
            t_lastError = ERROR_INVALID_WINDOW_HANDLE;
            return 0;
        }
    }
    return CallWindow(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT WINAPI DispatchMessageA(const MSG* message)
{
    return DispatchMessageW(message);
}

BOOL WINAPI PostMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    Lock lock(S().mutex);
    if (handle && !LiveWindow(handle, "PostMessageW")) return FALSE;
    Post(handle, message, wParam, lParam, 0);
    return TRUE;
}

LRESULT WINAPI SendMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    {
        Lock lock(S().mutex);
        if (!LiveWindow(handle, "SendMessageW")) return 0;
    }
    return CallWindow(handle, message, wParam, lParam);
}

void WINAPI PostQuitMessage(int exitCode)
{
    Lock lock(S().mutex);
    S().quitPending = true;
    S().quitCode = exitCode;
}

SHORT WINAPI GetKeyState(int virtualKey)
{
    Lock lock(S().mutex);
    const unsigned modifiers = S().keyModifiers;
    const bool down = (virtualKey == VK_MENU && (modifiers & KEY_ALT)) ||
                      (virtualKey == VK_CONTROL && (modifiers & KEY_CONTROL)) ||
                      (virtualKey == VK_SHIFT && (modifiers & KEY_SHIFT));
    return down ? static_cast<SHORT>(0x8000) : 0;
}

SHORT WINAPI GetAsyncKeyState(int virtualKey)
{
    return GetKeyState(virtualKey);
}

// =============================================================================================
// Menus and accelerators.
HMENU WINAPI LoadMenuW(HINSTANCE, LPCWSTR name)
{
    Lock lock(S().mutex);
    const ResourceName resource = ResourceName::FromArgument(name);
    const MenuResource* menu = FindMenuResource(resource);
    if (!menu) {
        Log("error: LoadMenuW: no menu resource " + resource.ToString());
        t_lastError = ERROR_RESOURCE_NAME_NOT_FOUND;
        return nullptr;
    }
    return BuildMenu(menu->items);
}

HMENU WINAPI GetMenu(HWND handle)
{
    Lock lock(S().mutex);
    Window* window = LiveWindow(handle, "GetMenu");
    return window ? window->menu : nullptr;
}

BOOL WINAPI SetMenu(HWND handle, HMENU menu)
{
    Lock lock(S().mutex);
    Window* window = LiveWindow(handle, "SetMenu");
    if (!window || (menu && !LiveMenu(menu, "SetMenu"))) return FALSE;
    window->menu = menu;
    return TRUE;
}

BOOL WINAPI DestroyMenu(HMENU menu)
{
    Lock lock(S().mutex);
    if (!LiveMenu(menu, "DestroyMenu")) return FALSE;
    DestroyMenuTree(menu);
    for (auto& entry : S().windows) {
        if (entry.second->menu == menu) entry.second->menu = nullptr;
    }
    return TRUE;
}

HMENU WINAPI GetSubMenu(HMENU menu, int position)
{
    Lock lock(S().mutex);
    Menu* record = LiveMenu(menu, "GetSubMenu");
    if (!record || position < 0 || position >= static_cast<int>(record->entries.size())) return nullptr;
    return record->entries[static_cast<std::size_t>(position)].submenu;
}

int WINAPI GetMenuItemCount(HMENU menu)
{
    Lock lock(S().mutex);
    Menu* record = LiveMenu(menu, "GetMenuItemCount");
    return record ? static_cast<int>(record->entries.size()) : -1;
}

UINT WINAPI GetMenuItemID(HMENU menu, int position)
{
    Lock lock(S().mutex);
    Menu* record = LiveMenu(menu, "GetMenuItemID");
    if (!record || position < 0 || position >= static_cast<int>(record->entries.size())) return static_cast<UINT>(-1);
    const MenuEntry& entry = record->entries[static_cast<std::size_t>(position)];
    return entry.submenu ? static_cast<UINT>(-1) : entry.id;
}

int WINAPI GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int maxCount, UINT flags)
{
    Lock lock(S().mutex);
    Menu* record = LiveMenu(menu, "GetMenuStringW");
    if (!record) return 0;
    const MenuEntry* found = nullptr;
    if (flags & MF_BYPOSITION) {
        if (item < record->entries.size()) found = &record->entries[item];
    } else {
        std::vector<Menu*> pending = {record};
        while (!pending.empty() && !found) {
            Menu* current = pending.back();
            pending.pop_back();
            for (const MenuEntry& entry : current->entries) {
                if (entry.submenu) {
                    auto sub = S().menus.find(HandleId(entry.submenu, KIND_MENU));
                    if (sub != S().menus.end()) pending.push_back(&sub->second);
                } else if (entry.id == item && !(entry.flags & MF_SEPARATOR)) {
                    found = &entry;
                    break;
                }
            }
        }
    }
    if (!found) return 0;
    if (!text || maxCount <= 0) return static_cast<int>(found->text.size());
    const std::size_t count = std::min<std::size_t>(found->text.size(), static_cast<std::size_t>(maxCount - 1));
    found->text.copy(text, count);
    text[count] = L'\0';
    return static_cast<int>(count);
}

HACCEL WINAPI LoadAcceleratorsW(HINSTANCE, LPCWSTR name)
{
    Lock lock(S().mutex);
    const ResourceName resource = ResourceName::FromArgument(name);
    const AcceleratorResource* table = FindAcceleratorResource(resource);
    if (!table) {
        Log("error: LoadAcceleratorsW: no accelerator table " + resource.ToString());
        t_lastError = ERROR_RESOURCE_NAME_NOT_FOUND;
        return nullptr;
    }
    const std::uint64_t id = S().nextId++;
    S().accelerators[id] = table->entries;
    S().acceleratorAlive[id] = true;
    return MakeHandle<HACCEL>(KIND_ACCEL, id);
}

HACCEL WINAPI CreateAcceleratorTableW(LPACCEL entries, int count)
{
    if (!entries || count <= 0) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    Lock lock(S().mutex);
    const std::uint64_t id = S().nextId++;
    S().accelerators[id].assign(entries, entries + count);
    S().acceleratorAlive[id] = true;
    return MakeHandle<HACCEL>(KIND_ACCEL, id);
}

int WINAPI CopyAcceleratorTableW(HACCEL table, LPACCEL entries, int count)
{
    Lock lock(S().mutex);
    std::vector<ACCEL>* record = LiveAccelerators(table, "CopyAcceleratorTableW");
    if (!record) return 0;
    if (!entries) return static_cast<int>(record->size());
    const int copied = std::min(std::max(count, 0), static_cast<int>(record->size()));
    for (int i = 0; i < copied; ++i) entries[i] = (*record)[static_cast<std::size_t>(i)];
    return copied;
}

BOOL WINAPI DestroyAcceleratorTable(HACCEL table)
{
    Lock lock(S().mutex);
    if (!LiveAccelerators(table, "DestroyAcceleratorTable")) return FALSE;
    S().acceleratorAlive[HandleId(table, KIND_ACCEL)] = false;
    return TRUE;
}

int WINAPI TranslateAcceleratorW(HWND handle, HACCEL table, LPMSG message)
{
    UINT command = 0;
    {
        Lock lock(S().mutex);
        if (!message) return 0;
        const UINT kind = message->message;
        if (kind != WM_KEYDOWN && kind != WM_SYSKEYDOWN && kind != WM_CHAR && kind != WM_SYSCHAR) return 0;
        Window* window = LiveWindow(handle, "TranslateAcceleratorW");
        std::vector<ACCEL>* entries = LiveAccelerators(table, "TranslateAcceleratorW");
        if (!window || !entries) return 0;
        const unsigned modifiers = S().keyModifiers;
        const bool keyMessage = kind == WM_KEYDOWN || kind == WM_SYSKEYDOWN;
        BYTE held = 0;
        if (modifiers & KEY_ALT) held |= FALT;
        if (modifiers & KEY_CONTROL) held |= FCONTROL;
        if (modifiers & KEY_SHIFT) held |= FSHIFT;
        bool found = false;
        for (const ACCEL& entry : *entries) {
            if (entry.key != message->wParam) continue;
            if (keyMessage && (entry.fVirt & FVIRTKEY) &&
                (entry.fVirt & (FALT | FCONTROL | FSHIFT)) == held) {
                found = true;
            } else if (!keyMessage && !(entry.fVirt & FVIRTKEY) &&
                       ((entry.fVirt & FALT) != 0) == ((held & FALT) != 0)) {
                found = true;
            }
            if (found) {
                command = entry.cmd;
                break;
            }
        }
        if (!found) return 0;
        UINT flags = 0;
        if (window->menu && MenuHasCommand(window->menu, command, &flags) && (flags & (MF_GRAYED | MF_DISABLED)))
            return 1;  // the key is taken, but a disabled item sends no command
    }
    SendMessageW(handle, WM_COMMAND, MAKEWPARAM(command, 1), 0);
    return 1;
}

// =============================================================================================
// Dialogs.
INT_PTR WINAPI DialogBoxParamW(HINSTANCE, LPCWSTR templateName, HWND parent, DLGPROC dialogProc,
                               LPARAM initParam)
{
    const ResourceName resource = ResourceName::FromArgument(templateName);
    if (FAILED(EnterCall(nullptr, "DialogBoxParamW", resource.ToString()))) return -1;
    HWND handle = nullptr;
    {
        Lock lock(S().mutex);
        State& s = S();
        const DialogResource* dialog = FindDialogResource(resource);
        if (!dialog) {
            Log("error: DialogBoxParamW: no dialog resource " + resource.ToString());
            t_lastError = ERROR_RESOURCE_NAME_NOT_FOUND;
            return -1;
        }
        if (!dialogProc) {
            Log("error: DialogBoxParamW: null dialog procedure");
            t_lastError = ERROR_INVALID_PARAMETER;
            return -1;
        }
        if (parent && !LiveWindow(parent, "DialogBoxParamW (owner)")) return -1;
        auto record = std::make_unique<Window>();
        record->id = s.nextId++;
        record->dialog = true;
        record->className = L"#32770";
        record->dialogProc = dialogProc;
        record->dialogTemplate = resource.number;
        record->title = dialog->caption;
        record->style = dialog->style;
        record->parent = parent;
        record->width = dialog->cx * 2;
        record->height = dialog->cy * 2;
        record->visible = true;
        for (const DialogControl& control : dialog->controls) {
            if (control.kind == L"DEFPUSHBUTTON") record->defaultButton = control.id;
        }
        handle = WindowHandle(*record);
        s.windows[record->id] = std::move(record);
        s.dialogStack.push_back(handle);
        if (parent) FindWindowRecord(parent)->enabled = false;
    }
    CallWindow(handle, WM_INITDIALOG, 0, initParam);
    for (;;) {
        {
            Lock lock(S().mutex);
            const Window* window = FindWindowRecord(handle);
            if (window->dialogEnded || !window->alive) break;
        }
        MSG message;
        if (!GetMessageW(&message, nullptr, 0, 0)) {
            // The program is quitting: end the dialog and leave the quit for the outer loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            Lock lock(S().mutex);
            FindWindowRecord(handle)->dialogResult = 0;
            break;
        }
        if (!IsDialogMessageW(handle, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    INT_PTR result = 0;
    bool destroy = false;
    {
        Lock lock(S().mutex);
        Window* window = FindWindowRecord(handle);
        result = window->dialogResult;
        destroy = window->alive;
        auto& stack = S().dialogStack;
        stack.erase(std::remove(stack.begin(), stack.end(), handle), stack.end());
        if (parent) {
            Window* owner = FindWindowRecord(parent);
            if (owner) owner->enabled = true;
        }
    }
    if (destroy) DestroyWindow(handle);
    return result;
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result)
{
    Lock lock(S().mutex);
    Window* window = LiveWindow(dialog, "EndDialog");
    if (!window) return FALSE;
    if (!window->dialog) {
        Log("error: EndDialog: window " + HandleText(dialog) + " is not a dialog box");
        t_lastError = ERROR_INVALID_WINDOW_HANDLE;
        return FALSE;
    }
    window->dialogEnded = true;
    window->dialogResult = result;
    return TRUE;
}

HWND WINAPI GetDlgItem(HWND dialog, int)
{
    // Dialog controls are kept as template entries, not as windows.
    Lock lock(S().mutex);
    LiveWindow(dialog, "GetDlgItem");
    t_lastError = ERROR_INVALID_WINDOW_HANDLE;
    return nullptr;
}

BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG message)
{
    if (!message || message->hwnd != dialog) return FALSE;
    int command = 0;
    {
        Lock lock(S().mutex);
        Window* window = FindWindowRecord(dialog);
        if (!window || !window->alive || !window->dialog) return FALSE;
        if (message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE) command = IDCANCEL;
        if (message->message == WM_KEYDOWN && message->wParam == VK_RETURN) command = window->defaultButton;
    }
    if (command) {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(command, 0), 0);
        return TRUE;
    }
    TranslateMessage(message);
    DispatchMessageW(message);
    return TRUE;
}

// =============================================================================================
// Resources and message boxes.
int WINAPI LoadStringW(HINSTANCE, UINT id, LPWSTR buffer, int bufferMax)
{
    if (!buffer || bufferMax < 0) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    const std::wstring* text = FindString(id);
    if (!text) {
        Log("error: LoadStringW: no string resource " + std::to_string(id));
        t_lastError = ERROR_RESOURCE_NAME_NOT_FOUND;
        if (bufferMax > 0) buffer[0] = L'\0';
        return 0;
    }
    if (bufferMax == 0) {
        // The read-only resource text itself.
        *reinterpret_cast<LPCWSTR*>(buffer) = text->c_str();
        return static_cast<int>(text->size());
    }
    const std::size_t count = std::min<std::size_t>(text->size(), static_cast<std::size_t>(bufferMax - 1));
    text->copy(buffer, count);
    buffer[count] = L'\0';
    return static_cast<int>(count);
}

int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax)
{
    if (!buffer || bufferMax <= 0) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    buffer[0] = '\0';
    const std::wstring* text = FindString(id);
    if (!text) {
        // The wide call logs the missing id; its one-character buffer is left unused.
        WCHAR unused[1];
        return LoadStringW(instance, id, unused, 1);
    }
    const std::string narrow = Narrow(*text);
    const std::size_t count = std::min<std::size_t>(narrow.size(), static_cast<std::size_t>(bufferMax - 1));
    narrow.copy(buffer, count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}

namespace {

HICON LoadIconOrCursor(HINSTANCE instance, LPCWSTR name, bool cursor)
{
    Lock lock(S().mutex);
    const ResourceName resource = ResourceName::FromArgument(name);
    if (!instance) {
        // Stock icons and cursors: IDI_* and IDC_* (32512 and up).
        if (resource.number >= 32512 && resource.number <= 32650) {
            const std::uint64_t id = S().nextId++;
            S().icons[id] = {resource, cursor};
            return MakeHandle<HICON>(KIND_ICON, id);
        }
        t_lastError = ERROR_RESOURCE_NAME_NOT_FOUND;
        return nullptr;
    }
    if (!FindIconResource(resource, cursor)) {
        t_lastError = ERROR_RESOURCE_NAME_NOT_FOUND;
        return nullptr;
    }
    const std::uint64_t id = S().nextId++;
    S().icons[id] = {resource, cursor};
    return MakeHandle<HICON>(KIND_ICON, id);
}

} // namespace

HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name)
{
    return LoadIconOrCursor(instance, name, false);
}

HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name)
{
    return LoadIconOrCursor(instance, name, true);
}

namespace {

std::wstring NarrowResourceName(LPCSTR name)
{
    return IS_INTRESOURCE(name) ? std::wstring() : Widen(name);
}

} // namespace

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name)
{
    if (IS_INTRESOURCE(name)) return LoadIconW(instance, reinterpret_cast<LPCWSTR>(name));
    return LoadIconW(instance, NarrowResourceName(name).c_str());
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    if (IS_INTRESOURCE(name)) return LoadCursorW(instance, reinterpret_cast<LPCWSTR>(name));
    return LoadCursorW(instance, NarrowResourceName(name).c_str());
}

BOOL WINAPI DestroyIcon(HICON icon)
{
    Lock lock(S().mutex);
    return S().icons.erase(HandleId(icon, KIND_ICON)) ? TRUE : FALSE;
}

int WINAPI MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type)
{
    int answer = 0;
    {
        Lock lock(S().mutex);
        answer = S().messageBoxAnswer;
        if (!answer) {
            switch (type & MB_TYPEMASK) {
            case MB_ABORTRETRYIGNORE: answer = IDABORT; break;
            case MB_YESNOCANCEL:
            case MB_YESNO: answer = IDYES; break;
            case MB_RETRYCANCEL: answer = IDRETRY; break;
            default: answer = IDOK; break;
            }
        }
        S().messageBoxes.push_back({TextOrEmpty(text), caption ? std::wstring(caption) : std::wstring(L"Error"), type, answer});
    }
    Log("MessageBox \"" + Narrow(caption ? caption : L"Error") + "\": " + Narrow(TextOrEmpty(text)));
    return answer;
}

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    const std::wstring wideText = Widen(text ? text : "");
    const std::wstring wideCaption = Widen(caption ? caption : "");
    return MessageBoxW(owner, wideText.c_str(), caption ? wideCaption.c_str() : nullptr, type);
}

// =============================================================================================
// The script and observation interface.
namespace WavoraStandIn {
namespace Win32 {

void ResetWin32()
{
    Lock lock(S().mutex);
    State& s = S();
    s.classes.clear();
    s.windows.clear();
    s.menus.clear();
    s.accelerators.clear();
    s.acceleratorAlive.clear();
    s.queue.clear();
    s.quitPending = false;
    s.quitCode = 0;
    s.script.clear();
    s.frames = 0;
    s.closeAfter = 0;
    s.closePosted = false;
    s.exhaustion = 0;
    s.dialogStack.clear();
    s.keyModifiers = 0;
    s.manualClock = false;
    s.clock = 0;
    s.clockStep = 0;
    s.messageBoxes.clear();
    s.messageBoxAnswer = 0;
    s.debugOutput.clear();
    s.delivered.clear();
    s.defaultWidth = 800;
    s.defaultHeight = 600;
    s.icons.clear();
}

namespace {
void AddStep(const Step& step)
{
    Lock lock(S().mutex);
    S().script.push_back(step);
}
} // namespace

void ScriptKey(UINT virtualKey, unsigned modifiers, unsigned atFrame)
{
    AddStep({StepKind::Key, virtualKey, 0, 0, modifiers, atFrame});
}

void ScriptCharacter(wchar_t character, unsigned modifiers, unsigned atFrame)
{
    if (character <= 0 || character > 0xFF) {
        Log("error: ScriptCharacter: only characters 1..255 can be typed");
        return;
    }
    if (character == L'?') modifiers |= KEY_SHIFT;
    AddStep({StepKind::Character, VirtualKeyOf(character), static_cast<WPARAM>(character), 0, modifiers, atFrame});
}

void ScriptMenuCommand(UINT id, unsigned atFrame)
{
    AddStep({StepKind::MenuCommand, id, 0, 0, 0, atFrame});
}

void ScriptDialogCommand(int id, unsigned atFrame)
{
    AddStep({StepKind::DialogCommand, static_cast<UINT>(id), 0, 0, 0, atFrame});
}

void ScriptClose(unsigned atFrame)
{
    AddStep({StepKind::Close, 0, 0, 0, 0, atFrame});
}

void ScriptMessage(UINT message, WPARAM wParam, LPARAM lParam, unsigned atFrame)
{
    AddStep({StepKind::Message, message, wParam, lParam, 0, atFrame});
}

void CloseAfterFrames(unsigned frames)
{
    Lock lock(S().mutex);
    S().closeAfter = frames;
    S().closePosted = false;
}

unsigned FramesCounted()
{
    Lock lock(S().mutex);
    return S().frames;
}

std::size_t ScriptStepsLeft()
{
    Lock lock(S().mutex);
    return S().script.size();
}

void UseRealClock()
{
    Lock lock(S().mutex);
    S().manualClock = false;
    S().clockStep = 0;
}

void SetClock(DWORD milliseconds)
{
    Lock lock(S().mutex);
    S().manualClock = true;
    S().clock = milliseconds;
}

void AdvanceClock(DWORD milliseconds)
{
    Lock lock(S().mutex);
    if (!S().manualClock) {
        S().clock = ClockNow();
        S().manualClock = true;
    }
    S().clock += milliseconds;
}

void SetClockStepPerFrame(DWORD milliseconds)
{
    Lock lock(S().mutex);
    if (!S().manualClock) {
        S().clock = ClockNow();
        S().manualClock = true;
    }
    S().clockStep = milliseconds;
}

std::vector<MessageBoxRecord> MessageBoxes()
{
    Lock lock(S().mutex);
    return S().messageBoxes;
}

void SetMessageBoxAnswer(int answer)
{
    Lock lock(S().mutex);
    S().messageBoxAnswer = answer;
}

std::vector<std::string> DebugOutput()
{
    Lock lock(S().mutex);
    return S().debugOutput;
}

std::vector<DeliveredMessage> DeliveredMessages()
{
    Lock lock(S().mutex);
    return S().delivered;
}

void ClearDeliveredMessages()
{
    Lock lock(S().mutex);
    S().delivered.clear();
}

HWND MainWindow()
{
    Lock lock(S().mutex);
    return MainWindowLocked();
}

HWND OpenDialog()
{
    Lock lock(S().mutex);
    return OpenDialogLocked();
}

int DialogTemplateId(HWND dialog)
{
    Lock lock(S().mutex);
    const Window* window = FindWindowRecord(dialog);
    return window && window->dialog ? window->dialogTemplate : -1;
}

BOOL ResizeClient(HWND handle, int width, int height)
{
    {
        Lock lock(S().mutex);
        Window* window = LiveWindow(handle, "ResizeClient");
        if (!window) return FALSE;
        window->width = width;
        window->height = height;
        window->needsPaint = true;
    }
    SendMessageW(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    return TRUE;
}

void SetDefaultWindowSize(int width, int height)
{
    Lock lock(S().mutex);
    S().defaultWidth = width;
    S().defaultHeight = height;
}

std::wstring Widen(const std::string& utf8)
{
    std::wstring out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t code = 0xFFFD;
        std::size_t length = 1;
        if (c < 0x80) {
            code = c;
        } else if ((c >> 5) == 0x6 && i + 1 < utf8.size()) {
            code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            length = 2;
        } else if ((c >> 4) == 0xE && i + 2 < utf8.size()) {
            code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            length = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < utf8.size()) {
            code = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 12) |
                   ((static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(utf8[i + 3]) & 0x3Fu);
            length = 4;
        }
        out += static_cast<wchar_t>(code);
        i += length;
    }
    return out;
}

std::string Narrow(const std::wstring& wide)
{
    std::string out;
    for (wchar_t w : wide) {
        const std::uint32_t code = static_cast<std::uint32_t>(w);
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

} // namespace Win32
} // namespace WavoraStandIn
