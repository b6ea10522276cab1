// What a sharer sends: a link and a title, or a file (data, file name, MIME type) and a title, with the
// optional text, tags, image and custom values by key. A plain value object; main thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/data/Value.h"
#include "kit/foundation/system/Url.h"
#include "kit/runtime/Object.h"
#include "kit/ui/Image.h"

namespace kit::services::sharing {

// The values are explicit and leave gaps, so don't treat them as a dense range or an array index.
enum class ShareType { Undefined = 0, Url = 1, File = 5 };

// The type and the content fields are independent: no setter adjusts the type, and a link item may
// also carry text, tags or an image. A sender that wants all the content tests each field, as
// MailSharer does, instead of switching on the type.
class ShareItem : public kit::Object {
    KIT_OBJECT(ShareItem, kit::Object)
public:
    static std::shared_ptr<ShareItem> itemWithURL(kit::Url url, std::optional<std::string> title);
    static std::shared_ptr<ShareItem> itemWithFile(kit::Data data, std::string fileName, std::string mimeType,
                                                   std::optional<std::string> title);

    ShareType shareType() const { return m_shareType; }
    void setShareType(ShareType type) { m_shareType = type; }
    const std::optional<kit::Url>& URL() const { return m_url; }
    // Passing nothing removes the link but leaves the type alone, so an item made by itemWithURL
    // still answers Url afterwards.
    void setURL(std::optional<kit::Url> url) { m_url = std::move(url); }
    const std::optional<std::string>& title() const { return m_title; }
    void setTitle(std::optional<std::string> title) { m_title = std::move(title); }
    const std::optional<std::string>& text() const { return m_text; }
    void setText(std::optional<std::string> text) { m_text = std::move(text); }
    const std::vector<std::string>& tags() const { return m_tags; }
    void setTags(std::vector<std::string> tags) { m_tags = std::move(tags); }
    const std::shared_ptr<kit::ui::Image>& image() const { return m_image; }
    // The item shares ownership of the image and does not copy it; null means no image.
    void setImage(std::shared_ptr<kit::ui::Image> image) { m_image = std::move(image); }
    // Kept apart from text(): setting one leaves the other unchanged.
    const std::optional<std::string>& customText() const { return m_customText; }
    void setCustomText(std::optional<std::string> text) { m_customText = std::move(text); }

    // These three have no setters. itemWithFile fills them together, so when data() is present the
    // file name and MIME type are too, though either may be an empty string.
    const std::optional<kit::Data>& data() const { return m_data; }
    const std::optional<std::string>& fileName() const { return m_fileName; }
    const std::optional<std::string>& mimeType() const { return m_mimeType; }

    // Custom values: what was stored under the key, or nothing.
    void setCustomValue(std::optional<std::string> value, const std::string& key);
    std::optional<std::string> customValueForKey(const std::string& key) const;

protected:
    ShareItem() = default;

private:
    // Stays Undefined for an item made without either factory until setShareType is called.
    ShareType m_shareType = ShareType::Undefined;
    std::optional<kit::Url> m_url;
    std::optional<std::string> m_title;
    std::optional<std::string> m_text;
    std::vector<std::string> m_tags;
    std::shared_ptr<kit::ui::Image> m_image;
    std::optional<std::string> m_customText;
    std::optional<kit::Data> m_data;
    std::optional<std::string> m_fileName;
    std::optional<std::string> m_mimeType;
    // Holds present values only; setting an absent one erases its entry.
    std::map<std::string, std::string> m_custom;
};

}  // namespace kit::services::sharing
