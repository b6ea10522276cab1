/*
 * Looks up sharing texts in the main bundle's information. Each named getter passes its key to
 * value(), which reads the bundle again on every call; the only state kept between calls is the
 * set of keys already reported missing.
 */
#include "app/Sharing/TNVSharingSettings.h"

#include <mutex>
#include <set>

#include "kit/base/Log.h"
#include "kit/foundation/system/Bundle.h"

namespace tunavo {

std::string TNVSharingSettings::value(const char* key) {
    auto bundle = kit::Bundle::main();
    if (auto text = bundle ? bundle->infoValue(key).asString() : std::nullopt) return *text;
    static std::mutex mutex;
    static std::set<std::string> reported;
    // Guards only the set of reported keys, so a lookup that finds its text returns without taking
    // the lock.
    std::lock_guard lock(mutex);
    if (reported.insert(key).second) kit::logf("Sharing: the bundle information has no %s", key);
    return {};
}

std::string TNVSharingSettings::makerSite() {
    return value(MakerSiteInfoKey);
}
std::string TNVSharingSettings::productShortLink() {
    return value(ProductShortLinkInfoKey);
}
std::string TNVSharingSettings::facebookPage() {
    return value(FacebookPageInfoKey);
}
std::string TNVSharingSettings::shortener() {
    return value(ShortenerInfoKey);
}
std::string TNVSharingSettings::shortenerLogin() {
    return value(ShortenerLoginInfoKey);
}
std::string TNVSharingSettings::shortenerApiKey() {
    return value(ShortenerApiKeyInfoKey);
}

}  // namespace tunavo
