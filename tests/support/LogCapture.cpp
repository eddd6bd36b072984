#include "LogCapture.h"

#include "Platform/Platform.h"

namespace WavoraTest {

LogCapture::LogCapture(bool quiet) : quiet_(quiet)
{
    Wavora::Platform::SetDebugSink(&LogCapture::Receive, this);
    if (quiet_) Wavora::Platform::SetDebugStderr(false);
}

LogCapture::~LogCapture()
{
    Wavora::Platform::SetDebugSink(nullptr, nullptr);
    if (quiet_) Wavora::Platform::SetDebugStderr(true);
}

void LogCapture::Receive(const char* text, bool alert, void* user)
{
    LogCapture* self = static_cast<LogCapture*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    (alert ? self->alerts_ : self->lines_).push_back(text ? text : "");
}

std::vector<std::string> LogCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<std::string> LogCapture::Alerts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return alerts_;
}

std::string LogCapture::Text() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const std::string& line : lines_) all += line;
    return all;
}

bool LogCapture::Contains(const std::string& fragment) const
{
    return Count(fragment) > 0;
}

int LogCapture::Count(const std::string& fragment) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const std::string& line : lines_) {
        if (line.find(fragment) != std::string::npos) ++n;
    }
    return n;
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
    alerts_.clear();
}

} // namespace WavoraTest
