// The outside sharing framework's central services, on which the share screen and the sharers stand: the
// root screen its own screens are presented from, the logout of all its sharers (found by kind), the network
// test, the credential store (the device's keychain, one service per sharer), the main string table and URL
// escaping. Static; main thread, except the credential store and the escaping, which any thread may use.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/base/Error.h"
#include "kit/runtime/Class.h"
#include "kit/ui/ViewController.h"

namespace kit::services::sharing {

class Sharer;

// Posted with the sharer (or, for a class logout, its kit::runtime::Class) as object.
inline constexpr const char* ServiceStateChangedNotification = "ServiceStateChanged";
inline constexpr const char* SendDidFinishNotification = "RLYSendDidFinish";
inline constexpr const char* SendDidCancelNotification = "RLYSendDidCancel";
inline constexpr const char* SendDidFailWithErrorNotification = "RLYSendDidFailWithError";

// The characters escaped on top of those a URL may never hold as they are.
inline constexpr const char* UrlEscapedCharacters = "!*'();:@&=+$,/?%#[]";

class SharingServices {
public:
    // The screen the framework presents its own screens from; held weakly. Clear forgets it and the
    // current sharer.
    static void setRootViewController(const std::shared_ptr<kit::ui::ViewController>& root);
    static std::shared_ptr<kit::ui::ViewController> rootViewController();
    static void setCurrentSharer(const std::shared_ptr<Sharer>& sharer);
    static std::shared_ptr<Sharer> currentSharer();
    static void clear();

    // The sharer classes the framework knows: every registered, available kind of Sharer that can be made
    // (the abstract bases are not sharers), by name. A sharer joins by registering its class.
    static std::vector<const kit::runtime::Class*> sharerClasses();
    // Runs the class logout of every sharer class.
    static void logoutOfAll();

    // YES when the internet is reachable.
    static bool connected();

    // Credentials: one text per sharer (its class name) and key, kept in the keychain. A failed write is
    // logged and handed back.
    static ErrorOr<void> setAuthValue(const std::string& value, const std::string& key,
                                      const std::string& sharerId);
    static std::optional<std::string> getAuthValue(const std::string& key, const std::string& sharerId);
    static void removeAuthValue(const std::string& key, const std::string& sharerId);

    // The text of `key` in the main string table, each "%@" (and "%d") filled in order with `arguments`.
    static std::string localizedString(const std::string& key,
                                       const std::vector<std::string>& arguments = {});
    // The text's UTF-8 bytes percent-escaped: all but letters, digits and "-._~".
    static std::string urlEncode(const std::string& text);

    // Tests: forgets the root and the current sharer.
    static void resetForTesting();
};

// Fills each "%@" or "%d" of the format in order; a missing argument leaves the placeholder empty.
std::string fillPlaceholders(const std::string& format, const std::vector<std::string>& arguments);

}  // namespace kit::services::sharing
