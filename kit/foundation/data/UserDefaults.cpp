/*
 * Keeps settings in dictionaries backed by files, with one shared Suite for each path held in a
 * process-wide registry. A call looks its Suite up under the registry lock, lets that lock go,
 * then works under the Suite's own lock, so the two are never held together. Reads and writes
 * first compare the file's stamp with the remembered one and reload when they differ; a change
 * then rewrites the whole file. The functions named Locked need the caller to hold the Suite's
 * mutex.
 */
#include "kit/foundation/data/UserDefaults.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

#include "kit/base/Log.h"
#include "kit/foundation/data/PlistTree.h"
#include "kit/foundation/data/PropertyList.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"

namespace kit {

namespace {

constexpr const char* DefaultBundleIdentifier = "com.tunavo.ringtones";
constexpr const char* FileExtension = ".plist";
constexpr const char* UnreadableDefaultsSuffix = ".unreadable";
// Bounds the search for a free name: for x.plist the tries run x.plist.unreadable,
// x.plist.unreadable.1 and so on up to x.plist.unreadable.999.
constexpr int MaxAsideNames = 1000;

// What identifies one version of a file: atomic writes replace the file, so a new inode means a new version
// even when size and time happen to match.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNanos = 0;

    static FileStamp of(const std::string& path) {
        struct stat info {};
        // Whatever makes stat fail gives the default stamp, so a file that cannot be examined
        // counts as absent, and two absent stamps compare equal.
        if (::stat(path.c_str(), &info) != 0) return {};
        return FileStamp{true, info.st_dev, info.st_ino, info.st_size,
                         int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
    }
    bool operator==(const FileStamp&) const = default;
};

// A slash would lead to another folder, and a NUL would cut the path short where it is passed on
// as a C string.
bool isUsableFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

struct UserDefaults::Suite {
    Suite(std::string suiteName, std::string suiteFolder, std::string filePath)
        : name(std::move(suiteName)), folder(std::move(suiteFolder)), path(std::move(filePath)) {}

    const std::string name;
    const std::string folder;
    const std::string path;  // empty for a suite kept in memory only

    std::mutex mutex;
    Dictionary values;
    Dictionary registered;
    FileStamp stamp;  // the version of the file that `values` matches
    bool loaded = false;
    bool unsaved = false;   // the last write failed
    bool readOnly = false;  // an unreadable file could not be moved aside: never write over it

    // Brings `values` up to date with the file when another process changed it. Called with the lock held.
    void refreshLocked() {
        if (path.empty()) return;
        const FileStamp current = FileStamp::of(path);
        if (loaded && current == stamp) return;
        if (loaded && unsaved) {
            log("UserDefaults: " + name + " changed on disk while a change of this process was unsaved; " +
                "the file's values win");
        }
        loaded = true;
        unsaved = false;
        // Stamped before reading: a file replaced during the read then differs from the stamp and
        // is read again next time. A stamp taken afterwards could pair old values with the new
        // file.
        stamp = current;
        // A different version of the file gets a new chance, so the write ban lasts only as long
        // as the version that caused it.
        readOnly = false;
        values.clear();
        if (!current.exists) return;
        auto read = PropertyList::readFile(path);
        if (read && read->dictionary()) {
            values = *read->dictionary();
            return;
        }
        moveAsideLocked(read ? std::string("the top level is not a dictionary") : read.error().toString());
    }

    void moveAsideLocked(const std::string& why) {
        for (int attempt = 0; attempt < MaxAsideNames; ++attempt) {
            std::string aside =
                path + UnreadableDefaultsSuffix + (attempt ? "." + std::to_string(attempt) : "");
            if (FileManager::fileExists(aside)) continue;
            if (auto moved = FileManager::moveItem(path, aside); moved) {
                log("UserDefaults: cannot read " + path + " (" + why + "); moved it to " + aside +
                    " and started " + name + " empty");
                stamp = FileStamp::of(path);
                return;
            }
            break;
        }
        readOnly = true;
        log("UserDefaults: cannot read " + path + " (" + why + ") nor move it aside; " + name +
            " starts empty and will not write over the file");
    }

    // Writes the whole suite. Called with the lock held.
    bool persistLocked() {
        if (path.empty()) return true;
        if (readOnly) {
            // The change stays in `values`; the flag makes synchronize try again, and makes
            // refreshLocked report the loss if the file changes first.
            unsaved = true;
            log("UserDefaults: not writing " + path +
                ": it holds an unreadable file that could not be moved aside");
            return false;
        }
        // `bytes` carries the first failure of encoding, making the folder or writing to the one
        // report below, and each step runs only while it still holds data. Encoding comes first,
        // so a value that cannot be encoded leaves the disk untouched.
        auto bytes = PropertyList::write(Value(values), PropertyList::Format::Binary);
        if (bytes && !FileManager::fileExists(folder)) {
            if (auto made = FileManager::createDirectory(folder); !made)
                bytes = std::unexpected(made.error());
        }
        if (bytes) {
            if (auto written = FileManager::writeAtomically(path, *bytes); !written)
                bytes = std::unexpected(written.error());
        }
        if (!bytes) {
            unsaved = true;
            log("UserDefaults: cannot write " + path + ": " + bytes.error().toString());
            return false;
        }
        unsaved = false;
        // Records this process's own write, or the next refresh would take it for a foreign change
        // and read the file back.
        stamp = FileStamp::of(path);
        return true;
    }

    // A stored value wins over a registered default. The result is a copy, since the dictionaries
    // may change once the lock is released.
    Value read(const std::string& key) {
        std::lock_guard lock(mutex);
        refreshLocked();
        if (auto it = values.find(key); it != values.end()) return it->second;
        if (auto it = registered.find(key); it != registered.end()) return it->second;
        return Value();
    }

