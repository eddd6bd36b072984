// Captures the library's debug output lines for the lifetime of the object, and the helpers that
// read captured lines as the library's messages.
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

// "WAVORA: " + message + "\n": a line as DebugMessage writes it.
inline std::string Line(const std::string& message)
{
    return "WAVORA: " + message + "\n";
}

// The message part of a captured line ("WAVORA: " and the newline removed).
inline std::string Message(const std::string& line)
{
    std::string text = line;
    if (text.compare(0, 8, "WAVORA: ") == 0) text.erase(0, 8);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The message part of every captured line.
inline std::vector<std::string> Messages(const LogCapture& log)
{
    std::vector<std::string> out;
    for (const std::string& line : log.Lines()) out.push_back(Message(line));
    return out;
}

// Whether the expected messages occur in this order (other lines may come between).
inline bool InOrder(const std::vector<std::string>& log, const std::vector<std::string>& expected)
{
    std::size_t next = 0;
    for (const std::string& line : log) {
        if (next < expected.size() && line == expected[next]) ++next;
    }
    return next == expected.size();
}

// The lines, one per row and indented, for failure messages.
inline std::string Join(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines) all += "  " + line + "\n";
    return all;
}

} // namespace WavoraTest

#endif
