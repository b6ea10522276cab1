// Logging. Lines go to stderr through a buffer, in the order they were logged from every thread: the
// buffer is written out when a run loop has nothing to do (flushLog), when it fills, at exit and on a fatal
// signal, so a busy thread does not wait on the terminal for every line and no line is lost to a crash.
// While a LogCapture is active the capture records the lines instead (and nothing is printed), so tests can
// assert on the exact text a component logs. Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace kit {

// Writes one line; a trailing newline is added when the text has none.
void log(const std::string& line);

// printf-style formatting for the places that log with the platform's format strings.
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats like printf into a std::string.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes out the lines still buffered. Run loops call it when they are about to wait; anyone may.
void flushLog();

// Records every logged line (without the trailing newline) for as long as it lives. Captures nest: the
// innermost one receives the lines.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(const std::string& fragment) const;
    void clear();

private:
    friend void log(const std::string& line);
    void append(const std::string& line);
    LogCapture* m_previous;
    std::vector<std::string> m_lines;
};

}  // namespace kit
