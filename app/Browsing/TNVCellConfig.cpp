/*
 * Supplies the look of table rows in two forms: a map of pictures and colours, and finished cells.
 * The map is filled on first request, kept in m_soundCell and handed out again afterwards; its
 * mixed values are read by key through appearanceImage and appearanceColor. Both cell builders
 * start from plainCell, which sets size, main label and backgrounds, and then add what differs.
 * The device idiom chooses font size and picture names.
 */
#include "app/Browsing/TNVCellConfig.h"

#include "app/Browsing/TNVCellProperties.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/Device.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Label.h"
#include "kit/ui/Screen.h"

namespace tunavo {

using kit::ui::Color;
using kit::ui::Image;
using kit::ui::Rect;
using kit::ui::TableViewCell;
using kit::ui::View;

KIT_DEFINE_CLASS(TNVCellConfig, "TNVCellConfig")

namespace {

constexpr const char* PhoneSuffix = "-phone.png";
constexpr const char* TabletSuffix = "-pad.png";

struct StarPicture {
    // Held as a function and called while the map is filled, so the table can be constexpr
    // whatever the function does.
    const char* (*key)();
    const char* stem;
};
constexpr StarPicture StarPictures[] = {
    {&TNVCellProperties::unfavoriteImage, "star"},
    {&TNVCellProperties::favoriteImage, "star_over"},
    {&TNVCellProperties::unfavoriteAndSavedImage, "star_saved"},
    {&TNVCellProperties::favoriteAndSavedImage, "star_saved_over"},
    {&TNVCellProperties::unfavoriteSelectedImage, "star_selected"},
    {&TNVCellProperties::unfavoriteSavedSelectedImage, "star_saved_selected"},
};

double rowFontSize() {
    return deviceIsTablet() ? TNVCellConfig::TabletFontSize : TNVCellConfig::PhoneFontSize;
}

// The style number is cast directly, so callers must pass a value of TableViewCellStyle. Both
// backgrounds get the cell's full size with the origin at 0, 0, since they sit in the cell's own
// coordinates.
std::shared_ptr<TableViewCell> plainCell(int64_t style, const std::string& reuseIdentifier,
                                         kit::ui::Size size) {
    auto cell = TableViewCell::create(static_cast<kit::ui::TableViewCellStyle>(style), reuseIdentifier);
    cell->setFrame({0, 0, size.width, size.height});
    auto* label = cell->textLabel();
    label->setTextColor(TNVCellConfig::normalLabelColor());
    label->setHighlightedTextColor(Color::whiteColor());
    label->setFont(kit::ui::Font::boldSystemFontOfSize(rowFontSize()));
    Rect rect{0, 0, size.width, size.height};
    cell->setBackgroundView(TNVCellConfig::createCollectionCellBackground(rect));
    cell->setSelectedBackgroundView(TNVCellConfig::createSelectionCellBackground(rect));
    return cell;
}

}  // namespace

bool deviceIsTablet() {
    // Any idiom other than Pad counts as a phone.
    return kit::Device::current().idiom() == kit::InterfaceIdiom::Pad;
}

// The result is null for an unknown key, for a key that holds a colour and for a picture stored as
// null, so callers must check it.
std::shared_ptr<Image> appearanceImage(const CellAppearance& appearance, const std::string& key) {
    auto found = appearance.find(key);
    if (found == appearance.end()) return nullptr;
    auto* image = std::get_if<std::shared_ptr<Image>>(&found->second);
    return image ? *image : nullptr;
}

// An absent key and a key holding a picture both give nullopt, which keeps them apart from any
// real colour.
std::optional<Color> appearanceColor(const CellAppearance& appearance, const std::string& key) {
    auto found = appearance.find(key);
    if (found == appearance.end()) return std::nullopt;
    auto* color = std::get_if<Color>(&found->second);
    return color ? std::optional<Color>(*color) : std::nullopt;
}

// Callers share one map, so a change made through the returned pointer is seen by all of them.
std::shared_ptr<CellAppearance> TNVCellConfig::soundCellConfig() {
    if (!m_soundCell) createSoundCell();
    return m_soundCell;
}

void TNVCellConfig::createSoundCell() {
    auto appearance = std::make_shared<CellAppearance>();
    const char* suffix = deviceIsTablet() ? TabletSuffix : PhoneSuffix;
    for (const auto& star : StarPictures) {
        // On a tablet the stem "star_saved" becomes "star_saved-pad.png".
        std::string name = std::string(star.stem) + suffix;
        auto image = Image::imageNamed(name);
        // A missing picture is logged but its key is still stored, with null, and the remaining
        // pictures load as usual.
        if (!image) kit::logf("TNVCellConfig: the picture %s is missing", name.c_str());
        (*appearance)[star.key()] = image;
    }
    (*appearance)[TNVCellProperties::selectedCellColor()] = selectedColor();
    (*appearance)[TNVCellProperties::normalCellColor()] = Color::whiteColor();
    (*appearance)[TNVCellProperties::highlightedLabelTextColor()] = Color::whiteColor();
    (*appearance)[TNVCellProperties::normalLabelTextColor()] = normalLabelColor();
    // Stored last, so m_soundCell never points to a half-filled map.
    m_soundCell = std::move(appearance);
}

std::shared_ptr<TableViewCell> TNVCellConfig::collectionCellWithStyle(int64_t style,
                                                                      const std::string& reuseIdentifier,
                                                                      kit::ui::Size cellSize) {
    auto cell = plainCell(style, reuseIdentifier, cellSize);
    // Set for every style here, whereas themeMakerCellWithStyle gives the arrow to Value1 alone.
    cell->setAccessoryType(kit::ui::TableViewCellAccessory::DisclosureIndicator);
    return cell;
}

std::shared_ptr<TableViewCell> TNVCellConfig::themeMakerCellWithStyle(int64_t style,
                                                                      const std::string& reuseIdentifier,
                                                                      kit::ui::Size cellSize) {
    auto cell = plainCell(style, reuseIdentifier, cellSize);
    if (style == static_cast<int64_t>(kit::ui::TableViewCellStyle::Value1))
        cell->setAccessoryType(kit::ui::TableViewCellAccessory::DisclosureIndicator);
    // The detail label may be null, in which case the cell keeps just the main label's settings.
    if (auto* detail = cell->detailTextLabel()) {
        detail->setTextColor(Color::redColor());
        detail->setHighlightedTextColor(Color::whiteColor());
        detail->setFont(kit::ui::Font::systemFontOfSize(rowFontSize()));
    }
    return cell;
}

std::shared_ptr<View> TNVCellConfig::createCollectionCellBackground(const Rect& rect) {
    auto background = View::create(rect);
    background->setBackgroundColor(Color::whiteColor());
    // One device pixel in points: at scale 2 it is 0.5, so in a row 44 high the line starts at
    // 43.5 and ends at the lower edge.
    const double pixel = 1.0 / kit::ui::Screen::mainScreen().scale();
    auto line = View::create(Rect{0, rect.height() - pixel, rect.width(), pixel});
    line->setBackgroundColor(hairlineColor());
    // Height and bottom margin are left out of the mask, so the line keeps its thickness and stays
    // at the lower edge when the background is resized.
    line->setAutoresizingMask(kit::ui::AutoresizingFlexibleWidth | kit::ui::AutoresizingFlexibleLeftMargin |
                              kit::ui::AutoresizingFlexibleRightMargin |
                              kit::ui::AutoresizingFlexibleTopMargin);
    background->addSubview(line);
    return background;
}

std::shared_ptr<View> TNVCellConfig::createSelectionCellBackground(const Rect& rect) {
    auto background = View::create(rect);
    background->setBackgroundColor(selectionBackgroundColor());
    return background;
}

}  // namespace tunavo
