// Fixtures shared by the catalogue tests: a sandbox home of its own per test, small entity makers, a
// listener that records the store's notices as text and a count of the archiver's failures.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/Catalogue/Collection.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/ListsBaseListener.h"
#include "app/Catalogue/Sound.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "app/Catalogue/StoreArchiver.h"
#include "app/Catalogue/Theme.h"
#include "kit/foundation/system/Sandbox.h"
#include "tests/support/TestFiles.h"

namespace tunavo::testing {

// A fresh device home under the system's temporary folder, removed at the end.
class TemporaryHome {
public:
    TemporaryHome() { kit::Sandbox::setHome(m_folder.path()); }
    const std::string& path() const { return m_folder.path(); }

private:
    kit::testing::TemporaryFolder m_folder{"catalogue-test"};
};

// Lowers the largest file this process may write, so that a write fails as on a full disk (this works
// for root too, whom folder permissions do not stop).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int);
};

// The path of a file of that name in the device's documents folder.
inline std::string documentsFile(const std::string& name) {
    return kit::Sandbox::documentsPath() + "/" + name;
}

// Notes the file at the sound's path in Library (else Documents) as the application notes a file it
// writes for the sound: its name, size and digest. Tests that put a sound's file in place call it.
inline void noteOwnFile(const Sound& sound) {
    const auto name = sound.fileName();
    ASSERT_TRUE(name && sound.ID());
    for (const auto& folder : {kit::Sandbox::libraryPath(), kit::Sandbox::documentsPath()}) {
        const auto bytes = SoundFileOwners::bytesOf(folder + "/" + *name, *sound.ID());
        if (!bytes) continue;
        ASSERT_TRUE(SoundFileOwners::noteBytes(*name, *sound.ID(), *bytes));
        return;
    }
    FAIL() << "no file of " << *name << " to note";
}

inline std::shared_ptr<Sound> makeSound(int32_t id, std::optional<std::string> title = std::nullopt) {
    auto sound = Sound::create();
    sound->setID(id);
    sound->setTitle(title ? std::move(title) : std::optional<std::string>("Sound " + std::to_string(id)));
    return sound;
}

inline std::shared_ptr<Collection> makeCollection(std::string title, std::optional<std::string> tag,
                                                  SoundIDList ids = {}) {
    auto collection = Collection::create();
    collection->setTitle(std::move(title));
    collection->setTag(std::move(tag));
    collection->setSoundsID(std::move(ids));
    return collection;
}

inline std::shared_ptr<Theme> makeTheme(std::string title) {
    auto theme = Theme::create();
    theme->setTitle(std::move(title));
    theme->setCollectionToSound(CollectionToSound{});
    return theme;
}

// Records every notice as "<notice> <title>", in order; thread-safe.
class RecordingListener : public ListsBaseListener {
public:
    void collectionLoaded(const std::shared_ptr<TreeEntry>& entry) override {
        record("collectionLoaded " + entry->title().value_or("-"));
    }
    void soundLoaded(const std::shared_ptr<Sound>& sound) override {
        record("soundLoaded " + sound->title().value_or("-"));
    }
    void soundDeleted(const std::shared_ptr<Sound>& sound) override {
        record("soundDeleted " + sound->title().value_or("-"));
    }
    void themeDeleted(const std::shared_ptr<Theme>& theme) override {
        record("themeDeleted " + theme->title().value_or("-"));
    }
    void updateObserverIndexesForCollection(const std::shared_ptr<Collection>& collection,
                                            const std::shared_ptr<Sound>& sound) override {
        record("updateObserverIndexes " + collection->title().value_or("-") + " " +
               sound->title().value_or("-"));
    }

    std::vector<std::string> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_notices, {});
    }

private:
    void record(std::string notice) {
        std::lock_guard lock(m_mutex);
        m_notices.push_back(std::move(notice));
    }
    std::mutex m_mutex;
    std::vector<std::string> m_notices;
};

inline std::vector<int32_t> idsOf(const SoundIDs& ids) {
    return ids ? *ids : std::vector<int32_t>{};
}

inline std::vector<std::string> titlesOf(const TreeEntries& entries) {
    std::vector<std::string> titles;
    if (entries) {
        for (const auto& entry : *entries) titles.push_back(entry->title().value_or("-"));
    }
    return titles;
}

// The catalogue's alert as a test counts it: each failed write of the store the archiver tells its delegate.
struct CatalogueAlertCount : StoreArchiverDelegate {
    void storeArchiveFailed(const kit::Error&) override { ++told; }
    int told = 0;
};

}  // namespace tunavo::testing
