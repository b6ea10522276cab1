// `expect-journal <service> <call> <count> [field=value ...]`: checks that the journal holds exactly
// <count> entries of the service's call whose fields have those values (a string field by its text, a
// number by its decimal form), so a script can tell what a stand-in or the wall's sample server received.
// On a mismatch it fails, listing the entries of that call. `wait-for-journal` takes the same words (and a
// timeout after them) and lets the application run until at least <count> such entries are there.
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/base/Log.h"
#include "kit/services/Journal.h"
#include "tools/tunavo-device/DeviceSession.h"

namespace tunavo::device {

namespace {

struct FieldTest {
    std::string name;
    std::string value;
};

std::string textOf(const kit::Value& value) {
    if (auto text = value.string()) return *text;
    if (value.type() == kit::Value::Type::Integer) return std::to_string(*value.asInteger());
    if (auto flag = value.type() == kit::Value::Type::Boolean ? value.asBool() : std::nullopt) {
        return *flag ? "true" : "false";
    }
    return value.description();
}

bool entryPasses(const kit::services::JournalEntry& entry, const std::vector<FieldTest>& tests) {
    for (const auto& test : tests) {
        if (!entry.hasField(test.name) || textOf(entry.field(test.name)) != test.value) return false;
    }
    return true;
}

// The words of a journal check: service, call, count and field tests, from arguments[0] up to `end`.
struct JournalCheck {
    std::string service;
    std::string call;
    long count = 0;
    std::vector<FieldTest> tests;

    long found() const {
        long matching = 0;
        for (const auto& entry : kit::services::Journal::shared().entries(service, call))
            matching += entryPasses(entry, tests) ? 1 : 0;
        return matching;
    }
    std::string listing() const {
        auto entries = kit::services::Journal::shared().entries(service, call);
        std::string listed;
        for (const auto& entry : entries) listed += "\n  " + kit::services::Journal::jsonLine(entry);
        return kit::format("%ld matching %s %s, found %ld of %zu:", count, service.c_str(), call.c_str(),
                           found(), entries.size()) +
               listed;
    }
};

kit::ErrorOr<JournalCheck> parseCheck(const char* command, const std::vector<std::string>& arguments,
                                      size_t end) {
    JournalCheck check{arguments[0], arguments[1]};
    char* stop = nullptr;
    check.count = std::strtol(arguments[2].c_str(), &stop, 10);
    if (arguments[2].empty() || *stop != '\0' || check.count < 0) {
        return kit::fail(DeviceErrorDomain, BadNumber,
                         kit::format("%s wants a count, not \"%s\"", command, arguments[2].c_str()));
    }
    for (size_t i = 3; i < end; ++i) {
        auto equals = arguments[i].find('=');
        if (equals == std::string::npos || equals == 0) {
            return kit::fail(DeviceErrorDomain, BadArguments,
                             kit::format("%s takes field=value, not \"%s\"", command, arguments[i].c_str()));
        }
        check.tests.push_back({arguments[i].substr(0, equals), arguments[i].substr(equals + 1)});
    }
    return check;
}

}  // namespace

kit::ErrorOr<std::string> DeviceSession::expectJournal(const std::vector<std::string>& arguments) {
    JournalCheck check;
    KIT_TRY(check, parseCheck("expect-journal", arguments, arguments.size()));
    const long found = check.found();
    if (found == check.count)
        return kit::format("%ld %s %s", found, check.service.c_str(), check.call.c_str());
    return kit::fail(DeviceErrorDomain, JournalMismatch, "expected " + check.listing());
}

kit::ErrorOr<std::string> DeviceSession::waitForJournal(const std::vector<std::string>& arguments) {
    // A last word without "=" after the count is the timeout.
    size_t end = arguments.size();
    double timeout = DefaultWaitForTimeout;
    if (end > 3 && arguments.back().find('=') == std::string::npos) {
        KIT_TRY(timeout, timeoutArgument(arguments, end - 1));
        --end;
    }
    JournalCheck check;
    KIT_TRY(check, parseCheck("wait-for-journal", arguments, end));
    if (isInBackground() && check.found() < check.count) {
        return kit::fail(DeviceErrorDomain, JournalMismatch,
                         "the application is in the background; waited for " + check.listing());
    }
    if (!runUntil([&] { return check.found() >= check.count; }, timeout)) {
        return kit::fail(DeviceErrorDomain, JournalMismatch,
                         kit::format("within %g seconds, waited for ", timeout) + check.listing());
    }
    return kit::format("%ld %s %s", check.found(), check.service.c_str(), check.call.c_str());
}

}  // namespace tunavo::device
