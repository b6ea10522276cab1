// Faults of the program's own making that the platform lives with: a broken interface file, for one, is
// logged by the screen that meets it, which goes on with an empty view. The component reports such a fault
// here as well as logging it. A program may set a strict handler that hears every reported fault: the test
// main sets one that fails the running test, so the test that meets a broken file fails at the load with
// the file's error, where the application would show only a log line and an empty screen. Without a handler
// a report does nothing. Thread-safe.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kit {

using FaultHandler = std::function<void(const std::string& fault)>;

// Hands the fault to the innermost FaultCapture when one is active, else to the strict handler if set.
void reportFault(const std::string& fault);

// Sets the strict handler (empty for none); returns the one it replaces.
FaultHandler setFaultHandler(FaultHandler handler);

// Takes the faults reported while it lives instead of the handler, for a test that makes one on purpose.
// Captures nest: the innermost one receives the faults.
class FaultCapture {
public:
    FaultCapture();
    ~FaultCapture();
    FaultCapture(const FaultCapture&) = delete;
    FaultCapture& operator=(const FaultCapture&) = delete;

    std::vector<std::string> faults() const;

private:
    friend void reportFault(const std::string& fault);
    FaultCapture* m_previous;
    std::vector<std::string> m_faults;
};

}  // namespace kit
