// The stand-ins' diagnostic line sink: every error a stand-in reports (a bad handle, a Release
// below zero, an unknown interface, a malformed resource script) and the Win32 debugger output
// (OutputDebugString, MessageBox) arrive here as one line each.
#ifndef WAVORA_STANDIN_LOG_H
#define WAVORA_STANDIN_LOG_H

#include <mutex>
#include <string>
#include <vector>

namespace WavoraStandIn {

typedef void (*LogSink)(const std::string& line, void* user);

// Sends one line (no trailing newline needed) to stderr, prefixed "[stand-in] ", and to the sink.
void Log(const std::string& line);
// Installs (null removes) the process-wide sink; returns the previous one (and its user data).
LogSink SetLogSink(LogSink sink, void* user, void** previousUser = nullptr);
// Whether lines also go to stderr (default true).
void SetLogToStderr(bool enabled);

// Collects every line logged during its lifetime (tests); puts the previous sink back at the end.
class ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    std::vector<std::string> Lines() const;
    // Whether some line contains the text.
    bool Contains(const std::string& text) const;
    std::string Text() const;
    void Clear();

private:
    static void Collect(const std::string& line, void* user);
    LogSink previous_;
    void* previousUser_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace WavoraStandIn

#endif
