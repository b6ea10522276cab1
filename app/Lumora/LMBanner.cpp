/*
 * Answers questions about a banner from its keyed record and passes its actions on: addresses go
 * to the application object, store links through the affiliate rewriting, impressions to the
 * shared operation queue. The affiliate table has to be set before launch() for the rewriting to
 * see it. Of these answers only the chosen image address is kept per object; installed() is worked
 * out again at each call.
 */
#include "app/Lumora/LMBanner.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/Lumora/LMAPIOperation.h"
#include "app/Lumora/LMAffiliate.h"
#include "app/Lumora/LMBaseWebserviceOperation.h"
#include "app/Lumora/LMLumora.h"
#include "app/Lumora/LMSlot.h"
#include "kit/foundation/system/Device.h"
#include "kit/ui/Application.h"

namespace tunavo {

KIT_DEFINE_CLASS(LMBanner, "LMBanner")

bool LMBanner::installed() const {
    return LMSlot::installedForSchemes(stringValue("app_schema"), stringValue("app_additional_schema"));
}

kit::Value LMBanner::valueForKey(const std::string& key) const {
    // The installed state is computed at the moment of asking, whatever the record itself holds
    // under that key.
    if (key == "installed") return kit::Value(installed());
    return LMDataObject::valueForKey(key);
}

bool LMBanner::openURL(const std::optional<std::string>& address) {
    auto& application = kit::ui::Application::sharedApplication();
    if (!address || !application.canOpenURL(*address)) return false;
    application.openURL(*address);
    return true;
}

void LMBanner::launch() const {
    for (const char* key : {"app_schema", "app_additional_schema"}) {
        auto scheme = stringValue(key);
        if (scheme && !scheme->empty() && openURL(*scheme + "://")) return;
    }
    auto store = app_url() ? kit::Url::parse(*app_url()) : std::nullopt;
    if (!store) return;
    auto rewritten = LMAffiliate::processITunesURL(*store, m_affiliates);
    if (rewritten) openURL(rewritten->absoluteString());
}

const LMBannerMetrics& LMBanner::screenBannerMetrics() {
    // Never destroyed: the wall's thread may use it while the process exits.
    static const auto& metrics = *new LMBannerMetrics(
        LMBannerMetrics::currentMetricsAdaptedForContainerSize(LMScreenInfo::lm_normalizedDimensionsPt()));
    return metrics;
}

// The first size (in plain text order) at least as wide as a banner on this screen, else the last one.
std::optional<std::string> LMBanner::actualImageURLString() const {
    std::lock_guard lock(m_imageLock);
    // An empty address does not count as chosen, so the next call searches again.
    if (m_actualImage && !m_actualImage->empty()) return m_actualImage;
    const kit::Value images = objectForKey("images_set");
    std::vector<std::pair<std::string, kit::Value>> entries;
    // The image table may come wrapped as a data object or as a plain dictionary; anything else
    // leaves the list empty.
    if (auto object = dataObjectIn(images)) {
        for (const auto& entry : object->visibleDictionary()) entries.push_back(entry);
    } else if (const kit::Dictionary* dictionary = images.dictionary()) {
        entries.assign(dictionary->begin(), dictionary->end());
    }
    if (entries.empty()) return std::nullopt;
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // The need is in pixels: a banner 280 points wide at scale 2 needs 560, so "640x960", read as
    // 640, is wide enough.
    const long needed = static_cast<long>(screenBannerMetrics().bannerSize().width *
                                          static_cast<float>(kit::Device::current().screenScale()));
    std::optional<std::string> chosen;
    for (const auto& [size, address] : entries) {
        if (std::atol(size.substr(0, size.find('x')).c_str()) >= needed) {
            chosen = address.asString();
            break;
        }
    }
    if (!chosen || chosen->empty()) chosen = entries.back().second.asString();
    m_actualImage = chosen;
    return chosen;
}

void LMBanner::sendImpressionIfPossible() const {
    auto bannerId = banner_id();
    if (!bannerId || installed()) return;
    auto facade = LMLumora::instance();
    if (facade->wasImpressionInCurrentSessionForBannerId(bannerId)) return;
    // The banner is marked as soon as the report is queued, without waiting for how the transfer
    // ends.
    LMBaseWebserviceOperation::sharedWebserviceOperationQueue().addOperation(
        LMImpressionAPIOperation::create(kit::Value(kit::Array{kit::Value(*bannerId)})));
    facade->considerImpressionForBannerId(bannerId);
}

}  // namespace tunavo
