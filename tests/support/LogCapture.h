// Captures the library's debug output lines for the lifetime of the object.
#ifndef WAVORA_TEST_LOG_CAPTURE_H
#define WAVORA_TEST_LOG_CAPTURE_H

#include <mutex>
#include <string>
#include <vector>

namespace WavoraTest {

class LogCapture {
public:
    // quiet: also keep the captured lines off stderr while capturing.
    explicit LogCapture(bool quiet = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every text handed to the debug output, in order (alerts included).
    std::vector<std::string> Lines() const;
    std::vector<std::string> Alerts() const;
    // All lines joined, for substring searches.
    std::string Text() const;
    // True when some captured line contains the fragment.
    bool Contains(const std::string& fragment) const;
    // How many captured lines contain the fragment.
    int Count(const std::string& fragment) const;
    void Clear();

private:
    static void Receive(const char* text, bool alert, void* user);
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> alerts_;
    bool quiet_;
};

} // namespace WavoraTest

#endif
