#include "app/Shell/TNVControllersCreator.h"

#include <array>
#include <functional>
#include <map>

#include "app/Catalogue/Collection.h"
#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Shell/TNVBrowserScreen.h"
#include "app/Shell/TNVClassLookup.h"
#include "app/Shell/TNVControllersCreatorStatistics.h"
#include "app/Shell/TNVListScreen.h"
#include "app/Shell/TNVThemeMakerScreen.h"
#include "app/Shell/TNVThemesListScreen.h"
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

std::shared_ptr<FolderDispatcher> currentDispatcher() {
    return TNVControllersCreator::currentCreator()->dispatcher();
}

std::string entityTitle(ListsBase::InnerEntity entity) {
    return ListsBase::listsBaseInnerEntitiesNameWithType(entity).value_or("");
}

// A list screen of that class over the model, in the builders' order: screen, model, model's delegate.
ScreenPtr makeListScreen(const std::string& className, const std::shared_ptr<CollectionFolder>& folder) {
    auto screen = makeInstanceConformingTo<TNVListScreen>(className);
    if (!screen) return nullptr;
    screen->setCollectionFolder(folder);
    if (folder) folder->setDelegate(screen->collectionFolderDelegate());
    return screenOf(screen);
}

bool isSingleSectionTitle(const std::shared_ptr<Collection>& collection) {
    const auto& title = collection ? collection->title() : std::optional<std::string>{};
    return title == NewTitle || title == PopularTitle;
}

std::shared_ptr<CollectionFolder> folderForCollection(const std::shared_ptr<Collection>& collection) {
    auto dispatcher = currentDispatcher();
    if (!dispatcher || !collection) return nullptr;
    if (isSingleSectionTitle(collection))
        return dispatcher->dispatchSingleCollectionFolderWithTitle(collection->title());
    return dispatcher->dispatchCollectionFolderWithTitle(collection->title());
}

ScreenPtr buildFavorites(const kit::runtime::Class&) {
    auto dispatcher = currentDispatcher();
    std::shared_ptr<CollectionFolder> folder;
    if (dispatcher)
        folder = dispatcher->dispatchFavoritesCollectionFolderWithTitle(entityTitle(ListsBase::Favorites));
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
    browser->resetCurrentFolderWith(typeFolder);
    return screenOf(browser);
}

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
    if (folder) maker->becomeDelegateOfFolder(*folder);
    return screenOf(maker);
}

ScreenPtr buildThemeMakerOnNewTheme(const kit::runtime::Class& cls) {
    auto dispatcher = currentDispatcher();
    auto folder = dispatcher ? dispatcher->dispatchThemeFolderWithNewTheme() : nullptr;
    return invokeClass<ThemeMakerControllerWithFolder>(cls, folder);
}

ScreenPtr buildListWithTitle(const kit::runtime::Class&, const std::optional<std::string>& title) {
    auto dispatcher = currentDispatcher();
    std::shared_ptr<CollectionFolder> folder;
    if (dispatcher) folder = dispatcher->dispatchSingleCollectionFolderWithTitle(title);
    return makeListScreen(TNVControllersCreator::SoundsListClassName, folder);
}

