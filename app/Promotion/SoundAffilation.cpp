/*
 * Turns a sound's optional links into two parallel lists, titles and links. The type number is
 * both the case in urlForType and the row in LinkTypes, so the two must keep the same order.
 * titlesForUrlArray and urlArray walk the types alike and skip the same absent links, which makes
 * entry i of one list belong to entry i of the other.
 */
#include "app/Promotion/SoundAffilation.h"

#include <array>

#include "app/Promotion/AppStoreLinkDetector.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/Bundle.h"

namespace tunavo {

namespace {
struct LinkType {
    const char* titleKey;
    const char* parameter;
};
constexpr std::array<LinkType, 3> LinkTypes = {{
    {"Learn more...", "ct=tunavo_artist"},
    {"More music...", "ct=tunavo_track"},
    {"Get ringtone without sync", "ct=tunavo_ringtone"},
}};
constexpr const char* LinkFormat = "%s%s%s";
}  // namespace

std::optional<std::string> SoundAffilation::urlForType(const Sound& sound, unsigned type) {
    switch (type) {
        case 0:
            return sound.affilateAuthorInfoURL();
        case 1:
            return sound.affilateSoundInfoURL();
        case 2:
            return sound.affilateRingtoneURL();
        default:
            return std::nullopt;
    }
}

std::optional<std::string> SoundAffilation::affilateParameterForType(unsigned type) {
    if (type >= LinkTypes.size()) return std::nullopt;
    return LinkTypes[type].parameter;
}

std::optional<std::string> SoundAffilation::titleForType(unsigned type) {
    if (type >= LinkTypes.size()) return std::nullopt;
    auto bundle = kit::Bundle::main();
    // Without a bundle the English key itself serves as the title.
    if (!bundle) return LinkTypes[type].titleKey;
    return bundle->localizedString(LinkTypes[type].titleKey, "");
}

std::optional<std::vector<std::string>> SoundAffilation::titlesForUrlArray(const Sound& sound) {
    std::vector<std::string> titles;
    for (unsigned type = 0; type < LinkTypes.size(); ++type)
        if (urlForType(sound, type)) titles.push_back(titleForType(type).value_or(""));
    if (titles.empty()) return std::nullopt;
    return titles;
}

std::optional<std::vector<std::string>> SoundAffilation::urlArray(const Sound& sound) {
    std::vector<std::string> links;
    for (unsigned type = 0; type < LinkTypes.size(); ++type) {
        auto link = urlForType(sound, type);
        if (!link) continue;
        // Links the detector does not accept go out unchanged but keep their place in the list.
        if (!AppStoreLinkDetector::isValidAppOrSoundLink(*link)) {
            links.push_back(*link);
            continue;
        }
        // A link ending in "/id5" gets "?ct=tunavo_artist"; one ending in "/id5?mt=8" already has
        // a query and gets "&ct=tunavo_artist".
        const char* separator = link->find('?') == std::string::npos ? "?" : "&";
        links.push_back(kit::format(LinkFormat, link->c_str(), separator, LinkTypes[type].parameter));
    }
    if (links.empty()) return std::nullopt;
    return links;
}

}  // namespace tunavo
