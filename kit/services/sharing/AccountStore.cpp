/*
 * Keeps one process-wide set of account identifiers and a grant flag behind a single mutex. The
 * static methods write and read these settings, while the instance methods hold no state of their
 * own and answer through the static readers. Callers receive copies, so a returned list does not
 * follow later changes.
 */
#include "kit/services/sharing/AccountStore.h"

#include <mutex>

#include "kit/foundation/loop/Queues.h"

namespace kit::services {

KIT_DEFINE_CLASS(AccountStore, AccountStore::ClassName)

namespace {
struct AccountSettings {
    std::mutex mutex;
    std::vector<std::string> twitter;
    bool granted = true;
};

AccountSettings& accountSettings() {
    // Built on the first call, so it is ready even for code that runs during static
    // initialisation; the language makes that first call thread-safe.
    static AccountSettings shared;
    return shared;
}
}  // namespace

void AccountStore::setTwitterAccounts(std::vector<std::string> identifiers) {
    std::lock_guard lock(accountSettings().mutex);
    accountSettings().twitter = std::move(identifiers);
}

std::vector<std::string> AccountStore::twitterAccounts() {
    std::lock_guard lock(accountSettings().mutex);
    return accountSettings().twitter;
}

void AccountStore::setAccessGranted(bool granted) {
    std::lock_guard lock(accountSettings().mutex);
    accountSettings().granted = granted;
}

bool AccountStore::isAccessGranted() {
    std::lock_guard lock(accountSettings().mutex);
    return accountSettings().granted;
}

void AccountStore::resetForTesting() {
    std::lock_guard lock(accountSettings().mutex);
    accountSettings().twitter.clear();
    accountSettings().granted = true;
}

std::vector<Account> AccountStore::accountsWithAccountType(const std::string& type) const {
    // Both static readers take the mutex themselves, so it must not be held here: std::mutex is
    // not recursive. An identifier "anna" comes out as {"anna", "@anna"}.
    if (type != AccountTypeIdentifierTwitter || !isAccessGranted()) return {};
    std::vector<Account> accounts;
    for (const std::string& identifier : twitterAccounts())
        accounts.push_back({identifier, "@" + identifier});
    return accounts;
}

bool AccountStore::accessGrantedForAccountType(const std::string& type) const {
    return type == AccountTypeIdentifierTwitter && isAccessGranted();
}

void AccountStore::requestAccessToAccountsWithType(const std::string& type,
                                                   AccessCompletion completion) const {
    // Read at the time of the call; a grant changed before the queued block runs does not alter
    // the answer.
    const bool granted = accessGrantedForAccountType(type);
    kit::MainQueue::async([granted, completion = std::move(completion)] {
        // Calling an empty std::function would throw, so a missing completion is skipped.
        if (completion) completion(granted, std::nullopt);
    });
}

}  // namespace kit::services
