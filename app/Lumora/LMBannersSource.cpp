/*
 * Chooses which of a page's banners to show and shares one affiliate table among them. The choice
 * is made afresh at each call, since an app may be installed or removed in between, and it keeps
 * the order of the page.
 */
#include "app/Lumora/LMBannersSource.h"

namespace tunavo {

namespace {

bool isShownType(const LMBanner& banner) {
    // A banner without a type is not shown.
    const auto type = banner.type();
    return type && (*type == "premium" || *type == "upgrade");
}

}  // namespace

LMBannersSource::LMBannersSource(std::vector<std::shared_ptr<LMBanner>> banners,
                                 bool hideInstalledApplications)
    : m_banners(std::move(banners)), m_hideInstalledApplications(hideInstalledApplications) {}

void LMBannersSource::setAffiliates(kit::Value affiliates) {
    m_affiliates = std::move(affiliates);
    for (const auto& banner : m_banners) banner->setAffiliates(m_affiliates);
}

std::vector<std::shared_ptr<LMBanner>> LMBannersSource::filterActualBanners() const {
    std::vector<std::shared_ptr<LMBanner>> kept;
    for (const auto& banner : m_banners) {
        if (isShownType(*banner) && !(m_hideInstalledApplications && banner->installed()))
            kept.push_back(banner);
    }
    // When every shown banner's app is installed, all of them come back; the list is still empty
    // if no banner has a shown type.
    if (m_hideInstalledApplications && kept.empty()) {
        for (const auto& banner : m_banners) {
            if (isShownType(*banner)) kept.push_back(banner);
        }
    }
    return kept;
}

}  // namespace tunavo
