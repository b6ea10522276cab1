// A bundle: a folder of resources with its information values (Info.plist) and its string tables in
// "<language>.lproj" folders. Bundle::main() is the application's own resources; other bundles are made by
// path and live for the whole run, like the platform's. Any thread may read a bundle; the tables and the
// information values are read from disk once and then cached.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/data/Value.h"
#include "kit/foundation/system/StringTable.h"
#include "kit/runtime/Object.h"

namespace kit {

class Bundle : public Object {
    KIT_OBJECT(Bundle, Object)

public:
    // The application's resources: "<folder of the executable>/Resources", else the first "Resources"
    // folder holding an Info.plist found walking up from the executable's folder.
    static std::shared_ptr<Bundle> main();
    // Makes the main bundle the folder at path (the simulated device and tests). Main thread.
    static void setMainBundlePath(const std::string& path);
    // The bundle of a folder, the same object for the same path; null when there is no folder there.
    static std::shared_ptr<Bundle> atPath(const std::string& path);

    const std::string& bundlePath() const { return m_path; }

    // The path of a resource, searched in the preferred localisations' "<language>.lproj" folders first,
    // then in the bundle's own folder; absent when none has it. `type` is the extension without the dot
    // (empty when the name carries it); `subfolder` is a folder inside those places.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type = "",
                                               const std::string& subfolder = "") const;

    // Information values: Info.plist, with the values set by setInfoValue winning. Null when absent.
    Value infoValue(const std::string& key) const;
    Value infoDictionary() const;
    // Overrides one information value for this run (the simulated device writes the content server's
    // address this way); a null value hides the file's value.
    void setInfoValue(const std::string& key, Value value);
    std::optional<std::string> identifier() const;               // "CFBundleIdentifier"
    std::optional<std::string> shortVersion() const;             // "CFBundleShortVersionString"
    std::optional<std::string> developmentLocalization() const;  // "CFBundleDevelopmentRegion"

    // The localisations the bundle has (its ".lproj" folders, without the extension), sorted.
    std::vector<std::string> localizations() const;
    // The bundle's localisations that match the device's preferred languages, best first; a language with
    // a region or script matches its bare language ("en-US" finds "en"). With no match, the development
    // localisation, or "en".
    std::vector<std::string> preferredLocalizations() const;

    // The text of `key` in the string table `table` ("Localizable" when empty) of the preferred
    // localisation. A missing entry gives `value` when it is not empty, else the key itself.
    virtual std::string localizedString(const std::string& key, const std::string& value = "",
                                        const std::string& table = "") const;

protected:
    // Made by atPath or main().
    explicit Bundle(std::string path);

private:
    const Dictionary& fileInfo() const;  // called with m_mutex held
    std::shared_ptr<const StringTable> tableAt(const std::string& path) const;

    std::string m_path;
    mutable std::mutex m_mutex;
    mutable std::optional<Dictionary> m_fileInfo;
    mutable std::optional<std::vector<std::string>> m_localizations;
    Dictionary m_overrides;
    mutable std::map<std::string, std::shared_ptr<const StringTable>> m_tables;
};

}  // namespace kit
