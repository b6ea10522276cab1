/*
 * Keeps text items by service and key in one property-list file that is loaded whole for each
 * lookup and saved whole after a change. Callers take a single mutex and then load through
 * readLocked(). Changes go through update(), which hands a function a copy of one service's items
 * and saves only when that function reports a change. The mutex is not recursive, so the helpers
 * that read and write the file rely on their caller to hold it.
 */
#include "kit/foundation/system/Keychain.h"

#include <mutex>

#include "kit/base/Log.h"
#include "kit/foundation/data/PropertyList.h"
#include "kit/foundation/data/Utf8.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"

namespace kit {

namespace {

constexpr const char* FileName = "Keychain.plist";
constexpr const char* ErrorDomain = "KeychainErrorDomain";
constexpr const char* UnreadableKeychainSuffix = ".unreadable";

std::mutex& keychainMutex() {
    static std::mutex mutex;
    return mutex;
}

// The whole keychain: service -> (key -> text). Called with the lock held. A file that is not a keychain
// is moved aside so that the next write does not lose it silently; when it cannot be moved, an error.
ErrorOr<Dictionary> readLocked(const std::string& path) {
    if (!FileManager::fileExists(path)) return Dictionary{};
    auto read = PropertyList::readFile(path);
    if (read && read->dictionary()) return *read->dictionary();
    const std::string why = read ? std::string("the top level is not a dictionary") : read.error().toString();
    const std::string aside = path + UnreadableKeychainSuffix;
    // An earlier file under that name is deleted first. The result is ignored because the move
    // below decides whether the call succeeds.
    if (FileManager::fileExists(aside)) (void)FileManager::removeItem(aside);
    if (auto moved = FileManager::moveItem(path, aside); !moved) {
        // Answering an empty dictionary here would let the next write replace the file that could
        // not be read.
        return fail(ErrorDomain, 1, "cannot read " + path + " (" + why + ") nor move it aside");
    }
    log("Keychain: cannot read " + path + " (" + why + "); moved it to " + aside + " and started empty");
    return Dictionary{};
}

ErrorOr<void> writeLocked(const std::string& path, const Dictionary& items) {
    KIT_TRY(auto bytes, PropertyList::write(Value(items), PropertyList::Format::Binary));
    return FileManager::writeAtomically(path, bytes);
}

Dictionary serviceItems(const Dictionary& all, const std::string& service) {
    auto it = all.find(service);
    // An entry that is not a dictionary counts as a service with no items; storing into that
    // service then replaces the entry.
    if (it == all.end() || !it->second.dictionary()) return {};
    return *it->second.dictionary();
}

// Reads, changes one service's items and writes back, all under the lock.
template <class Change>
ErrorOr<void> update(const std::string& service, Change change) {
    std::lock_guard lock(keychainMutex());
    const std::string file = Keychain::path();
    KIT_TRY(auto all, readLocked(file));
    Dictionary items = serviceItems(all, service);
    // No change means no write, which is how removing a missing item succeeds.
    if (!change(items)) return {};
    // A service left without items is dropped from the file instead of staying as an empty
    // dictionary.
    if (items.empty())
        all.erase(service);
    else
        all[service] = Value(std::move(items));
    auto written = writeLocked(file, all);
    if (!written) log("Keychain: cannot write " + file + ": " + written.error().toString());
    return written;
}

}  // namespace

// Aborts through Sandbox::home() when no home was set.
std::string Keychain::path() {
    return Sandbox::join(Sandbox::libraryPath(), FileName);
}

std::optional<std::string> Keychain::stringForKey(const std::string& service, const std::string& key) {
    std::lock_guard lock(keychainMutex());
    auto all = readLocked(path());
    // To the caller a failed read looks like a missing item, so the reason goes to the log.
    if (!all) {
        log("Keychain: " + all.error().toString());
        return std::nullopt;
    }
    const Dictionary items = serviceItems(*all, service);
    auto it = items.find(key);
    if (it == items.end()) return std::nullopt;
    return it->second.asString();
}

ErrorOr<void> Keychain::setString(const std::string& value, const std::string& service,
                                  const std::string& key) {
    // All three are checked before update() takes the lock or reads the file.
    for (const std::string* text : {&value, &service, &key}) {
        if (!isValidUtf8(*text) || text->find('\0') != std::string::npos)
            return fail(ErrorDomain, 2, "a keychain item's service, key and text must be UTF-8 without NUL");
    }
    return update(service, [&](Dictionary& items) {
        items[key] = Value(value);
        return true;
    });
}

ErrorOr<void> Keychain::removeItem(const std::string& service, const std::string& key) {
    return update(service, [&](Dictionary& items) { return items.erase(key) > 0; });
}

ErrorOr<void> Keychain::removeAllItems(const std::string& service) {
    return update(service, [&](Dictionary& items) {
        // Must be taken before clear(), so that a service with no items causes no write.
        const bool had = !items.empty();
        items.clear();
        return had;
    });
}

std::vector<std::string> Keychain::keysForService(const std::string& service) {
    std::lock_guard lock(keychainMutex());
    auto all = readLocked(path());
    if (!all) return {};
    std::vector<std::string> keys;
    for (const auto& [key, value] : serviceItems(*all, service)) keys.push_back(key);
    return keys;
}

}  // namespace kit
