/*
 * Builds the application's screens and joins them to their models. The builders are class methods
 * registered in one table; a typical one takes the dispatcher from the current creator, gets a
 * folder from it, looks the screen class up by name and hands over the folder. Builders without an
 * argument can also be run by selector name, and six of them by a type number. The current creator
 * sits in a locked slot, and its dispatcher must be set before building: without one, screens are
 * still made but get no folder from it.
 */
#include "app/Shell/TNVControllersCreator.h"

#include <array>
#include <functional>
#include <map>
#include <type_traits>
#include <utility>

#include "app/Catalogue/Collection.h"
#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Shell/TNVBrowserScreen.h"
#include "app/Shell/TNVClassLookup.h"
#include "app/Shell/TNVControllersCreatorStatistics.h"
#include "app/Shell/TNVListScreen.h"
#include "app/Shell/TNVThemeMakerScreen.h"
#include "app/Shell/TNVThemesListScreen.h"
#include "app/Statistics/StatisticEvents.h"
#include "kit/base/Log.h"

namespace tunavo {

namespace {

using kit::runtime::addMethod;
using kit::runtime::invokeClass;

constexpr const char* NewTitle = "New";
constexpr const char* PopularTitle = "Popular";
constexpr const char* UnknownSelectorLine = "TNVControllersCreator: no builder named %s";

const kit::runtime::Class& creatorClass() {
    return TNVControllersCreator::staticClass();
}

// Each lock is taken and released in turn, never both at once. The returned pointer keeps the
// dispatcher alive for the whole build even if another is set meanwhile; it can be null.
std::shared_ptr<FolderDispatcher> currentDispatcher() {
    return TNVControllersCreator::currentCreator()->dispatcher();
}

std::string entityTitle(ListsBase::InnerEntity entity) {
    return ListsBase::listsBaseInnerEntitiesNameWithType(entity).value_or("");
}

// A list screen of that class over the model, in the builders' order: screen, model, model's delegate.
ScreenPtr makeListScreen(const std::string& className, const std::shared_ptr<CollectionFolder>& folder) {
    auto screen = makeInstanceConformingTo<TNVListScreen>(className);
    // A failed class lookup gives null, whereas a null folder still gives a screen, just one
    // without a model.
    if (!screen) return nullptr;
    screen->setCollectionFolder(folder);
    if (folder) folder->setDelegate(screen->collectionFolderDelegate());
    return screenOf(screen);
}

bool isSingleSectionTitle(const std::shared_ptr<Collection>& collection) {
    const auto& title = collection ? collection->title() : std::optional<std::string>{};
    // A missing collection or title compares unequal to both names, so it counts as an ordinary
    // one.
    return title == NewTitle || title == PopularTitle;
}

std::shared_ptr<CollectionFolder> folderForCollection(const std::shared_ptr<Collection>& collection) {
    auto dispatcher = currentDispatcher();
    if (!dispatcher || !collection) return nullptr;
    // A collection titled "New" or "Popular" gets a single-collection folder; another title, such
    // as "Rock", gets a collection folder.
    if (isSingleSectionTitle(collection))
        return dispatcher->dispatchSingleCollectionFolderWithTitle(collection->title());
    return dispatcher->dispatchCollectionFolderWithTitle(collection->title());
}

ScreenPtr buildFavorites(const kit::runtime::Class&) {
    auto dispatcher = currentDispatcher();
    std::shared_ptr<CollectionFolder> folder;
    if (dispatcher)
        folder = dispatcher->dispatchFavoritesCollectionFolderWithTitle(entityTitle(ListsBase::Favorites));
    // The folder is marked before the screen receives it; without a dispatcher the screen is built
    // on a null folder.
    if (folder) folder->becameFavoriteFolder();
    return makeListScreen(TNVControllersCreator::FavoritesClassName, folder);
}

ScreenPtr buildSaved(const kit::runtime::Class&) {
    auto dispatcher = currentDispatcher();
    std::shared_ptr<CollectionFolder> folder;
    if (dispatcher)
        folder = dispatcher->dispatchSingleCollectionFolderWithTitle(entityTitle(ListsBase::Saved));
    if (folder) folder->becameSavedFolder();
    return makeListScreen(TNVControllersCreator::SavedClassName, folder);
}

ScreenPtr buildBrowser(const kit::runtime::Class&) {
    auto dispatcher = currentDispatcher();
    std::shared_ptr<TreeFolder> typeFolder, categoryFolder;
    if (dispatcher) {
        typeFolder = dispatcher->dispatchTreeFolderWithTitle(entityTitle(ListsBase::Type));
        categoryFolder = dispatcher->dispatchTreeFolderWithTitle(entityTitle(ListsBase::Category));
    }
    auto browser = makeInstanceConformingTo<TNVBrowserScreen>(TNVControllersCreator::BrowserClassName);
    if (!browser) return nullptr;
    browser->setTypeFolder(typeFolder);
    browser->setCategoryFolder(categoryFolder);
    browser->setDispatcher(dispatcher);
    // The browser opens on the type tree; this comes after both trees and the dispatcher are in
    // place.
    browser->resetCurrentFolderWith(typeFolder);
    return screenOf(browser);
}

// With an empty theme tree the result is the themes list followed by a maker on a new theme,
// otherwise the list alone. A screen that cannot be made is left out, so the result may be empty.
ScreenList buildThemeMakerScreens(const kit::runtime::Class& cls) {
    ScreenList screens;
    if (auto list = invokeClass<SoundThemesCollectionController>(cls)) screens.push_back(list);
    auto dispatcher = currentDispatcher();
    auto base = dispatcher ? dispatcher->base() : nullptr;
    if (base && base->isThemeTreeEmpty()) {
        if (auto maker = invokeClass<ThemeMakerControllerWithNewFolder>(cls)) screens.push_back(maker);
    }
    return screens;
}

ScreenPtr buildThemesList(const kit::runtime::Class&) {
    auto dispatcher = currentDispatcher();
    auto folder = dispatcher ? dispatcher->dispatchThemeTreeFolder() : nullptr;
    auto list = makeInstanceConformingTo<TNVThemesListScreen>(TNVControllersCreator::ThemesListClassName);
    if (!list) return nullptr;
    list->setTreeFolder(folder);
    list->setDispatcher(dispatcher);
    if (folder) folder->setDelegate(list->treeFolderDelegate());
    return screenOf(list);
}

ScreenPtr buildThemeMaker(const kit::runtime::Class&, ThemeFolderArg folder) {
    auto maker = makeInstanceConformingTo<TNVThemeMakerScreen>(TNVControllersCreator::ThemeMakerClassName);
    if (!maker) return nullptr;
    maker->setFolder(folder);
    maker->setDispatcher(currentDispatcher());
    // Only with a folder is there something to become the delegate of; a maker without one is
    // still returned.
    if (folder) maker->becomeDelegateOfFolder(*folder);
    return screenOf(maker);
}

ScreenPtr buildThemeMakerOnNewTheme(const kit::runtime::Class& cls) {
    auto dispatcher = currentDispatcher();
    auto folder = dispatcher ? dispatcher->dispatchThemeFolderWithNewTheme() : nullptr;
    // Going through the class rather than calling buildThemeMaker runs the registered builder, and
    // with it the statistics hook of that row.
    return invokeClass<ThemeMakerControllerWithFolder>(cls, folder);
}

ScreenPtr buildListWithTitle(const kit::runtime::Class&, const std::optional<std::string>& title) {
    auto dispatcher = currentDispatcher();
    std::shared_ptr<CollectionFolder> folder;
    if (dispatcher) folder = dispatcher->dispatchSingleCollectionFolderWithTitle(title);
    return makeListScreen(TNVControllersCreator::SoundsListClassName, folder);
}

ScreenPtr buildCollectionList(const kit::runtime::Class&, CollectionArg collection) {
    return makeListScreen(TNVControllersCreator::SoundsListClassName, folderForCollection(collection));
}

// Popular and New have no folder code of their own: they pass their entity's title to the titled
// list builder, which dispatches a single-collection folder.
ScreenPtr buildPopular(const kit::runtime::Class& cls) {
    return invokeClass<ListControllerWithFolderTitle>(
        cls, std::optional<std::string>(entityTitle(ListsBase::Popular)));
}

ScreenPtr buildNew(const kit::runtime::Class& cls) {
    return invokeClass<ListControllerWithFolderTitle>(
        cls, std::optional<std::string>(entityTitle(ListsBase::New)));
}

// The creation selectors: the builders without argument, by selector, filled by their rows below.
std::map<std::string, CreatedScreens (*)(), std::less<>>& creationSelectors() {
    // Built on first use, so registration finds the table ready however early it runs.
    static std::map<std::string, CreatedScreens (*)(), std::less<>> table;
    return table;
}

// A row of the builder table: the builder's own implementation; a builder without argument also becomes a
// creation selector.
template <class Builder>
void addBuilder(const kit::runtime::Class& cls, typename Builder::Imp imp) {
    addMethod<Builder>(cls, std::move(imp));
    // Only a builder callable with nothing but the class qualifies. The lambda captures nothing,
    // which lets it be stored as a plain function pointer, and wraps a single screen or a list
    // alike in CreatedScreens. emplace keeps the first entry if a selector comes twice.
    if constexpr (std::is_invocable_v<typename Builder::Imp, const kit::runtime::Class&>)
        creationSelectors().emplace(std::string(Builder::selector),
                                    [] { return CreatedScreens(invokeClass<Builder>(creatorClass())); });
}

// A row of a builder the home screen measures: the builder and its statistics hook, which logs the event.
template <class Builder, kit::runtime::Selector HookSel>
void addMeasuredBuilder(const kit::runtime::Class& cls, typename Builder::Imp imp,
                        const std::string& (*event)()) {
    // The builder goes in first, so its hook has a method to attach to.
    addBuilder<Builder>(cls, std::move(imp));
    addCreatorStatisticsHook<Builder, HookSel>(cls, event);
}

// The builder table: one row per builder.
void registerBuilders(const kit::runtime::Class& cls) {
    using Events = StatisticEvents;
    addMeasuredBuilder<FavoritesCollectionController, "extFavoritesCollectionController">(
        cls, buildFavorites, &Events::kFavoritesCollectionTransition);
    addMeasuredBuilder<SavedCollectionController, "extSavedCollectionController">(
        cls, buildSaved, &Events::kSavedCollectionTransition);
    addMeasuredBuilder<RingtonesCollectionController, "extRingtonesCollectionController">(
        cls, buildBrowser, &Events::kRingtoneCollectionTransition);
    addMeasuredBuilder<SoundThemeMakerViewControllers, "extSoundThemeMakerViewControllers">(
        cls, buildThemeMakerScreens, &Events::kThemeSoundsCollectionTransition);
    addBuilder<SoundThemesCollectionController>(cls, buildThemesList);
    addMeasuredBuilder<ThemeMakerControllerWithFolder, "extThemeMakerControllerWithFolder:">(
        cls, buildThemeMaker, &Events::kSoundThemeMakerTransition);
    // No hook here: this builder calls ThemeMakerControllerWithFolder, whose own row logs the
    // event, so a second one would count the same screen twice.
    addBuilder<ThemeMakerControllerWithNewFolder>(cls, buildThemeMakerOnNewTheme);
    addMeasuredBuilder<SoundsListControllerWithCollection, "extSoundsListControllerWithCollection:">(
        cls, buildCollectionList, &Events::kThemeSoundsCollectionTransition);
    addMeasuredBuilder<PopularCollectionController, "extPopularCollectionController">(
        cls, buildPopular, &Events::kPopularCollectionTransition);
    addMeasuredBuilder<CollectionNewController, "extNewCollectionController">(
        cls, buildNew, &Events::kNewCollectionTransition);
    addBuilder<ListControllerWithFolderTitle>(cls, buildListWithTitle);
    // This row gives out the folder alone, without a screen; as it takes an argument it does not
    // become a creation selector.
    addBuilder<CollectionFolderForCollection>(cls, [](const kit::runtime::Class&, CollectionArg collection) {
        return folderForCollection(collection);
    });
    registerControllersCreatorStatistics(cls);
}

// The creation selectors by screen type.
constexpr std::array<std::string_view, 6> TypeSelectors = {
    CollectionNewController::selector,       SavedCollectionController::selector,
    FavoritesCollectionController::selector, PopularCollectionController::selector,
    RingtonesCollectionController::selector, ThemeMakerControllerWithNewFolder::selector,
};

std::shared_ptr<TNVControllersCreator>& creatorSlot() {
    // Made on first use. The slot itself takes no lock, so its users must hold creatorSlotLock, as
    // currentCreator and resetForTesting do.
    static std::shared_ptr<TNVControllersCreator> creator = TNVControllersCreator::create();
    return creator;
}
std::mutex& creatorSlotLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(TNVControllersCreator, "TNVControllersCreator", registerBuilders)

std::shared_ptr<TNVControllersCreator> TNVControllersCreator::currentCreator() {
    std::lock_guard lock(creatorSlotLock());
    // Returns a copy made under the lock, so a caller keeps its creator even if the slot is reset.
    return creatorSlot();
}

void TNVControllersCreator::resetForTesting() {
    std::lock_guard lock(creatorSlotLock());
    creatorSlot() = TNVControllersCreator::create();
}

std::shared_ptr<FolderDispatcher> TNVControllersCreator::dispatcher() const {
    // The lock covers the pointer, not the calls later made on the dispatcher.
    std::lock_guard lock(m_lock);
    return m_dispatcher;
}

void TNVControllersCreator::setDispatcher(std::shared_ptr<FolderDispatcher> dispatcher) {
    std::lock_guard lock(m_lock);
    m_dispatcher = std::move(dispatcher);
}

std::optional<std::string> TNVControllersCreator::selectorForControllerForType(uint32_t type) {
    // The type is the position in TypeSelectors, from 0 for the new collection to 5 for the theme
    // maker on a new theme, so reordering that array changes what callers' numbers mean; 6 and
    // above give nothing.
    if (type >= TypeSelectors.size()) return std::nullopt;
    return std::string(TypeSelectors[type]);
}

ScreenPtr TNVControllersCreator::viewControllerForType(uint32_t type) {
    auto selector = selectorForControllerForType(type);
    if (!selector) return nullptr;
    auto created = performCreationSelector(*selector);
    // A selector whose builder returns a list holds no ScreenPtr and would end as null here. Type
    // 3, for instance, finds the popular builder and returns its single screen.
    auto* screen = std::get_if<ScreenPtr>(&created);
    return screen ? *screen : nullptr;
}

CreatedScreens TNVControllersCreator::performCreationSelector(const std::string& selector) {
    creatorClass();  // its registrar fills the table
    auto& table = creationSelectors();
    auto it = table.find(selector);
    if (it == table.end()) {
        kit::logf(UnknownSelectorLine, selector.c_str());
        return {};
    }
    return it->second();
}

void TNVControllersCreator::dispatcheFavoritesCollectionController() {
    auto dispatcher = currentDispatcher();
    if (!dispatcher) return;
    // Prepares the favourites folder under the title buildFavorites uses, without making a screen.
    if (auto folder =
            dispatcher->dispatchFavoritesCollectionFolderWithTitle(entityTitle(ListsBase::Favorites)))
        folder->becameFavoriteFolder();
}
void TNVControllersCreator::undispatcheFavoritesCollectionController() {
    auto dispatcher = currentDispatcher();
    // A folder can only have come from a dispatcher, so the body needs no second null test.
    if (auto folder = dispatcher ? dispatcher->favoriteFolder() : nullptr)
        dispatcher->undispatchFolder(folder);
}
void TNVControllersCreator::dispatcheSavedCollectionController() {
    auto dispatcher = currentDispatcher();
    if (!dispatcher) return;
    // The same pairing for the saved folder, which comes from the single-collection call instead
    // of the favourites one.
    if (auto folder = dispatcher->dispatchSingleCollectionFolderWithTitle(entityTitle(ListsBase::Saved)))
        folder->becameSavedFolder();
}
void TNVControllersCreator::undispatcheSavedCollectionController() {
    auto dispatcher = currentDispatcher();
    if (auto folder = dispatcher ? dispatcher->savedFolder() : nullptr) dispatcher->undispatchFolder(folder);
}

}  // namespace tunavo
