// Named exceptions, for the few places where the application raises or catches one by name, and the
// uncaught-exception handler. The handler runs from a std::terminate hook when a kit::Exception escapes;
// afterwards the terminate handler that was installed before the hook runs as usual.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace kit {

class Exception : public std::exception {
public:
    Exception(std::string name, std::string reason);
    const std::string& name() const { return m_name; }
    const std::string& reason() const { return m_reason; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::string m_name;
    std::string m_reason;
    std::string m_what;
};

using UncaughtExceptionHandler = std::function<void(const Exception&)>;

// Installs the handler (an empty one removes it) and returns the one it replaces, so that a component
// can hand on to whatever was installed before it. The first call installs the std::terminate hook.
UncaughtExceptionHandler setUncaughtExceptionHandler(UncaughtExceptionHandler handler);
UncaughtExceptionHandler uncaughtExceptionHandler();

}  // namespace kit
