// The device's keychain: text items found by a service name and a key, kept as one property list in the
// device's Library ("Library/Keychain.plist", written atomically after every change), so they outlive a
// relaunch and go only when removed. Each call reads the file afresh, so a change of the device home or a
// write by another process is seen at once. Any thread: calls are serialised by one lock.
// A file that cannot be read is moved aside ("Keychain.plist.unreadable"), reported, and the keychain
// starts empty.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/base/Error.h"

namespace kit {

class Keychain {
public:
    // The stored text, or empty when the service holds nothing under the key.
    static std::optional<std::string> stringForKey(const std::string& service, const std::string& key);
    // Stores (or replaces) the text. Text that is not UTF-8 or holds a NUL is refused and changes nothing.
    static ErrorOr<void> setString(const std::string& value, const std::string& service,
                                   const std::string& key);
    // Removing an item that is not there succeeds.
    static ErrorOr<void> removeItem(const std::string& service, const std::string& key);
    // Every item of the service.
    static ErrorOr<void> removeAllItems(const std::string& service);
    // The keys the service holds, sorted.
    static std::vector<std::string> keysForService(const std::string& service);

    // <Library>/Keychain.plist
    static std::string path();
};

}  // namespace kit
