// Recorders and a probe operation for the tests of the wall's operations: the reports a delegate hears
// (on the wall's network thread), waited for from the main thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Lumora/LMLumoraOperation.h"

namespace tunavo::walltest {

struct Report {
    bool failed = false;
    kit::Value result;
    LMError error;
    std::string thread;
};

class ReportRecorder : public ILMWebserviceOperationDelegate {
public:
    void webserviceOperationDidFinishWithResult(LMBaseWebserviceOperation&,
                                                const kit::Value& result) override {
        add(Report{false, result, {}, kit::RunLoopThread::currentName()});
    }
    void webserviceOperationDidFailWithError(LMBaseWebserviceOperation&, const LMError& error) override {
        add(Report{true, {}, error, kit::RunLoopThread::currentName()});
    }
    std::vector<Report> reports() const {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    // Waits (real time) for at least `count` reports.
    bool waitFor(size_t count, double seconds = 10) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (reports().size() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

private:
    void add(Report report) {
        std::lock_guard lock(m_mutex);
        m_reports.push_back(std::move(report));
    }
    mutable std::mutex m_mutex;
    std::vector<Report> m_reports;
};

// An operation of the wall that fetches one address and notes whether its body was processed.
class ProbeOperation final : public LMLumoraOperation {
public:
    static std::shared_ptr<ProbeOperation> create(std::optional<kit::Url> url) {
        return makeOperation<ProbeOperation>(std::move(url));
    }
    std::optional<kit::Url> constructURL() override { return m_url; }
    void processData(const kit::Data& data) override {
        processed = true;
        LMLumoraOperation::processData(data);
    }
    std::atomic<bool> processed{false};

private:
    friend class LMLumoraOperation;
    explicit ProbeOperation(std::optional<kit::Url> url) : m_url(std::move(url)) {}
    std::optional<kit::Url> m_url;
};

// Lets real time pass for reports that should not come.
inline void settle(double seconds = 0.2) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace tunavo::walltest
