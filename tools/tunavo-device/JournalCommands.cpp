// `expect-journal <service> <call> <count> [field=value ...]`: checks that the journal holds exactly
// <count> entries of the service's call whose fields have those values (a string field by its text, a
// number by its decimal form), so a script can tell what a stand-in or the wall's sample server received.
// On a mismatch it fails, listing the entries of that call.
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

bool matches(const kit::services::JournalEntry& entry, const std::vector<FieldTest>& tests) {
    for (const auto& test : tests) {
        if (!entry.hasField(test.name) || textOf(entry.field(test.name)) != test.value) return false;
    }
    return true;
}

}  // namespace

kit::ErrorOr<std::string> DeviceSession::expectJournal(const std::vector<std::string>& arguments) {
    const std::string& service = arguments[0];
    const std::string& call = arguments[1];
    char* end = nullptr;
    long expected = std::strtol(arguments[2].c_str(), &end, 10);
    if (arguments[2].empty() || *end != '\0' || expected < 0) {
        return kit::fail(DeviceErrorDomain, BadNumber,
                         "expect-journal wants a count, not \"" + arguments[2] + "\"");
    }
    std::vector<FieldTest> tests;
    for (size_t i = 3; i < arguments.size(); ++i) {
        auto equals = arguments[i].find('=');
        if (equals == std::string::npos || equals == 0) {
            return kit::fail(DeviceErrorDomain, BadArguments,
                             "expect-journal takes field=value, not \"" + arguments[i] + "\"");
        }
        tests.push_back({arguments[i].substr(0, equals), arguments[i].substr(equals + 1)});
    }
    auto entries = kit::services::Journal::shared().entries(service, call);
    long found = 0;
    for (const auto& entry : entries) found += matches(entry, tests) ? 1 : 0;
    if (found == expected) return kit::format("%ld %s %s", found, service.c_str(), call.c_str());
    std::string listed;
    for (const auto& entry : entries) listed += "\n  " + kit::services::Journal::jsonLine(entry);
    return kit::fail(DeviceErrorDomain, JournalMismatch,
                     kit::format("expected %ld matching %s %s, found %ld of %zu:", expected, service.c_str(),
                                 call.c_str(), found, entries.size()) +
                         listed);
}

}  // namespace tunavo::device
