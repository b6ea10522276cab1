// The platform's account store stand-in, registered as "ACAccountStore": the device's Twitter accounts (by
// identifier) and whether the application has been granted access to them. Both are set by tests and the
// simulated device (`twitter <accounts> [granted|denied]`); the store never asks the user. Any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/base/Error.h"
#include "kit/runtime/Object.h"

namespace kit::services {

inline constexpr const char* AccountTypeIdentifierTwitter = "com.apple.twitter";

struct Account {
    std::string identifier;
    std::string username;
};

class AccountStore : public kit::Object {
    KIT_OBJECT(AccountStore, kit::Object)
public:
    static constexpr const char* ClassName = "ACAccountStore";

    // The device's settings.
    static void setTwitterAccounts(std::vector<std::string> identifiers);
    static std::vector<std::string> twitterAccounts();
    static void setAccessGranted(bool granted);
    static bool isAccessGranted();
    static void resetForTesting();  // no account, access granted

    // The accounts of the type while access is granted; none otherwise or for another type.
    std::vector<Account> accountsWithAccountType(const std::string& type) const;
    // Whether access to the type's accounts is granted (the account type's accessGranted).
    bool accessGrantedForAccountType(const std::string& type) const;
    // Answers on the main queue with the current grant, without asking anyone.
    using AccessCompletion = std::function<void(bool granted, std::optional<kit::Error> error)>;
    void requestAccessToAccountsWithType(const std::string& type, AccessCompletion completion) const;

protected:
    AccountStore() = default;
};

}  // namespace kit::services
