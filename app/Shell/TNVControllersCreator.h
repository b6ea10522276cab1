// The screen factory: builds every screen that shows the catalogue with its list model from the folder
// dispatcher. Builders are hookable class operations keyed by their selectors, so the statistics hooks
// and the builders' calls on each other go through the class table; each is registered by one row of the
// builder table, which also gives it its statistics hook and, without argument, makes it a creation
// selector; the screens themselves are made by class name and set up through the interfaces the shell
// declares for them (TNVListScreen, TNVBrowserScreen, TNVThemesListScreen, TNVThemeMakerScreen). One creator
// for the run, holding the dispatcher the application delegate gives it. Builders run on the main thread;
// currentCreator on any.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/Shell/TNVClassLookup.h"
#include "kit/runtime/Hookable.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class Collection;
class CollectionFolder;
class DispatchedThemeFolder;
class FolderDispatcher;
class TNVControllersCreator;

using ScreenList = std::vector<ScreenPtr>;
// What a creation selector gives: nothing, one screen or an ordered list of screens.
using CreatedScreens = std::variant<std::monostate, ScreenPtr, ScreenList>;

// The builders' operations, by selector. A builder is this operation, its named function in the class
// below and one row of the builder table in TNVControllersCreator.cpp (its implementation and, when the
// home screen measures it, its statistics hook); a builder without argument is a creation selector.
template <kit::runtime::Selector Sel, class Result, class... Args>
using CreatorOp = kit::runtime::ClassOp<TNVControllersCreator, Sel, Result(Args...)>;
using CollectionArg = const std::shared_ptr<Collection>&;
using ThemeFolderArg = const std::shared_ptr<DispatchedThemeFolder>&;

using FavoritesCollectionController = CreatorOp<"favoritesCollectionController", ScreenPtr>;
using SavedCollectionController = CreatorOp<"savedCollectionController", ScreenPtr>;
using RingtonesCollectionController = CreatorOp<"ringtonesCollectionController", ScreenPtr>;
using SoundThemeMakerViewControllers = CreatorOp<"soundThemeMakerViewControllers", ScreenList>;
using SoundThemesCollectionController = CreatorOp<"soundThemesCollectionController", ScreenPtr>;
using ThemeMakerControllerWithFolder =
    CreatorOp<"themeMakerControllerWithFolder:", ScreenPtr, ThemeFolderArg>;
using ThemeMakerControllerWithNewFolder = CreatorOp<"themeMakerControllerWithNewFolder", ScreenPtr>;
using SoundsListControllerWithCollection =
    CreatorOp<"soundsListControllerWithCollection:", ScreenPtr, CollectionArg>;
using PopularCollectionController = CreatorOp<"popularCollectionController", ScreenPtr>;
using CollectionNewController = CreatorOp<"collectionNewController", ScreenPtr>;
using ListControllerWithFolderTitle =
    CreatorOp<"listControllerWithFolderTitle:", ScreenPtr, const std::optional<std::string>&>;
using CollectionFolderForCollection =
    CreatorOp<"collectionFolderForCollection:", std::shared_ptr<CollectionFolder>, CollectionArg>;

class TNVControllersCreator : public kit::Object {
    KIT_OBJECT(TNVControllersCreator, kit::Object)
public:
    // The class names of the screens the builders make.
    static constexpr const char* SoundsListClassName = "SoundsListViewController";
    static constexpr const char* SavedClassName = "SavedViewController";
    static constexpr const char* FavoritesClassName = "FavoritesViewController";
    static constexpr const char* BrowserClassName = "RingtoneCollectionViewController";
    static constexpr const char* ThemesListClassName = "ThemesCollectionViewController";
    static constexpr const char* ThemeMakerClassName = "ThemeMakerViewController";

    static std::shared_ptr<TNVControllersCreator> currentCreator();
    static void resetForTesting();

    std::shared_ptr<FolderDispatcher> dispatcher() const;
    void setDispatcher(std::shared_ptr<FolderDispatcher> dispatcher);

    // Screen types 0-5 name a creation selector; any other none.
    static std::optional<std::string> selectorForControllerForType(uint32_t type);
    static ScreenPtr viewControllerForType(uint32_t type);
    // Runs the builder of a creation selector (a builder without argument) on the factory class; an
    // unknown selector gives nothing (logged).
    static CreatedScreens performCreationSelector(const std::string& selector);

    // Builders, each through the class table (so its hooks see every call).
    static ScreenPtr favoritesCollectionController() { return build<FavoritesCollectionController>(); }
    static ScreenPtr savedCollectionController() { return build<SavedCollectionController>(); }
    static ScreenPtr ringtonesCollectionController() { return build<RingtonesCollectionController>(); }
    static ScreenList soundThemeMakerViewControllers() { return build<SoundThemeMakerViewControllers>(); }
    static ScreenPtr soundThemesCollectionController() { return build<SoundThemesCollectionController>(); }
    static ScreenPtr themeMakerControllerWithFolder(ThemeFolderArg folder) {
        return build<ThemeMakerControllerWithFolder>(folder);
    }
    static ScreenPtr themeMakerControllerWithNewFolder() {
        return build<ThemeMakerControllerWithNewFolder>();
    }
    static ScreenPtr soundsListControllerWithCollection(CollectionArg collection) {
        return build<SoundsListControllerWithCollection>(collection);
    }
    static ScreenPtr popularCollectionController() { return build<PopularCollectionController>(); }
    static ScreenPtr collectionNewController() { return build<CollectionNewController>(); }
    static ScreenPtr listControllerWithFolderTitle(const std::optional<std::string>& title) {
        return build<ListControllerWithFolderTitle>(title);
    }
    static std::shared_ptr<CollectionFolder> collectionFolderForCollection(CollectionArg collection) {
        return build<CollectionFolderForCollection>(collection);
    }

    // Register or drop the favourites or saved model without a screen.
    static void dispatcheFavoritesCollectionController();
    static void undispatcheFavoritesCollectionController();
    static void dispatcheSavedCollectionController();
    static void undispatcheSavedCollectionController();

protected:
    TNVControllersCreator() = default;

private:
    template <class Op, class... Args>
    static typename Op::Result build(Args&&... args) {
        return kit::runtime::invokeClass<Op>(staticClass(), std::forward<Args>(args)...);
    }

    mutable std::mutex m_lock;
    std::shared_ptr<FolderDispatcher> m_dispatcher;
};

}  // namespace tunavo
