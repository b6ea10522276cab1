/*
 * Converts a parsed document into wall info objects and picks from them the banners this device
 * may show. The path patterns decide which class each part of the document becomes, and
 * prepareBanners relies on the slots and banners made that way. It drops the slots held back until
 * release, finds a banner list in the best available language for each remaining slot, narrows
 * premium lists by whether the slot is installed, and shuffles the result. The wall info itself is
 * only read, so every call starts from the same data and differs only in the draws and the
 * device's state.
 */
#include "app/Lumora/LMLumoraInfo.h"

#include <cstdlib>
#include <mutex>
#include <random>

#include "app/Lumora/LMAffiliate.h"
#include "app/Lumora/LMBadge.h"
#include "app/Lumora/LMConfig.h"
#include "app/Lumora/LMSlot.h"

namespace tunavo {

namespace {

// The default draw: one engine for every thread that draws, behind a lock.
uint32_t engineDraw(uint32_t upperBound) {
    static auto& mutex = *new std::mutex;  // never destroyed: the wall's thread may run during exit
    static auto& engine = *new std::mt19937{std::random_device{}()};  // never destroyed, as above
    std::lock_guard lock(mutex);
    // The distribution includes both ends, hence the minus one: an upperBound of 3 gives 0, 1 or
    // 2. Zero is not allowed, as the unsigned subtraction would wrap to the largest value.
    return std::uniform_int_distribution<uint32_t>(0, upperBound - 1)(engine);
}

void registerWallInfo(const kit::runtime::Class& cls) {
    kit::runtime::addMethod<LMLumoraInfo::UniformRandom>(
        cls, [](const kit::runtime::Class&, uint32_t upperBound) { return engineDraw(upperBound); });
}

// Goes through the class operation instead of calling engineDraw directly, so that a replaced draw
// also governs the shuffle below.
uint32_t uniform(uint32_t upperBound) {
    return kit::runtime::invokeClass<LMLumoraInfo::UniformRandom>(LMLumoraInfo::staticClass(), upperBound);
}

// The banner patterns differ in depth because the lists do: premium banners lie under language,
// kind and position, standard ones under language and position alone. prepareBanners walks the
// same levels, so a change of shape must be made in both places.
const LMMappings& wallInfoMappings() {
    static const auto& mappings = *new LMMappings{
        // never destroyed, as above
        {"/slots/premium/*", &LMDataObject::makerOf<LMSlot>},
        {"/slots/standard/*", &LMDataObject::makerOf<LMSlot>},
        {"/slots/premium/*/banners/*/*/*", &LMDataObject::makerOf<LMBanner>},
        {"/slots/standard/*/banners/*/*", &LMDataObject::makerOf<LMBanner>},
        {"/slots/social/*", &LMDataObject::makerOf<LMBanner>},
        {"/allBadges/*", &LMDataObject::makerOf<LMBadge>},
        {"/affiliates/*", &LMDataObject::makerOf<LMAffiliate>},
    };
    return mappings;
}

// The entries of a value that is a dictionary or a data object.
kit::Dictionary entriesOf(const kit::Value& value) {
    // A converted part of the document is a data object and an unconverted one a plain dictionary;
    // callers can treat both alike. Any other value, null included, has no entries.
    if (auto object = LMDataObject::dataObjectIn(value)) {
        kit::Dictionary entries;
        for (const std::string& key : object->actualKeys()) entries[key] = object->objectForKey(key);
        return entries;
    }
    if (const kit::Dictionary* entries = value.dictionary()) return *entries;
    return {};
}

// Items that did not become slots are left out, and a value that is no list gives no slots.
std::vector<std::shared_ptr<LMSlot>> slotsIn(const kit::Value& list) {
    std::vector<std::shared_ptr<LMSlot>> slots;
    if (const kit::Array* items = list.array()) {
        for (const kit::Value& item : *items) {
            if (auto slot = item.objectAs<LMSlot>()) slots.push_back(slot);
        }
    }
    return slots;
}

LMBannerGroup bannersIn(const kit::Value& list) {
    LMBannerGroup banners;
    if (const kit::Array* items = list.array()) {
        for (const kit::Value& item : *items) {
            if (auto banner = item.objectAs<LMBanner>()) banners.push_back(banner);
        }
    }
    return banners;
}

struct TakenSlot {
    std::shared_ptr<LMSlot> slot;
    kit::Dictionary languages;  // language code to its list of banners
};

bool isNonEmptyList(const kit::Value& value) {
    const kit::Array* items = value.array();
    return items && !items->empty();
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(LMLumoraInfo, "LMLumoraInfo", registerWallInfo)

kit::Value LMLumoraInfo::lumoraInfoFromSource(const kit::Value& source) {
    return dataObjectsWithSource(source, wallInfoMappings(), &LMDataObject::makerOf<LMLumoraInfo>);
}

std::shared_ptr<LMLumoraInfo> LMLumoraInfo::infoIn(const kit::Value& value) {
    return value.objectAs<LMLumoraInfo>();
}

// Makes versions comparable as one number: "2.3.4" gives 20000 + 300 + 4 = 20304, and "2.3" gives
// 20300. Components after the third are ignored, and text without a leading number counts as 0.
// The order holds as long as the second and third components stay below 100.
int64_t LMLumoraInfo::getVersionWeight(const std::optional<std::string>& version) {
    if (!version || version->empty()) return 0;
    static constexpr int64_t Weights[] = {10000, 100, 1};
    int64_t weight = 0;
    size_t start = 0;
    for (int64_t component : Weights) {
        // After the last component start lies one past the end, where substr would throw. For
        // "2.3" it is 4 against a size of 3, so the loop ends; for "2." it equals the size and the
        // empty component adds 0.
        if (start > version->size()) break;
        size_t dot = version->find('.', start);
        if (dot == std::string::npos) dot = version->size();
        weight += std::atoll(version->substr(start, dot - start).c_str()) * component;
        start = dot + 1;
    }
    return weight;
}

std::vector<LMBannerGroup> LMLumoraInfo::prepareBanners() const {
    const LMConfig& config = LMConfig::instance();
    const int64_t running = getVersionWeight(config.applicationBundleVersion());
    // The rule applies while the running version is newer than the one the wall info calls latest:
    // 1.2.0 weighs 10200 and is held against 10100, but not against 10200. A missing
    // latestAppVersion counts as 0.
    const bool hold = objectForKey("holdUntilRelease").asBool().value_or(false) &&
                      objectForKey("latestAppVersion").asInteger().value_or(0) < running;
    const auto publisher = stringValue("publisher");
    const kit::Dictionary slots = entriesOf(objectForKey("slots"));
    auto list = [&](const char* name) {
        auto found = slots.find(name);
        return found == slots.end() ? std::vector<std::shared_ptr<LMSlot>>{} : slotsIn(found->second);
    };
    // While the hold is on, only slots of the wall info's own publisher pass.
    auto held = [&](const LMSlot& slot) {
        return hold && slot.objectForKey("publisher").asString() != publisher;
    };

    // Premium slots are taken before standard ones, and the returned groups keep that order.
    std::vector<TakenSlot> taken;
    for (const auto& slot : list("premium")) {
        if (held(*slot)) continue;
        kit::Dictionary languages;
        for (const auto& [language, entry] : entriesOf(slot->objectForKey("banners"))) {
            if (entry.type() != kit::Value::Type::Map && !dataObjectIn(entry)) continue;
            const kit::Dictionary kinds = entriesOf(entry);
            // The presence of the key decides, not its content: an empty "upgrade" list is still
            // taken and sends the search below to another language.
            if (auto upgrade = kinds.find("upgrade"); upgrade != kinds.end()) {
                languages[language] = upgrade->second;
            } else if (auto premium = kinds.find("premium"); premium != kinds.end()) {
                languages[language] = premium->second;
            }
        }
        // The choice stays with the groups: the wall info keeps the shape it arrived in, so its archive
        // converts back to the same objects.
        taken.push_back({slot, std::move(languages)});
    }
    for (const auto& slot : list("standard")) {
        if (!held(*slot)) taken.push_back({slot, entriesOf(slot->objectForKey("banners"))});
    }

    std::vector<LMBannerGroup> groups;
    for (const TakenSlot& entry : taken) {
        if (entry.languages.empty()) continue;
        std::string language = config.language();
        auto listFor = [&](const std::string& code) {
            auto found = entry.languages.find(code);
            return found == entry.languages.end() ? kit::Value() : found->second;
        };
        kit::Value banners = listFor(language);
        // Steps from one language to its proxy until a list has entries. The default language's
        // list is looked up too before the loop ends, and may be empty. The proxies must lead to
        // the default language eventually, or a slot without any banners would keep the loop
        // running.
        while (!isNonEmptyList(banners) && language != LMConfig::defaultLanguage()) {
            language = config.proxyLanguageForLanguage(language);
            banners = listFor(language);
        }
        LMBannerGroup group = bannersIn(banners);
        if (entry.slot->objectForKey("type").asString() == std::string("premium")) {
            LMBannerGroup upgrades, premiums;
            for (const auto& banner : group) {
                if (banner->type() == std::string("upgrade")) upgrades.push_back(banner);
                if (banner->type() == std::string("premium")) premiums.push_back(banner);
            }
            // Narrows only a list that mixes both kinds: with two upgrades and three premiums, an
            // installed slot keeps the two and any other slot the three. With just one kind
            // present the group stays as it is, whatever the installed state.
            if (!upgrades.empty() && !premiums.empty()) group = entry.slot->installed() ? upgrades : premiums;
        }
        // Callers can rely on each returned group having at least one banner.
        if (group.empty()) continue;
        // Each position takes one of the banners not yet placed, itself included, which makes all
        // orders equally likely. For A, B, C the bounds are 3, 2 and 1; draws of 2, 0, 0 swap A
        // with C and give C, B, A. Drawing from the full size each time would favour some orders.
        for (size_t i = 0; i < group.size(); ++i) {
            const size_t r = uniform(static_cast<uint32_t>(group.size() - i));
            std::swap(group[i], group[i + r]);
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

}  // namespace tunavo
