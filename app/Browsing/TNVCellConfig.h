// The look of a screen's rows: the appearance dictionary of sound rows (star images and colours, built on
// first request and shared by every row of the screen) and the plain cells of the catalogue browser and
// the theme maker. Each screen with such rows owns one from the time its view loads; main thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "kit/runtime/Object.h"
#include "kit/ui/Color.h"
#include "kit/ui/Image.h"
#include "kit/ui/TableViewCell.h"

namespace tunavo {

using CellAppearanceValue = std::variant<std::shared_ptr<kit::ui::Image>, kit::ui::Color>;
using CellAppearance = std::map<std::string, CellAppearanceValue>;

// The image or colour under a key; null or empty when the dictionary has none of that kind.
std::shared_ptr<kit::ui::Image> appearanceImage(const CellAppearance& appearance, const std::string& key);
std::optional<kit::ui::Color> appearanceColor(const CellAppearance& appearance, const std::string& key);

// Tablets take the "-pad" pictures and larger fonts; a device without an idiom counts as a phone.
bool deviceIsTablet();

class TNVCellConfig : public kit::Object {
    KIT_OBJECT(TNVCellConfig, kit::Object)
public:
    // The sound rows' dictionary, built on the first call; later calls return the same one.
    std::shared_ptr<CellAppearance> soundCellConfig();
    void createSoundCell();
    std::shared_ptr<CellAppearance> soundCell() const { return m_soundCell; }

    // A row of the catalogue browser: disclosure indicator, grey bold text turning white when lit, a
    // white background with a hairline at the bottom and a red selected background.
    std::shared_ptr<kit::ui::TableViewCell> collectionCellWithStyle(int64_t style,
                                                                    const std::string& reuseIdentifier,
                                                                    kit::ui::Size cellSize);
    static std::shared_ptr<kit::ui::View> createCollectionCellBackground(const kit::ui::Rect& rect);
    // A row of the theme maker: as above, the indicator only for style 1, a red detail text.
    std::shared_ptr<kit::ui::TableViewCell> themeMakerCellWithStyle(int64_t style,
                                                                    const std::string& reuseIdentifier,
                                                                    kit::ui::Size cellSize);
    static std::shared_ptr<kit::ui::View> createSelectionCellBackground(const kit::ui::Rect& rect);

    static kit::ui::Color selectedColor() { return kit::ui::Color::rgba(176.0 / 255, 10.0 / 255, 0); }
    static kit::ui::Color normalLabelColor() {
        return kit::ui::Color::rgba(77.0 / 255, 77.0 / 255, 77.0 / 255);
    }
    static kit::ui::Color hairlineColor() {
        return kit::ui::Color::rgba(215.0 / 255, 215.0 / 255, 215.0 / 255);
    }
    static kit::ui::Color selectionBackgroundColor() {
        return kit::ui::Color::rgba(178.0 / 255, 24.0 / 255, 1.0 / 255);
    }
    static constexpr double PhoneFontSize = 18;
    static constexpr double TabletFontSize = 24;

protected:
    TNVCellConfig() = default;

private:
    std::shared_ptr<CellAppearance> m_soundCell;
};

}  // namespace tunavo
