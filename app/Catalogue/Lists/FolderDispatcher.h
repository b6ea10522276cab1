// The registry of live list models and the store's one listener: hands out the list models through which
// screens show the store, and forwards each change notice only to the models that show what changed.
// Made once at launch by the application delegate; reached elsewhere through currentDispatcher(). Notices
// arrive on the thread that changed the store; builders run on their caller's thread. The registry and the
// subscriber lists are guarded by the catalogue lock, which is released before any model is called.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Catalogue/Lists/CollectionFolder.h"
#include "app/Catalogue/Lists/DispatchedThemeFolder.h"
#include "app/Catalogue/Lists/FavoritesCollectionFolder.h"
#include "app/Catalogue/Lists/MultiSectionCollectionFolder.h"
#include "app/Catalogue/Lists/SingleSectionCollectionFolder.h"
#include "app/Catalogue/Lists/SubscriberTable.h"
#include "app/Catalogue/Lists/ThemesTreeFolder.h"
#include "app/Catalogue/Lists/TreeFolder.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/ListsBaseListener.h"
#include "kit/runtime/Hookable.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class StoreArchiver;
class StoreChangeRelay;

class FolderDispatcher : public kit::Object, public ListsBaseListener {
    KIT_OBJECT(FolderDispatcher, kit::Object)
public:
    using CollectionFolderMaker = std::function<std::shared_ptr<CollectionFolder>()>;
    struct UnsubscribeParams {
        std::shared_ptr<CollectionFolder> folder;
        std::optional<int32_t> soundID;
    };

    // The dispatcher made last; none before the first.
    static std::shared_ptr<FolderDispatcher> currentDispatcher();
    static void resetCurrentDispatcherForTesting();

    std::shared_ptr<ListsBase> base() const;
    // Attaches the store: the previous one loses its listener, the new one gets this dispatcher, behind the
    // archiver's relay when an archiver is set.
    void setBase(std::shared_ptr<ListsBase> base);
    // Puts a relay of this archiver in front of the dispatcher as the listener of the store attached now
    // and of every store attached later, so that no later setBase can leave the archiver unasked. Null
    // takes the relay away.
    void setStoreArchiver(const std::shared_ptr<StoreArchiver>& archiver);
    std::shared_ptr<StoreArchiver> storeArchiver() const;

    // The store's notices, on the thread that changed the store.
    void collectionLoaded(const std::shared_ptr<TreeEntry>& entry) override;
    void soundLoaded(const std::shared_ptr<Sound>& sound) override;
    void soundDeleted(const std::shared_ptr<Sound>& sound) override;
    void themeDeleted(const std::shared_ptr<Theme>& theme) override;
    void updateObserverIndexesForCollection(const std::shared_ptr<Collection>& collection,
                                            const std::shared_ptr<Sound>& sound) override;

    void wrapUpUpdate();

    // The main-thread step of a model that hops there synchronously from a notice (the tree and favourites
    // models, the theme edit model): the change of the model's rows and the delegate call that reports it
    // run together in one step on the main thread, so a screen that reads the rows there (a table laying
    // out) never sees a change before the call that announces it. Runs the step at once on the main
    // thread; from another thread, synchronously on the main queue, the calling thread waiting for it.
    // Aborts when called with the catalogue lock held: the main thread may be waiting for that lock.
    static void runMainThreadStep(const std::function<void()>& step);

    // Builders: a new registered model over the store's collection of that title; none (and nothing
    // registered) when the store has no such collection. A model is built from the store and registered in
    // one hold of the catalogue lock, so that what the feed's thread stores meanwhile is either read by
    // the model or reaches it as a notice, never lost between the two; the new model has no delegate yet,
    // so nothing is called out while the lock is held.
    std::shared_ptr<MultiSectionCollectionFolder> dispatchCollectionFolderWithTitle(
        const std::optional<std::string>& title);
    std::shared_ptr<SingleSectionCollectionFolder> dispatchSingleCollectionFolderWithTitle(
        const std::optional<std::string>& title);
    std::shared_ptr<FavoritesCollectionFolder> dispatchFavoritesCollectionFolderWithTitle(
        const std::optional<std::string>& title);
    std::shared_ptr<CollectionFolder> dispatchCollectionFolderWithTitle(
        const std::optional<std::string>& title, const CollectionFolderMaker& maker);

