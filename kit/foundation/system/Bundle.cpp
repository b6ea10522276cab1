/*
 * Finds files in a resource folder, preferring the folders of the user's languages, and serves its
 * information values and translated texts. A text lookup goes from localizedString through
 * pathForResource, which takes its folder order from preferredLocalizations, to tableAt, which
 * parses and caches the file. One process-wide mutex guards the main bundle and the bundles by
 * path, while each bundle's own mutex guards its caches and overrides. That second mutex is not
 * recursive, so the public methods that lock it must be called without it held.
 */
#include "kit/foundation/system/Bundle.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>

#include "kit/base/Log.h"
#include "kit/foundation/data/PropertyList.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/runtime/Class.h"

namespace kit {

KIT_DEFINE_CLASS(Bundle, "NSBundle")

namespace {

constexpr const char* ResourcesFolder = "Resources";
constexpr const char* InfoFileName = "Info.plist";
constexpr const char* LocalizationExtension = ".lproj";
constexpr const char* BaseLocalization = "Base";
constexpr const char* DefaultTable = "Localizable";
constexpr const char* StringsType = "strings";
// The last resort of preferredLocalizations, when no localisation matches and the information
// values name no development region.
constexpr const char* FallbackLanguage = "en";
constexpr const char* IdentifierKey = "CFBundleIdentifier";
constexpr const char* ShortVersionKey = "CFBundleShortVersionString";
constexpr const char* DevelopmentRegionKey = "CFBundleDevelopmentRegion";

// Guards both mainBundleStorage() and bundlesByPath(); hold it while using the references they
// return. Function-local statics are made on first use, so a static initialiser in another file
// can already ask for a bundle.
std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Bundle>& mainBundleStorage() {
    static std::shared_ptr<Bundle> bundle;
    return bundle;
}

std::map<std::string, std::shared_ptr<Bundle>>& bundlesByPath() {
    static std::map<std::string, std::shared_ptr<Bundle>> bundles;
    return bundles;
}

bool isFolder(const std::string& path) {
    bool isDirectory = false;
    return FileManager::fileExists(path, isDirectory) && isDirectory;
}

// Works on the text alone: "/opt/app/run" gives "/opt/app", "/run" gives "/" and "run" gives ".".
// Both "/" and "." come back unchanged, so a loop going upwards has to stop at them itself.
std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string executableFolder() {
    char buffer[PATH_MAX];
    // readlink writes no terminating null, so the returned length is what marks the end of the
    // path.
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        log("Bundle: cannot find the executable's folder; using the working folder");
        return ".";
    }
    return parentOf(std::string(buffer, static_cast<size_t>(length)));
}

// A Resources folder beside the executable wins even without an Info.plist; further up the file is
// required, so an unrelated folder of that name is passed over. For /opt/app/bin/run the walk
// tries /opt/app/bin, /opt/app, /opt and /.
std::string findMainBundlePath() {
    const std::string start = executableFolder();
    std::string beside = Sandbox::join(start, ResourcesFolder);
    if (isFolder(beside)) {
        return beside;
    }
    for (std::string folder = start;; folder = parentOf(folder)) {
        std::string candidate = Sandbox::join(folder, ResourcesFolder);
        if (FileManager::fileExists(Sandbox::join(candidate, InfoFileName))) {
            return candidate;
        }
        // Tested after the candidate, so the topmost folder is searched too. Without this break
        // the loop would not end.
        if (folder == "/" || folder == ".") {
            break;
        }
    }
    log("Bundle: no Resources folder with an Info.plist beside or above " + start + "; the main bundle is " +
        beside + ", which does not exist");
    return beside;
}

// Language identifiers compare without regard to case, and "_" and "-" alike.
std::string normalizedLanguage(const std::string& identifier) {
    std::string normal = identifier;
    for (char& c : normal) {
        // tolower is undefined for negative values, so a byte outside ASCII has to pass through
        // unsigned char first.
        c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return normal;
}

// Expects text from normalizedLanguage, where "-" is the one separator: "pt-br" gives "pt".
// Without a dash find returns npos and substr keeps the whole text.
std::string languagePart(const std::string& normalized) {
    return normalized.substr(0, normalized.find('-'));
}

// The best localisation for one preferred language: the identifier itself, then its shorter forms (cut
// at each "-" from the end), then any localisation of the same bare language.
std::optional<std::string> matchLanguage(const std::string& preferred,
                                         const std::vector<std::string>& available) {
    // Gives back the folder's own spelling, not the normalised one, because pathForResource builds
    // a path from it. "Base" is passed over since it names shared resources rather than a
    // language.
    auto find = [&](auto&& equal) -> std::optional<std::string> {
        for (const auto& localization : available) {
            if (localization != BaseLocalization && equal(normalizedLanguage(localization)))
                return localization;
        }
        return std::nullopt;
    };
    // "zh_Hans_CN" is tried as "zh-hans-cn", "zh-hans" and "zh"; then the candidate becomes empty
    // and the loop ends.
    for (std::string candidate = normalizedLanguage(preferred); !candidate.empty();) {
        if (auto found = find([&](const std::string& l) { return l == candidate; })) return found;
        size_t dash = candidate.find_last_of('-');
        candidate = dash == std::string::npos ? std::string() : candidate.substr(0, dash);
    }
    // With only "en-GB" available, "en-AU" fails as "en-au" and "en" above, but matches here on
    // the shared "en". Among several such localisations the first in the list wins.
    const std::string language = languagePart(normalizedLanguage(preferred));
    return find([&](const std::string& l) { return languagePart(l) == language; });
}

}  // namespace

Bundle::Bundle(std::string path) : m_path(std::move(path)) {}

// The search for the folder runs only when nothing is stored yet, so an earlier setMainBundlePath
// prevents it.
std::shared_ptr<Bundle> Bundle::main() {
    std::lock_guard lock(registryMutex());
    auto& bundle = mainBundleStorage();
    if (!bundle) {
        bundle = Bundle::create(findMainBundlePath());
    }
    return bundle;
}

// Swaps the stored pointer without checking that the folder exists. Code that already holds the
// former main bundle keeps that object, with its own caches and overrides.
void Bundle::setMainBundlePath(const std::string& path) {
    std::lock_guard lock(registryMutex());
    mainBundleStorage() = Bundle::create(path);
}

std::shared_ptr<Bundle> Bundle::atPath(const std::string& path) {
    // Checked before the map is touched, so a missing folder leaves no entry behind and can be
    // asked for again once it exists.
    if (!isFolder(path)) {
        return nullptr;
    }
    std::lock_guard lock(registryMutex());
    // The key is the path exactly as written, so two spellings of one folder give two bundles. A
    // new key starts as a null pointer, which the next test fills.
    auto& bundle = bundlesByPath()[path];
    if (!bundle) {
        bundle = Bundle::create(path);
    }
    return bundle;
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type,
                                                   const std::string& subfolder) const {
    if (name.empty()) {
        return std::nullopt;
    }
    const std::string fileName = type.empty() ? name : name + "." + type;
    std::vector<std::string> places;
    // For "Title" and "strings" with German preferred, "de.lproj/Title.strings" is tried before
    // "Title.strings" in the bundle's own folder.
    for (const auto& localization : preferredLocalizations()) {
        places.push_back(Sandbox::join(m_path, localization + LocalizationExtension));
    }
    places.push_back(m_path);
    for (const auto& place : places) {
        std::string path = Sandbox::join(Sandbox::join(place, subfolder), fileName);
        if (FileManager::fileExists(path)) {
            return path;
        }
    }
    return std::nullopt;
}

const Dictionary& Bundle::fileInfo() const {
    if (!m_fileInfo) {
        // Set before reading, so a missing, unreadable or non-dictionary file leaves an empty
        // dictionary that is not read again. The returned reference points into guarded state and
        // may be used only while m_mutex is held.
        m_fileInfo.emplace();
        const std::string path = Sandbox::join(m_path, InfoFileName);
        if (FileManager::fileExists(path)) {
            auto read = PropertyList::readFile(path);
            if (!read) {
                log("Bundle: cannot read " + path + ": " + read.error().toString());
            } else if (const Dictionary* values = read->dictionary()) {
                *m_fileInfo = *values;
            } else {
                log("Bundle: " + path + " does not hold a dictionary");
            }
        }
    }
    return *m_fileInfo;
}

Value Bundle::infoValue(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    // The override's presence decides, not its content: one holding null is returned as it is and
    // so hides the file's value.
    if (auto overridden = m_overrides.find(key); overridden != m_overrides.end()) {
        return overridden->second;
    }
    const Dictionary& values = fileInfo();
    auto found = values.find(key);
    return found == values.end() ? Value() : found->second;
}

Value Bundle::infoDictionary() const {
    std::lock_guard lock(m_mutex);
    // A copy, so merging the overrides leaves the cached file values intact; erasing a key here
    // matches the null that infoValue gives for it.
    Dictionary values = fileInfo();
    for (const auto& [key, value] : m_overrides) {
        if (value.isNull()) {
            values.erase(key);
        } else {
            values[key] = value;
        }
    }
    return Value(std::move(values));
}

void Bundle::setInfoValue(const std::string& key, Value value) {
    std::lock_guard lock(m_mutex);
    m_overrides[key] = std::move(value);
}

std::optional<std::string> Bundle::identifier() const {
    return infoValue(IdentifierKey).asString();
}
std::optional<std::string> Bundle::shortVersion() const {
    return infoValue(ShortVersionKey).asString();
}
std::optional<std::string> Bundle::developmentLocalization() const {
    return infoValue(DevelopmentRegionKey).asString();
}

std::vector<std::string> Bundle::localizations() const {
    {
        // Held only for the look at the cache, so the directory is listed without blocking other
        // readers. Two threads may both do the listing; the later one just stores its result over
        // the first.
        std::lock_guard lock(m_mutex);
        if (m_localizations) {
            return *m_localizations;
        }
    }
    // The folders of a bundle do not change while the application runs, so they are listed once.
    std::vector<std::string> found;
    const std::string extension = LocalizationExtension;
    if (auto names = FileManager::contentsOfDirectory(m_path)) {
        for (const auto& name : *names) {
            // The strict size test rejects a folder named just ".lproj", which would give an empty
            // language. "de.lproj" has 8 characters, 6 of them extension, leaving "de".
            if (name.size() > extension.size() && name.ends_with(extension) &&
                isFolder(Sandbox::join(m_path, name))) {
                found.push_back(name.substr(0, name.size() - extension.size()));
            }
        }
    }
    std::lock_guard lock(m_mutex);
    m_localizations = found;
    return found;
}

std::vector<std::string> Bundle::preferredLocalizations() const {
    const std::vector<std::string> available = localizations();
    std::vector<std::string> preferred;
    for (const auto& language : Device::current().preferredLanguages()) {
        auto match = matchLanguage(language, available);
        // Several preferred languages can lead to one folder: "en-GB", "en-US" and "de" with "en"
        // and "de" available give "en", "de". The earliest position is kept.
        if (match && std::find(preferred.begin(), preferred.end(), *match) == preferred.end()) {
            preferred.push_back(*match);
        }
    }
    if (preferred.empty()) {
        // This name is not checked against the available folders; pathForResource simply finds
        // nothing there and goes on to the bundle's own folder.
        preferred.push_back(developmentLocalization().value_or(FallbackLanguage));
    }
    return preferred;
}

std::shared_ptr<const StringTable> Bundle::tableAt(const std::string& path) const {
    {
        std::lock_guard lock(m_mutex);
        if (auto cached = m_tables.find(path); cached != m_tables.end()) {
            return cached->second;
        }
    }
    std::shared_ptr<const StringTable> table;
    if (auto bytes = FileManager::readFile(path)) {
        table = std::make_shared<const StringTable>(StringTable::parse(*bytes, path));
    } else {
        log("Bundle: cannot read the string table " + path + ": " + bytes.error().toString());
        // An empty table is cached after a failed read too, so the failure is logged once and not
        // retried on each lookup.
        table = std::make_shared<const StringTable>();
    }
    std::lock_guard lock(m_mutex);
    // If another thread stored the same table during the parse, emplace keeps that one and this
    // copy is dropped, so callers share one table per path.
    return m_tables.emplace(path, std::move(table)).first->second;
}

std::string Bundle::localizedString(const std::string& key, const std::string& value,
                                    const std::string& table) const {
    // Only the first table file found is consulted. A key missing from it gives the fallback, not
    // the text of the next preferred language.
    auto path = pathForResource(table.empty() ? DefaultTable : table, StringsType);
    if (path) {
        if (auto text = tableAt(*path)->lookup(key)) {
            return *text;
        }
    }
    return value.empty() ? key : value;
}

}  // namespace kit
