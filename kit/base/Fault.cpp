#include "kit/base/Fault.h"

#include <mutex>

namespace kit {
namespace {

std::mutex g_faultMutex;  // guards the handler, the capture chain and the captures' lists
FaultHandler g_faultHandler;
FaultCapture* g_faultCapture = nullptr;

}  // namespace

void reportFault(const std::string& fault) {
    FaultHandler handler;
    {
        std::lock_guard lock(g_faultMutex);
        if (g_faultCapture) {
            g_faultCapture->m_faults.push_back(fault);
            return;
        }
        handler = g_faultHandler;
    }
    // Called outside the lock: a handler may report, log or set another handler.
    if (handler) handler(fault);
}

FaultHandler setFaultHandler(FaultHandler handler) {
    std::lock_guard lock(g_faultMutex);
    std::swap(g_faultHandler, handler);
    return handler;
}

FaultCapture::FaultCapture() {
    std::lock_guard lock(g_faultMutex);
    m_previous = g_faultCapture;
    g_faultCapture = this;
}

FaultCapture::~FaultCapture() {
    std::lock_guard lock(g_faultMutex);
    // Captures end in the reverse order of their start (they live on the stack), so this is the innermost.
    g_faultCapture = m_previous;
}

std::vector<std::string> FaultCapture::faults() const {
    std::lock_guard lock(g_faultMutex);
    return m_faults;
}

}  // namespace kit