    // Drops the model later, on the main queue.
    void undispatchFolder(const std::shared_ptr<CollectionFolder>& folder);
    void unsubscribeFolderWithParams(const UnsubscribeParams& params);
    void clipCollectionFolder(const std::shared_ptr<CollectionFolder>& folder);
    bool isSubscribedToFolder(const std::shared_ptr<CollectionFolder>& folder) const;
    void unsubscribeToFolder(const std::shared_ptr<CollectionFolder>& folder);
    void subscribeToFolder(const std::shared_ptr<CollectionFolder>& folder);
    void unsubscribeFolderToSoundID(const std::shared_ptr<CollectionFolder>& folder, int32_t soundID);
    void subscribeFolderToSoundID(const std::shared_ptr<CollectionFolder>& folder, int32_t soundID);
    // The model's position in the registry, or kit::NotFound.
    int64_t findFolderIndex(const std::shared_ptr<CollectionFolder>& folder) const;

    std::shared_ptr<TreeFolder> dispatchTreeFolderWithTitle(const std::string& title);
    std::shared_ptr<ThemesTreeFolder> dispatchThemeTreeFolder();
    // The store's tree of that title, made and stored when missing.
    std::shared_ptr<Tree> treeWithTitle(const std::string& title);
    // Removes that model's registration only (by identity). Called from the model's destructor.
    void undispatchTreeFolder(const TreeFolder* folder);
    // None when no theme edit model maker is registered.
    std::shared_ptr<DispatchedThemeFolder> dispatchThemeFolderWithTheme(const std::shared_ptr<Theme>& theme);
    std::shared_ptr<DispatchedThemeFolder> dispatchThemeFolderWithNewTheme();
    // Removes that model's registration only (by identity). Called from the model's destructor.
    void undispatchThemeFolder(const DispatchedThemeFolder* folder);
    int32_t numberOfCollections();

    // Copies, for the screens and tests.
    std::vector<std::shared_ptr<CollectionFolder>> collectionFolderList() const;
    std::vector<std::shared_ptr<CollectionFolder>> subscribersOfSoundID(int32_t soundID) const;
    std::vector<std::shared_ptr<TreeFolder>> treeFoldersWithTitle(const std::string& title) const;
    std::vector<std::shared_ptr<DispatchedThemeFolder>> themeFoldersWithTitle(const std::string& title) const;
    std::shared_ptr<CollectionFolder> favoriteFolder() const;
    void setFavoriteFolder(const std::shared_ptr<CollectionFolder>& folder);
    std::shared_ptr<CollectionFolder> savedFolder() const;
    void setSavedFolder(const std::shared_ptr<CollectionFolder>& folder);

protected:
    FolderDispatcher() = default;
    void didCreate();  // becomes the current dispatcher

private:
    // A registration the model removes itself: the pointer identifies it in its destructor, the weak
    // handle is what a walk may use.
    template <class T>
    struct Registration {
        const T* identity;
        std::weak_ptr<T> model;
    };

    std::shared_ptr<FolderDispatcher> self();
    // What the store's listener is to be: the relay, or this dispatcher without one.
    std::shared_ptr<ListsBaseListener> storeListener();
    void willRegisterFolder();  // through the class's table (WillRegisterFolder below)
    std::vector<std::shared_ptr<CollectionFolder>> subscribersCopy(const std::shared_ptr<Sound>& sound) const;
    void subscribeLocked(const std::shared_ptr<CollectionFolder>& folder, int32_t soundID);
    void unsubscribeLocked(const std::shared_ptr<CollectionFolder>& folder, int32_t soundID);
    int64_t findFolderIndexLocked(const CollectionFolder* folder) const;
    template <class T>
    static std::vector<std::shared_ptr<T>> liveModels(const std::vector<Registration<T>>& registrations);

    // Guarded by the catalogue lock.
    std::shared_ptr<ListsBase> m_base;
    std::shared_ptr<StoreChangeRelay> m_relay;  // refers back to the dispatcher weakly
    std::vector<std::shared_ptr<CollectionFolder>> m_collectionFolderList;
    SubscriberTable m_observedFolderIDs;
    std::map<std::string, std::vector<Registration<TreeFolder>>> m_treeFolderList;
    std::map<std::string, std::vector<Registration<DispatchedThemeFolder>>> m_themesFolderList;
    std::weak_ptr<CollectionFolder> m_favoriteFolder;
    std::weak_ptr<CollectionFolder> m_savedFolder;
};

// Called by the builders of collection and tree models, with the catalogue lock held, after the model is
// built and before it is registered. Does nothing; tests replace it to act in that gap.
using WillRegisterFolder = kit::runtime::Op<FolderDispatcher, "willRegisterFolder", void()>;
// Runs on the main thread just before each main-thread step handed over from another thread, where the
// main thread's other work (a table reading the rows) may fall. Does nothing; tests replace it to do that
// work there.
using BeforeHandedOverStep = kit::runtime::ClassOp<FolderDispatcher, "beforeHandedOverStep", void()>;

}  // namespace tunavo
