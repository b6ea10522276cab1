// The journal of the outside services' stand-ins: every call a stand-in receives is appended as one entry
// (service, call, its fields in order, the clock's time, whether it came on the main thread). Tests query
// and reset it; the simulated device dumps it as JSON lines, optionally into a file as it goes. It keeps
// the latest entries within MaxEntries and MaxBytes, forgetting the oldest first (a file it dumps into
// keeps them all). One journal for the process; any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/base/Error.h"
#include "kit/foundation/data/Value.h"

namespace kit::services {

using Fields = std::vector<std::pair<std::string, kit::Value>>;

// The field value of an optional text: the text, or Null when there is none.
inline kit::Value optionalText(const std::optional<std::string>& text) {
    return text ? kit::Value(*text) : kit::Value();
}

// The field value of a list of texts.
inline kit::Array textArray(const std::vector<std::string>& texts) {
    kit::Array array;
    for (const auto& text : texts) array.emplace_back(text);
    return array;
}

// Put before the name of each parameter a caller hands a stand-in, so its fields cannot pass for the call's
// own.
inline constexpr const char* ParameterFieldPrefix = "param.";

struct JournalEntry {
    std::string service;
    std::string call;
    Fields fields;
    double time = 0;
    bool onMainThread = false;
    // The first field of the name; Null when there is none.
    kit::Value field(const std::string& name) const;
    bool hasField(const std::string& name) const;
};

class Journal {
public:
    static Journal& shared();

    // Far more than a test or a session of the simulated device records; a server that journals each
    // request stays within them however many it is sent.
    static constexpr size_t MaxEntries = 100'000;
    static constexpr uint64_t MaxBytes = 64ull << 20;
    // What an entry counts for: its texts and data, and a fixed part for the rest.
    static uint64_t bytesOf(const JournalEntry& entry);

    void record(std::string service, std::string call, Fields fields = {});
    std::vector<JournalEntry> entries() const;
    // The entries of one service, and of one of its calls.
    std::vector<JournalEntry> entries(const std::string& service) const;
    std::vector<JournalEntry> entries(const std::string& service, const std::string& call) const;
    void reset();

    // One JSON object a line: {"service", "call", "time", "main", "fields": {...} in their order}.
    std::string jsonLines() const;
    static std::string jsonLine(const JournalEntry& entry);
    // From now on each entry is also appended to this file (none: stop).
    void setDumpPath(std::optional<std::string> path);

private:
    mutable std::mutex m_mutex;
    std::deque<JournalEntry> m_entries;  // oldest first
    uint64_t m_bytes = 0;
    std::optional<std::string> m_dumpPath;
};

}  // namespace kit::services
