// The screens of later modules that the shell builds and drives, as roles: each role is a small table of
// what the shell does to a screen of one class, registered under that class's name by the application's
// start-up. The factory and the home screen look a role up by class name; a class nobody registered is
// logged as "<class> is not available" and nothing is built. Registration at start-up; lookups on any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>

#include "app/Catalogue/Lists/CollectionFolderDelegate.h"
#include "app/Catalogue/Lists/TreeFolderDelegate.h"
#include "kit/base/Weak.h"
#include "kit/ui/ViewController.h"

namespace tunavo {

class CollectionFolder;
class DispatchedThemeFolder;
class FolderDispatcher;
class ThemesTreeFolder;
class TreeFolder;

using ScreenPtr = std::shared_ptr<kit::ui::ViewController>;

// A screen made plainly, with nothing set on it (the ringtone maker's source screen).
struct TNVScreenMakerRole {
    std::function<ScreenPtr()> make;
};

// The sound-list screen and its subclasses (saved, favourites).
struct TNVListScreenRole {
    std::function<ScreenPtr()> make;
    std::function<void(kit::ui::ViewController&, std::shared_ptr<CollectionFolder>)> setCollectionFolder;
    std::function<kit::Weak<CollectionFolderDelegate>(const ScreenPtr&)> folderDelegate;
};

// The catalogue browser.
struct TNVBrowserRole {
    std::function<ScreenPtr()> make;
    std::function<void(kit::ui::ViewController&, std::shared_ptr<TreeFolder>)> setTypeFolder;
    std::function<void(kit::ui::ViewController&, std::shared_ptr<TreeFolder>)> setCategoryFolder;
    std::function<void(kit::ui::ViewController&, std::shared_ptr<FolderDispatcher>)> setDispatcher;
    std::function<void(kit::ui::ViewController&, const std::shared_ptr<TreeFolder>&)> resetCurrentFolderWith;
    std::function<std::shared_ptr<TreeFolder>(kit::ui::ViewController&)> categoryFolder;
    std::function<void(kit::ui::ViewController&, const std::optional<std::string>&)> openCollectionWithTitle;
};

// The themes list.
struct TNVThemesListRole {
    std::function<ScreenPtr()> make;
    std::function<void(kit::ui::ViewController&, std::shared_ptr<ThemesTreeFolder>)> setTreeFolder;
    std::function<void(kit::ui::ViewController&, std::shared_ptr<FolderDispatcher>)> setDispatcher;
    std::function<kit::Weak<TreeFolderDelegate>(const ScreenPtr&)> treeDelegate;
};

// The theme maker.
struct TNVThemeMakerRole {
    std::function<ScreenPtr()> make;
    std::function<void(kit::ui::ViewController&, std::shared_ptr<DispatchedThemeFolder>)> setFolder;
    std::function<void(kit::ui::ViewController&, std::shared_ptr<FolderDispatcher>)> setDispatcher;
    std::function<void(DispatchedThemeFolder&, const ScreenPtr&)> setFolderDelegate;
};

// The cross-promotion wall screen.
struct TNVWallRole {
    std::function<ScreenPtr()> make;
    std::function<void(kit::ui::ViewController&, std::weak_ptr<kit::Object>)> setDelegate;
    // The completion runs on the main queue once the pages are preloaded.
    std::function<void(kit::ui::ViewController&, std::function<void()>)> preloadWithCompletion;
    std::function<int(kit::ui::ViewController&)> selectedPageIndex;
    std::function<void(kit::ui::ViewController&, int)> setSelectedPageIndex;
    std::function<void(kit::ui::ViewController&)> closeBack;
};

// What the cross-promotion wall's facade tells its delegate (held weakly), on the main queue: a content
// update starts, and it has ended.
class ILMLumoraDelegate {
public:
    virtual ~ILMLumoraDelegate() = default;
    virtual void lmWillStartContentUpdating() {}
    virtual void lmDidFinishContentUpdating() {}
};

// The cross-promotion wall's facade (one per process), registered under "LMLumora": the application
// delegate starts it ten seconds after launch and asks it for an update on every return to the foreground.
struct TNVWallFacadeRole {
    std::function<void()> initComponent;
    std::function<void(kit::Weak<ILMLumoraDelegate>)> setDelegate;
    // Starts one background update of the wall's pages unless one runs.
    std::function<void()> updateContent;
};

class TNVScreenRoles {
public:
    template <class Role>
    static void registerRole(const std::string& className, Role role) {
        store(typeid(Role), className, std::make_shared<const Role>(std::move(role)));
    }
    // The role of that class, or null, logged as "<class> is not available".
    template <class Role>
    static std::shared_ptr<const Role> role(const std::string& className) {
        return std::static_pointer_cast<const Role>(find(typeid(Role), className));
    }
    template <class Role>
    static bool isRegistered(const std::string& className) {
        return findQuietly(typeid(Role), className) != nullptr;
    }
    // Tests: forgets every registration.
    static void resetForTesting();

private:
    static void store(std::type_index type, const std::string& className, std::shared_ptr<const void> role);
    static std::shared_ptr<const void> find(std::type_index type, const std::string& className);
    static std::shared_ptr<const void> findQuietly(std::type_index type, const std::string& className);
};

}  // namespace tunavo
