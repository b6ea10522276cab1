// The user's settings: the standard suite (the application's own) and named suites shared with the
// application's extension through an app group. Each suite is a dictionary of property-list values kept as
// a binary property list under Library/Preferences, written atomically after every change; registered
// defaults answer for keys that have no value and are never written. A file changed by another process is
// read again before the next read or write, so nothing it wrote is lost. A file that cannot be read is
// moved aside ("<file>.unreadable"), reported, and the suite starts empty.
// UserDefaults is a cheap handle that finds its suite on each call: copy it freely, use it from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/base/Error.h"
#include "kit/foundation/data/Value.h"

namespace kit {

class UserDefaults {
public:
    static UserDefaults standardUserDefaults();
    // The named suite (an app group's, say): "<Library/Preferences>/<suiteName>.plist". A name that cannot
    // be a file name is reported and gives a suite that lives in memory only.
    explicit UserDefaults(std::string suiteName);

    // The standard suite's file is named after the bundle identifier ("com.tunavo.ringtones" by default).
    static void setBundleIdentifier(std::string identifier);
    static std::string bundleIdentifier();
    // Tests: forgets every suite (values and registered defaults); the next use reads the files again.
    static void resetForTesting();

    // Null when the key has neither a value nor a registered default.
    Value objectForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    // Numbers convert between integer and real, booleans read as 0 or 1; anything else reads as 0 or false.
    int64_t integerForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::optional<Data> dataForKey(const std::string& key) const;
    std::optional<Array> arrayForKey(const std::string& key) const;
    std::optional<Dictionary> dictionaryForKey(const std::string& key) const;

    // Null removes the key. Values a property list cannot hold (objects, at any depth) are refused and
    // change nothing. A failed file write is logged; the value stays and synchronize tries again.
    ErrorOr<void> setObject(const Value& value, const std::string& key);
    void setInteger(int64_t value, const std::string& key);
    void setBool(bool value, const std::string& key);
    void setDouble(double value, const std::string& key);
    void removeObjectForKey(const std::string& key);

    // Values read for keys that have none; kept in memory for this run only.
    void registerDefaults(const Dictionary& defaults);
    // Writes what an earlier write could not and picks up changes made by other processes; false when the
    // suite's file could not be brought up to date.
    bool synchronize();

    struct Suite;

private:
    UserDefaults() = default;
    std::shared_ptr<Suite> suite() const;

    std::optional<std::string> m_suiteName;  // empty for the standard suite
};

}  // namespace kit
