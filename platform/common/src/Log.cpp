#include "standin/Log.h"

#include <cstdio>
#include <mutex>

namespace WavoraStandIn {

namespace {

struct LogState {
    std::mutex mutex;
    LogSink sink = nullptr;
    void* user = nullptr;
    bool toStderr = true;
};

LogState& State()
{
    static LogState* state = new LogState();  // never destroyed: usable from exit handlers
    return *state;
}

} // namespace

void Log(const std::string& line)
{
    LogState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.toStderr) std::fprintf(stderr, "[stand-in] %s\n", line.c_str());
    if (state.sink) state.sink(line, state.user);
}

LogSink SetLogSink(LogSink sink, void* user, void** previousUser)
{
    LogState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    LogSink previous = state.sink;
    if (previousUser) *previousUser = state.user;
    state.sink = sink;
    state.user = user;
    return previous;
}

void SetLogToStderr(bool enabled)
{
    LogState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.toStderr = enabled;
}

ScopedLogCapture::ScopedLogCapture() : previous_(nullptr), previousUser_(nullptr)
{
    previous_ = SetLogSink(&ScopedLogCapture::Collect, this, &previousUser_);
}

ScopedLogCapture::~ScopedLogCapture()
{
    SetLogSink(previous_, previousUser_);
}

void ScopedLogCapture::Collect(const std::string& line, void* user)
{
    ScopedLogCapture* self = static_cast<ScopedLogCapture*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.push_back(line);
}

std::vector<std::string> ScopedLogCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

bool ScopedLogCapture::Contains(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : lines_) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

std::string ScopedLogCapture::Text() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    for (const std::string& line : lines_) text += line + "\n";
    return text;
}

void ScopedLogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

} // namespace WavoraStandIn
