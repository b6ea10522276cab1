// The favourites screen: the sound-list screen over "Favorites", rebuilt from the store on every
// appearance, with a hint that leads to the catalogue browser in place of the control bar while the list
// is empty; it reports a save press to the analytics front itself. Made by the screen factory; owned by
// the navigation stack; main thread.
#pragma once

#include <memory>
#include <string_view>

#include "app/Browsing/SoundsListViewController.h"

namespace tunavo {

class FavoritesViewController : public SoundsListViewController {
    KIT_OBJECT(FavoritesViewController, SoundsListViewController)
public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Measured (through the class table).
    void hintButtonPressed();

    int64_t numberOfRowsInSection(kit::ui::TableView& table, int64_t section) override;
    void switchToPlayerControlsView();
    // As on the saved screen, but the save button keeps its state.
    void switchToHintView();

    std::shared_ptr<kit::ui::Button> hintButton() const { return m_hintButton; }

protected:
    FavoritesViewController() = default;

private:
    // The class table's own entries; the only way in to the bodies below, so no caller steps around a hook.
    static void registerMethods(const kit::runtime::Class& cls);
    void hintButtonBody();
    // The save the list screen's table holds (its statistics hook included), then this screen's report.
    void saveSoundBody();
    std::shared_ptr<kit::ui::Button> m_hintButton;
};

using FavoritesHintButtonPressed = kit::ui::ActionOp<"hintButtonPressed">;

}  // namespace tunavo
