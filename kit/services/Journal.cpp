/*
 * Calls become timestamped entries in a deque bounded by count and by estimated bytes, and the
 * JSON lines are built from those same entries. record appends to the dump file, counts bytes and
 * trims under one lock, so the file and the deque share one order and m_bytes equals the sum of
 * bytesOf over the held entries. Readers copy the deque under the lock, then filter or format the
 * copy without it.
 */
#include "kit/services/Journal.h"

#include <fstream>

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/data/JSON.h"
#include "kit/foundation/loop/Clock.h"

namespace kit::services {

namespace {
// Goes through the JSON writer so that quotes and control characters in a text are escaped; a text
// the writer refuses becomes an empty JSON string, which keeps the line well formed.
std::string quoted(const std::string& text) {
    auto written = kit::JSON::write(kit::Value(text));
    return written ? *written : "\"\"";
}

// Recurses into arrays and dictionaries, counting the fixed part once per nested value: an array
// of two 3-byte texts counts 3 * sizeof(kit::Value) + 6.
uint64_t bytesOfValue(const kit::Value& value) {
    constexpr uint64_t Fixed = sizeof(kit::Value);
    if (const auto* text = value.string()) return Fixed + text->size();
    if (const auto* data = value.data()) return Fixed + data->size();
    uint64_t bytes = Fixed;
    if (const auto* array = value.array())
        for (const auto& item : *array) bytes += bytesOfValue(item);
    if (const auto* dictionary = value.dictionary())
        for (const auto& [key, item] : *dictionary) bytes += key.size() + bytesOfValue(item);
    return bytes;
}

// Values without a JSON form (objects, data, dates) are written as their description.
std::string valueText(const kit::Value& value) {
    auto written = kit::JSON::write(value);
    return written ? *written : quoted(value.description());
}
}  // namespace

kit::Value JournalEntry::field(const std::string& name) const {
    for (const auto& [key, value] : fields)
        if (key == name) return value;
    return {};
}

// Tells a missing field from one that holds Null, which field() returns alike.
bool JournalEntry::hasField(const std::string& name) const {
    for (const auto& entry : fields)
        if (entry.first == name) return true;
    return false;
}

Journal& Journal::shared() {
    static Journal journal;
    return journal;
}

void Journal::record(std::string service, std::string call, Fields fields) {
    // The time and the thread flag are taken on the calling thread before the lock, so a wait for
    // the lock does not shift the time.
    JournalEntry entry{std::move(service), std::move(call), std::move(fields), kit::Clock::now(),
                       kit::isMainThread()};
    std::lock_guard lock(m_mutex);
    if (m_dumpPath) {
        // The file is opened for appending and closed again for each entry. A failed append is
        // logged, and the entry is still kept in memory.
        std::ofstream out(*m_dumpPath, std::ios::app);
        out << jsonLine(entry) << '\n';
        if (!out) kit::logf("Journal: could not append to %s", m_dumpPath->c_str());
    }
    // Must come before the move below, which empties the entry's texts and fields.
    m_bytes += bytesOf(entry);
    m_entries.push_back(std::move(entry));
    // An entry larger than MaxBytes by itself pushes out all the others and then itself. The loop
    // ends there, since an empty deque counts zero bytes.
    while (m_entries.size() > MaxEntries || m_bytes > MaxBytes) {
        // Held entries are not changed, so this takes off exactly what was added and the unsigned
        // total cannot wrap.
        m_bytes -= bytesOf(m_entries.front());
        m_entries.pop_front();
    }
}

uint64_t Journal::bytesOf(const JournalEntry& entry) {
    uint64_t bytes = sizeof(JournalEntry) + entry.service.size() + entry.call.size();
    for (const auto& [name, value] : entry.fields) bytes += name.size() + bytesOfValue(value);
    return bytes;
}

std::vector<JournalEntry> Journal::entries() const {
    std::lock_guard lock(m_mutex);
    return {m_entries.begin(), m_entries.end()};
}

std::vector<JournalEntry> Journal::entries(const std::string& service) const {
    std::vector<JournalEntry> result;
    // entries() returns a private copy, so its matches can be moved out without touching the
    // journal.
    for (auto& entry : entries())
        if (entry.service == service) result.push_back(std::move(entry));
    return result;
}

std::vector<JournalEntry> Journal::entries(const std::string& service, const std::string& call) const {
    std::vector<JournalEntry> result;
    for (auto& entry : entries(service))
        if (entry.call == call) result.push_back(std::move(entry));
    return result;
}

// The dump path and what the file already holds stay as they are.
void Journal::reset() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_bytes = 0;
}

// Needs no lock, as it reads only the entry given; record calls it while holding the mutex. Fields
// of the same name are each written.
std::string Journal::jsonLine(const JournalEntry& entry) {
    std::string line = "{\"service\":" + quoted(entry.service) + ",\"call\":" + quoted(entry.call) +
                       ",\"time\":" + valueText(kit::Value(entry.time)) +
                       ",\"main\":" + (entry.onMainThread ? "true" : "false") + ",\"fields\":{";
    for (size_t i = 0; i < entry.fields.size(); ++i) {
        if (i > 0) line += ',';
        line += quoted(entry.fields[i].first) + ':' + valueText(entry.fields[i].second);
    }
    return line + "}}";
}

std::string Journal::jsonLines() const {
    std::string text;
    for (const auto& entry : entries()) text += jsonLine(entry) + '\n';
    return text;
}

void Journal::setDumpPath(std::optional<std::string> path) {
    std::lock_guard lock(m_mutex);
    m_dumpPath = std::move(path);
}

}  // namespace kit::services
