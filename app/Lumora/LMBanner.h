// One banner of a promoted app: whether the app is installed, which of its images suits this screen (chosen
// once per object, under the banner's own lock, since the update's thread and the main thread both ask),
// opening it (the app, else its store page with affiliate parameters) and its impression report, at most
// once per banner and session.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "app/Lumora/LMBannerMetrics.h"
#include "app/Lumora/LMDataObject.h"

namespace tunavo {

class LMBanner final : public LMDataObject {
    KIT_OBJECT(LMBanner, LMDataObject)
    LM_DATA_OBJECT_KEYS({"type", LMKeyType::String}, {"banner_id", LMKeyType::String},
                        {"app_price", LMKeyType::String}, {"app_schema", LMKeyType::String},
                        {"app_additional_schema", LMKeyType::String}, {"app_url", LMKeyType::String},
                        {"description", LMKeyType::String}, {"images_set", LMKeyType::Dictionary},
                        {"language_code", LMKeyType::String}, {"name", LMKeyType::String},
                        {"socialType", LMKeyType::String}, {"installed", LMKeyType::Number})

public:
    std::optional<std::string> type() const { return stringValue("type"); }
    std::optional<std::string> banner_id() const { return stringValue("banner_id"); }
    std::optional<std::string> app_url() const { return stringValue("app_url"); }
    bool installed() const;

    // Opens the address when the platform can; true when it did.
    static bool openURL(const std::optional<std::string>& address);
    void launch() const;
    std::optional<std::string> actualImageURLString() const;
    void sendImpressionIfPossible() const;
    // The banner metrics of the whole screen in portrait, computed once per process.
    static const LMBannerMetrics& screenBannerMetrics();

    // The wall info's affiliate table (country code to affiliate record).
    const kit::Value& affiliates() const { return m_affiliates; }
    void setAffiliates(kit::Value affiliates) { m_affiliates = std::move(affiliates); }

protected:
    using LMDataObject::LMDataObject;
    LMBanner() = default;
    kit::Value valueForKey(const std::string& key) const override;

private:
    kit::Value m_affiliates;
    mutable std::mutex m_imageLock;
    mutable std::optional<std::string> m_actualImage;
};

}  // namespace tunavo
