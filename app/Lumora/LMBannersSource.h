// The banners of one promoted-apps page as the carousel may show them: one per slot, the wall info's
// "hideInstalledApplications" and its affiliate table, which every banner gets for its store links.
#pragma once

#include <memory>
#include <vector>

#include "app/Lumora/LMBanner.h"

namespace tunavo {

class LMBannersSource {
public:
    LMBannersSource(std::vector<std::shared_ptr<LMBanner>> banners, bool hideInstalledApplications);

    void setAffiliates(kit::Value affiliates);
    // The banners to show now: premium and upgrade banners, without installed apps when asked, unless
    // that would leave none.
    std::vector<std::shared_ptr<LMBanner>> filterActualBanners() const;
    static constexpr size_t minWantedNumberOfActualBanners() { return 0; }

    const std::vector<std::shared_ptr<LMBanner>>& banners() const { return m_banners; }
    bool hideInstalledApplications() const { return m_hideInstalledApplications; }
    const kit::Value& affiliates() const { return m_affiliates; }

private:
    std::vector<std::shared_ptr<LMBanner>> m_banners;
    bool m_hideInstalledApplications;
    kit::Value m_affiliates;
};

}  // namespace tunavo
