// The debug output of the portability layer that is the same on every platform: the process-wide
// sink, the switch for the system output, and the delivery of lines and alerts to both. Each
// platform branch's source file includes this once, inside namespace Wavora::Platform, after
// defining in an unnamed namespace
//     void WriteSystemDebugOutput(const char* text, bool alert);
// which sends one line to the system's debugger output (OutputDebugStringA, or stderr).
#ifndef WAVORA_PLATFORM_DEBUG_OUTPUT_H
#define WAVORA_PLATFORM_DEBUG_OUTPUT_H

namespace {

// The mutex is held while the sink runs, so that removing a sink waits for a delivery in progress on
// another thread. It is recursive so that a sink which itself writes debug output does not block.
struct SinkSlot {
    std::recursive_mutex mutex;
    DebugSink sink = nullptr;
    void* user = nullptr;
};

SinkSlot& Sink()
{
    // Never destroyed: static destructors elsewhere may still log at exit.
    static SinkSlot* slot = new SinkSlot;
    return *slot;
}

std::atomic<bool> g_debugStderr{true};

void Deliver(const char* text, bool alert)
{
    if (!text) return;
    SinkSlot& slot = Sink();
    if (g_debugStderr.load()) WriteSystemDebugOutput(text, alert);
    std::lock_guard<std::recursive_mutex> lock(slot.mutex);
    if (slot.sink) slot.sink(text, alert, slot.user);
}

} // namespace

void WriteDebugOutput(const char* text)
{
    Deliver(text, false);
}

void ShowAlert(const char* text)
{
    Deliver(text, true);
}

DebugSink SetDebugSink(DebugSink sink, void* user)
{
    SinkSlot& slot = Sink();
    std::lock_guard<std::recursive_mutex> lock(slot.mutex);
    DebugSink previous = slot.sink;
    slot.sink = sink;
    slot.user = user;
    return previous;
}

void SetDebugStderr(bool enabled)
{
    g_debugStderr.store(enabled);
}

#endif
