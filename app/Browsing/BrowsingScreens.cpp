/*
 * Describes the listening screens to the screen factory as roles: records of functions that take a
 * plain view controller and cast it to the concrete screen, so a role's user needs only the base
 * type. registerBrowsingScreens first asks for the classes, then files one list role for each
 * sound-list screen and one browser role under the factory's class names.
 * registerBrowsingStatistics is a separate step that adds the measuring hooks to the browser, list
 * and favourites classes.
 */
#include "app/Browsing/BrowsingScreens.h"

#include "app/Browsing/FavoritesViewController.h"
#include "app/Browsing/ListeningStatistics.h"
#include "app/Browsing/RingtoneCollectionViewController.h"
#include "app/Browsing/SavedViewController.h"
#include "app/Browsing/SoundsListViewController.h"
#include "app/Browsing/TNVCellConfig.h"
#include "app/Browsing/TNVSoundCell.h"
#include "app/Browsing/TNVSoundSectionHeaderView.h"
#include "app/Shell/TNVControllersCreator.h"
#include "app/Shell/TNVScreenRoles.h"

namespace tunavo {

namespace {

// The reference form of dynamic_cast throws std::bad_cast when a role is handed a screen of
// another class, so a mismatch stops at the call instead of running on with a null pointer.
template <class Screen>
Screen& as(kit::ui::ViewController& screen) {
    return dynamic_cast<Screen&>(screen);
}

// Screen decides only which class make creates. The other two functions go through
// SoundsListViewController, so the saved and favourites screens can share them.
template <class Screen>
TNVListScreenRole listScreenRole() {
    return {.make = [] { return ScreenPtr(Screen::create()); },
            .setCollectionFolder =
                [](kit::ui::ViewController& screen, std::shared_ptr<CollectionFolder> folder) {
                    as<SoundsListViewController>(screen).setCollectionFolder(std::move(folder));
                },
            .folderDelegate = [](const ScreenPtr& screen) -> kit::Weak<CollectionFolderDelegate> {
                // The pointer cast gives null for a screen that is not a sound list, so a mismatch
                // here ends in an empty weak delegate rather than an exception.
                return std::dynamic_pointer_cast<SoundsListViewController>(screen);
            }};
}

TNVBrowserRole browserRole() {
    using Browser = RingtoneCollectionViewController;
    return {
        .make = [] { return ScreenPtr(Browser::create()); },
        .setTypeFolder = [](kit::ui::ViewController& s,
                            std::shared_ptr<TreeFolder> f) { as<Browser>(s).setTypeFolder(std::move(f)); },
        .setCategoryFolder =
            [](kit::ui::ViewController& s, std::shared_ptr<TreeFolder> f) {
                as<Browser>(s).setCategoryFolder(std::move(f));
            },
        .setDispatcher =
            [](kit::ui::ViewController& s, std::shared_ptr<FolderDispatcher> d) {
                as<Browser>(s).setDispatcher(std::move(d));
            },
        .resetCurrentFolderWith =
            [](kit::ui::ViewController& s, const std::shared_ptr<TreeFolder>& f) {
                as<Browser>(s).resetCurrentFolderWith(f);
            },
        .categoryFolder = [](kit::ui::ViewController& s) { return as<Browser>(s).categoryFolder(); },
        .openCollectionWithTitle =
            [](kit::ui::ViewController& s, const std::optional<std::string>& title) {
                as<Browser>(s).openCollectionWithTitle(title);
            }};
}

}  // namespace

void registerBrowsingScreens() {
    TNVCellConfig::staticClass();
    TNVSoundCell::staticClass();
    TNVSoundSectionHeaderView::staticClass();
    SoundsListViewController::staticClass();
    SavedViewController::staticClass();
    FavoritesViewController::staticClass();
    RingtoneCollectionViewController::staticClass();
    // The three list screens share one role type and differ in the name and in the class that make
    // creates; the browser is filed under a role type of its own.
    TNVScreenRoles::registerRole<TNVListScreenRole>(TNVControllersCreator::SoundsListClassName,
                                                    listScreenRole<SoundsListViewController>());
    TNVScreenRoles::registerRole<TNVListScreenRole>(TNVControllersCreator::SavedClassName,
                                                    listScreenRole<SavedViewController>());
    TNVScreenRoles::registerRole<TNVListScreenRole>(TNVControllersCreator::FavoritesClassName,
                                                    listScreenRole<FavoritesViewController>());
    TNVScreenRoles::registerRole<TNVBrowserRole>(TNVControllersCreator::BrowserClassName, browserRole());
    // The browser opens collections through the factory, so the factory's hooks see every opening.
    RingtoneCollectionViewController::setListScreenMaker([](const std::shared_ptr<Collection>& collection) {
        return TNVControllersCreator::soundsListControllerWithCollection(collection);
    });
}

void registerBrowsingStatistics() {
    // The initialiser of a function-local static runs on the first call only, so later calls skip
    // the three additions; the value itself carries no meaning.
    static const bool added = [] {
        addCollectionBrowserStatistics(RingtoneCollectionViewController::staticClass());
        addSoundsListStatistics(SoundsListViewController::staticClass());
        addFavoritesStatistics(FavoritesViewController::staticClass());
        return true;
    }();
    (void)added;
}

}  // namespace tunavo
