// The one place that knows the wall's pages ("Help" and "More"): each page's download address, its baked
// file names and default title, and the internal addresses under which a page's pieces are cached. The
// page list is rebuilt from the configuration on every request, so addresses follow the current language
// and country. No state; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/data/Value.h"
#include "kit/foundation/system/Url.h"
#include "kit/ui/Color.h"

namespace kit::ui {
class Image;
}

namespace tunavo {

namespace LMPages {
inline constexpr const char* Help = "Help";
inline constexpr const char* More = "More";
}  // namespace LMPages

class LMPageExpert {
public:
    static LMPageExpert& instance();

    kit::Dictionary lmPagesList() const;
    std::optional<kit::Url> externalURLForPage(const std::string& page) const;
    std::optional<kit::Url> internalURLForPage(const std::string& page) const;
    std::optional<kit::Url> internalURLForPage(const std::string& page, const std::string& qualifier) const;
    static std::string pageForInternalURL(const kit::Url& url);
    std::optional<std::string> bakedJSONForPage(const std::string& page) const;
    std::optional<std::string> defaultBakedJSONForPage(const std::string& page) const;
    std::optional<std::string> defaultHeaderTitleForPage(const std::string& page) const;
    // What a page unit shows behind a page whose wall delegate chooses nothing: dark grey, no image.
    kit::ui::Color defaultBackgroundColorForPage(const std::string& page) const;
    std::shared_ptr<kit::ui::Image> defaultBackgroundImageForPage(const std::string& page) const;

private:
    LMPageExpert() = default;
    std::optional<std::string> recordText(const std::string& page, const char* key) const;
};

}  // namespace tunavo