    void write(const std::string& key, const Value& value) {
        std::lock_guard lock(mutex);
        // The file is rewritten whole, so other processes' keys must be picked up first or this
        // write would drop them.
        refreshLocked();
        if (value.isNull()) {
            if (values.erase(key) == 0) return;
        } else {
            values.insert_or_assign(key, value);
        }
        persistLocked();
    }
};

namespace {

// Handles with the same name share one Suite, and so one lock and one set of values; a named suite
// called like the bundle identifier is the standard suite itself.
struct SuiteRegistry {
    std::mutex mutex;
    std::string bundleIdentifier = DefaultBundleIdentifier;
    std::map<std::string, std::shared_ptr<UserDefaults::Suite>> suites;  // by file path, or "memory:" name
};

SuiteRegistry& suiteRegistry() {
    static SuiteRegistry instance;
    return instance;
}

}  // namespace

UserDefaults UserDefaults::standardUserDefaults() {
    return UserDefaults();
}

UserDefaults::UserDefaults(std::string suiteName) : m_suiteName(std::move(suiteName)) {}

void UserDefaults::setBundleIdentifier(std::string identifier) {
    std::lock_guard lock(suiteRegistry().mutex);
    suiteRegistry().bundleIdentifier = std::move(identifier);
}

std::string UserDefaults::bundleIdentifier() {
    std::lock_guard lock(suiteRegistry().mutex);
    return suiteRegistry().bundleIdentifier;
}

void UserDefaults::resetForTesting() {
    std::lock_guard lock(suiteRegistry().mutex);
    suiteRegistry().suites.clear();
}

std::shared_ptr<UserDefaults::Suite> UserDefaults::suite() const {
    SuiteRegistry& r = suiteRegistry();
    std::lock_guard lock(r.mutex);
    // Looked up on each call, so existing standard handles follow a later setBundleIdentifier to
    // the other file.
    const std::string name = m_suiteName.value_or(r.bundleIdentifier);
    const bool usable = isUsableFileName(name);
    const std::string folder = Sandbox::preferencesPath();
    const std::string path = usable ? Sandbox::join(folder, name + FileExtension) : "";
    const std::string key = usable ? path : "memory:" + name;
    auto& slot = r.suites[key];
    // Only the lookup that creates the Suite logs, so an unusable name is not reported again on
    // each call.
    if (!slot) {
        if (!usable)
            log("UserDefaults: \"" + name + "\" cannot name a defaults file; the suite lives in memory only");
        slot = std::make_shared<Suite>(name, folder, path);
    }
    return slot;
}

Value UserDefaults::objectForKey(const std::string& key) const {
    return suite()->read(key);
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    return objectForKey(key).asString();
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
    const Value value = objectForKey(key);
    // asInteger gives nothing for a boolean, so it is converted here. The type test matters
    // because asBool also accepts numbers: without it a stored 7 would read as 1.
    if (auto flag = value.type() == Value::Type::Boolean ? value.asBool() : std::nullopt)
        return *flag ? 1 : 0;
    return value.asInteger().value_or(0);
}

bool UserDefaults::boolForKey(const std::string& key) const {
    return objectForKey(key).asBool().value_or(false);
}

double UserDefaults::doubleForKey(const std::string& key) const {
    const Value value = objectForKey(key);
    // As in integerForKey: without the type test a stored 2.5 would read as 1.0.
    if (auto flag = value.type() == Value::Type::Boolean ? value.asBool() : std::nullopt)
        return *flag ? 1.0 : 0.0;
    return value.asReal().value_or(0.0);
}

std::optional<Data> UserDefaults::dataForKey(const std::string& key) const {
    const Value value = objectForKey(key);
    return value.data() ? std::optional<Data>(*value.data()) : std::nullopt;
}

std::optional<Array> UserDefaults::arrayForKey(const std::string& key) const {
    const Value value = objectForKey(key);
    return value.array() ? std::optional<Array>(*value.array()) : std::nullopt;
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
    const Value value = objectForKey(key);
    return value.dictionary() ? std::optional<Dictionary>(*value.dictionary()) : std::nullopt;
}

// The tree built here is only a test and is dropped. The suite is encoded as one list, so a single
// value that cannot be encoded would make later writes of the whole suite fail while it stayed
// there.
ErrorOr<void> UserDefaults::setObject(const Value& value, const std::string& key) {
    if (!value.isNull()) {
        // Checked before anything changes, so a refused value loses nothing.
        if (auto storable = PlistTree::fromValue(value); !storable) {
            return fail(storable.error().domain, storable.error().code,
                        "Cannot store the value of \"" + key +
                            "\" in user defaults: " + storable.error().description);
        }
    }
    suite()->write(key, value);
    return {};
}

void UserDefaults::setInteger(int64_t value, const std::string& key) {
    suite()->write(key, Value(value));
}

void UserDefaults::setBool(bool value, const std::string& key) {
    suite()->write(key, Value(value));
}

void UserDefaults::setDouble(double value, const std::string& key) {
    suite()->write(key, Value(value));
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    // A null Value is how write is told to erase; a registered default for the key then shows
    // through again.
    suite()->write(key, Value());
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    auto s = suite();
    std::lock_guard lock(s->mutex);
    for (const auto& [key, value] : defaults) s->registered.insert_or_assign(key, value);
}

bool UserDefaults::synchronize() {
    auto s = suite();
    std::lock_guard lock(s->mutex);
    s->refreshLocked();
    // Still unsaved here means the refresh found the file unchanged; had it changed, the refresh
    // would have dropped the pending change and cleared the flag.
    if (s->unsaved) return s->persistLocked();
    return !s->readOnly;
}

}  // namespace kit