void registerBuilders(const kit::runtime::Class& cls) {
    addMethod<FavoritesCollectionController>(cls, buildFavorites);
    addMethod<SavedCollectionController>(cls, buildSaved);
    addMethod<RingtonesCollectionController>(cls, buildBrowser);
    addMethod<SoundThemeMakerViewControllers>(cls, buildThemeMakerScreens);
    addMethod<SoundThemesCollectionController>(cls, buildThemesList);
    addMethod<ThemeMakerControllerWithFolder>(cls, buildThemeMaker);
    addMethod<ThemeMakerControllerWithNewFolder>(cls, buildThemeMakerOnNewTheme);
    addMethod<SoundsListControllerWithCollection>(cls, [](const kit::runtime::Class&,
                                                          CollectionArg collection) {
        return makeListScreen(TNVControllersCreator::SoundsListClassName, folderForCollection(collection));
    });
    addMethod<PopularCollectionController>(cls, [](const kit::runtime::Class& c) {
        return invokeClass<ListControllerWithFolderTitle>(
            c, std::optional<std::string>(entityTitle(ListsBase::Popular)));
    });
    addMethod<CollectionNewController>(cls, [](const kit::runtime::Class& c) {
        return invokeClass<ListControllerWithFolderTitle>(
            c, std::optional<std::string>(entityTitle(ListsBase::New)));
    });
    addMethod<ListControllerWithFolderTitle>(cls, buildListWithTitle);
    addMethod<CollectionFolderForCollection>(cls, [](const kit::runtime::Class&, CollectionArg collection) {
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

template <class Op>
std::pair<const std::string, std::function<CreatedScreens()>> performer() {
    return {std::string(Op::selector), [] { return CreatedScreens(invokeClass<Op>(creatorClass())); }};
}

const std::map<std::string, std::function<CreatedScreens()>>& creationSelectors() {
    static const std::map<std::string, std::function<CreatedScreens()>> table = {
        performer<FavoritesCollectionController>(),   performer<SavedCollectionController>(),
        performer<RingtonesCollectionController>(),   performer<SoundThemeMakerViewControllers>(),
        performer<SoundThemesCollectionController>(), performer<ThemeMakerControllerWithNewFolder>(),
        performer<PopularCollectionController>(),     performer<CollectionNewController>(),
    };
    return table;
}

std::shared_ptr<TNVControllersCreator>& creatorSlot() {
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
    return creatorSlot();
}

void TNVControllersCreator::resetForTesting() {
    std::lock_guard lock(creatorSlotLock());
    creatorSlot() = TNVControllersCreator::create();
}

std::shared_ptr<FolderDispatcher> TNVControllersCreator::dispatcher() const {
    std::lock_guard lock(m_lock);
    return m_dispatcher;
}

void TNVControllersCreator::setDispatcher(std::shared_ptr<FolderDispatcher> dispatcher) {
    std::lock_guard lock(m_lock);
    m_dispatcher = std::move(dispatcher);
}

std::optional<std::string> TNVControllersCreator::selectorForControllerForType(uint32_t type) {
    if (type >= TypeSelectors.size()) return std::nullopt;
    return std::string(TypeSelectors[type]);
}

ScreenPtr TNVControllersCreator::viewControllerForType(uint32_t type) {
    auto selector = selectorForControllerForType(type);
    if (!selector) return nullptr;
    auto created = performCreationSelector(*selector);
    auto* screen = std::get_if<ScreenPtr>(&created);
    return screen ? *screen : nullptr;
}

CreatedScreens TNVControllersCreator::performCreationSelector(const std::string& selector) {
    auto& table = creationSelectors();
    auto it = table.find(selector);
    if (it == table.end()) {
        kit::logf(UnknownSelectorLine, selector.c_str());
        return {};
    }
    return it->second();
}

ScreenPtr TNVControllersCreator::favoritesCollectionController() {
    return invokeClass<FavoritesCollectionController>(creatorClass());
}
ScreenPtr TNVControllersCreator::savedCollectionController() {
    return invokeClass<SavedCollectionController>(creatorClass());
}
ScreenPtr TNVControllersCreator::ringtonesCollectionController() {
    return invokeClass<RingtonesCollectionController>(creatorClass());
}
ScreenList TNVControllersCreator::soundThemeMakerViewControllers() {
    return invokeClass<SoundThemeMakerViewControllers>(creatorClass());
}
ScreenPtr TNVControllersCreator::soundThemesCollectionController() {
    return invokeClass<SoundThemesCollectionController>(creatorClass());
}
ScreenPtr TNVControllersCreator::themeMakerControllerWithFolder(
    const std::shared_ptr<DispatchedThemeFolder>& folder) {
    return invokeClass<ThemeMakerControllerWithFolder>(creatorClass(), folder);
}
ScreenPtr TNVControllersCreator::themeMakerControllerWithNewFolder() {
    return invokeClass<ThemeMakerControllerWithNewFolder>(creatorClass());
}
ScreenPtr TNVControllersCreator::soundsListControllerWithCollection(
    const std::shared_ptr<Collection>& collection) {
    return invokeClass<SoundsListControllerWithCollection>(creatorClass(), collection);
}
ScreenPtr TNVControllersCreator::popularCollectionController() {
    return invokeClass<PopularCollectionController>(creatorClass());
}
ScreenPtr TNVControllersCreator::collectionNewController() {
    return invokeClass<CollectionNewController>(creatorClass());
}
ScreenPtr TNVControllersCreator::listControllerWithFolderTitle(const std::optional<std::string>& title) {
    return invokeClass<ListControllerWithFolderTitle>(creatorClass(), title);
}
std::shared_ptr<CollectionFolder> TNVControllersCreator::collectionFolderForCollection(
    const std::shared_ptr<Collection>& collection) {
    return invokeClass<CollectionFolderForCollection>(creatorClass(), collection);
}

void TNVControllersCreator::dispatcheFavoritesCollectionController() {
    auto dispatcher = currentDispatcher();
    if (!dispatcher) return;
    if (auto folder =
            dispatcher->dispatchFavoritesCollectionFolderWithTitle(entityTitle(ListsBase::Favorites)))
        folder->becameFavoriteFolder();
}
void TNVControllersCreator::undispatcheFavoritesCollectionController() {
    auto dispatcher = currentDispatcher();
    if (auto folder = dispatcher ? dispatcher->favoriteFolder() : nullptr)
        dispatcher->undispatchFolder(folder);
}
void TNVControllersCreator::dispatcheSavedCollectionController() {
    auto dispatcher = currentDispatcher();
    if (!dispatcher) return;
    if (auto folder = dispatcher->dispatchSingleCollectionFolderWithTitle(entityTitle(ListsBase::Saved)))
        folder->becameSavedFolder();
}
void TNVControllersCreator::undispatcheSavedCollectionController() {
    auto dispatcher = currentDispatcher();
    if (auto folder = dispatcher ? dispatcher->savedFolder() : nullptr) dispatcher->undispatchFolder(folder);
}

}  // namespace tunavo
