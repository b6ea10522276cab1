/*
 * Builds link and file items and keeps their custom values in a map by key.
 */
#include "kit/services/sharing/ShareItem.h"

namespace kit::services::sharing {

KIT_DEFINE_CLASS(ShareItem, "SHKItem")

std::shared_ptr<ShareItem> ShareItem::itemWithURL(kit::Url url, std::optional<std::string> title) {
    auto item = create();
    item->m_shareType = ShareType::Url;
    item->m_url = std::move(url);
    item->m_title = std::move(title);
    return item;
}

std::shared_ptr<ShareItem> ShareItem::itemWithFile(kit::Data data, std::string fileName, std::string mimeType,
                                                   std::optional<std::string> title) {
    auto item = create();
    item->m_shareType = ShareType::File;
    item->m_data = std::move(data);
    item->m_fileName = std::move(fileName);
    item->m_mimeType = std::move(mimeType);
    item->m_title = std::move(title);
    return item;
}

// An absent value removes the key, while an empty string is stored. The look-up can therefore tell
// the two apart: "" for the stored one, nothing for the removed one.
void ShareItem::setCustomValue(std::optional<std::string> value, const std::string& key) {
    if (value)
        m_custom[key] = std::move(*value);
    else
        m_custom.erase(key);
}

std::optional<std::string> ShareItem::customValueForKey(const std::string& key) const {
    // Uses find because operator[] would insert an empty entry for an unknown key.
    auto it = m_custom.find(key);
    if (it == m_custom.end()) return std::nullopt;
    return it->second;
}

}  // namespace kit::services::sharing
