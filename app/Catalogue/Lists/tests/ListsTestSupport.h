// Fixtures of the list model tests: a store with the dispatcher as its listener on a home of its own, the
// main loop on the manual clock, and delegates that record each callback with the thread it came on.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/Catalogue/Lists/CollectionFolderDelegate.h"
#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/Lists/TreeFolderDelegate.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "tests/support/ScopedRuntime.h"

namespace tunavo::testing {

inline std::shared_ptr<Sound> typedSound(int32_t id, const std::string& type) {
    auto sound = makeSound(id);
    sound->setType(type);
    return sound;
}

// Records "<callback> <numbers>", with " @worker" added when it did not come on the main thread.
class CallbackRecorder {
public:
    void record(const std::string& event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(kit::isMainThread() ? event : event + " @worker");
    }
    std::vector<std::string> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_events, {});
    }
    size_t size() {
        std::lock_guard lock(m_mutex);
        return m_events.size();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

class RecordingCollectionDelegate : public CollectionFolderDelegate, public CallbackRecorder {
public:
    explicit RecordingCollectionDelegate(std::string name = "") : m_prefix(name.empty() ? "" : name + " ") {}
    void reloadData() override { record(m_prefix + "reloadData"); }
    int64_t numberOfSections() override { return 0; }
    void insertRows(const std::vector<IndexPath>&) override { record(m_prefix + "insertRows"); }
    void insertRow(int64_t row, int64_t section) override {
        record(m_prefix + kit::format("insertRow %lld %lld", ll(row), ll(section)));
    }
    void insertSection(int64_t section) override {
        record(m_prefix + kit::format("insertSection %lld", ll(section)));
    }
    void updateItemInSection(int64_t section, int64_t row) override {
        record(m_prefix + kit::format("updateItem %s %s", text(section).c_str(), text(row).c_str()));
    }
    void deleteSoundInSection(int64_t section, int64_t row) override {
        record(m_prefix + kit::format("deleteSound %lld %lld", ll(section), ll(row)));
    }
    void deleteSection(int64_t section) override {
        record(m_prefix + kit::format("deleteSection %lld", ll(section)));
    }
    void updateSection(int64_t section) override {
        record(m_prefix + kit::format("updateSection %lld", ll(section)));
    }

private:
    static long long ll(int64_t value) { return static_cast<long long>(value); }
    static std::string text(int64_t value) {
        return value == kit::NotFound ? "NotFound" : std::to_string(value);
    }
    std::string m_prefix;
};

class RecordingTreeDelegate : public TreeFolderDelegate, public CallbackRecorder {
public:
    explicit RecordingTreeDelegate(std::string name = "") : m_prefix(name.empty() ? "" : name + " ") {}
    void reloadData() override { record(m_prefix + "reloadData"); }
    void insertRow(int32_t row, int32_t section) override {
        record(m_prefix + kit::format("insertRow %d %d", row, section));
    }
    void updateRow(int32_t row, int32_t section) override {
        record(m_prefix + kit::format("updateRow %d %d", row, section));
    }
    void deleteThemeAtSection(int32_t section, int32_t row) override {
        record(m_prefix + kit::format("deleteTheme %d %d", section, row));
    }

private:
    std::string m_prefix;
};

class ListsTest : public ::testing::Test {
protected:
    ListsTest() { dispatcher->setBase(store); }
    ~ListsTest() override { FolderDispatcher::resetCurrentDispatcherForTesting(); }

    // A new empty store and dispatcher, for each case of a table.
    void restart() {
        turnMainLoop();
        FolderDispatcher::resetCurrentDispatcherForTesting();
        store = ListsBase::create();
        dispatcher = FolderDispatcher::create();
        dispatcher->setBase(store);
    }

    // Runs what the main queue holds now (and what that posts).
    static void turnMainLoop() { kit::RunLoop::main().runFor(0.01); }

    // A feed collection of the tree "Category" holding these IDs.
    std::shared_ptr<Collection> addCategory(const std::string& title, SoundIDList ids) {
        auto collection = makeCollection(title, "c", std::move(ids));
        store->addCollection(collection);
        return collection;
    }

    TemporaryHome home;
    kit::ManualClockScope clock;
    std::shared_ptr<ListsBase> store = ListsBase::create();
    std::shared_ptr<FolderDispatcher> dispatcher = FolderDispatcher::create();
};

// Stands for a table over one section of a model: it keeps the row count it last read, as a table does
// between layouts, and checks every insertion against it the way the table checks an update: after one
// row is reported inserted, the model must hold exactly one row more than the table last read; after an
// update, as many.
struct CountingTable {
    std::function<int64_t()> modelRows;
    int64_t shownRows = 0;
    int layouts = 0;
    std::vector<std::string> invalidUpdates;

    void layOut() {
        shownRows = modelRows();
        ++layouts;
    }
    void rowInserted() { check(shownRows + 1); }
    void rowUpdated() { check(shownRows); }

private:
    void check(int64_t expected) {
        const int64_t now = modelRows();
        if (now != expected)
            invalidUpdates.push_back(kit::format("section 0 has %lld rows after the update, %lld expected",
                                                 static_cast<long long>(now),
                                                 static_cast<long long>(expected)));
        shownRows = now;
    }
};

// Runs the block on the main thread just before each main-thread step handed over from another thread, for
// the scope.
struct StepHookScope {
    explicit StepHookScope(std::function<void()> hook)
        : replacement(FolderDispatcher::staticClass(),
                      [hook = std::move(hook)](const kit::runtime::Class&) { hook(); }) {}
    ScopedReplacement<BeforeHandedOverStep> replacement;
};

// Runs `change` on a thread of its own while the main run loop turns (so the steps it hands over run), until
// it returns or 30 s pass; whether it returned.
inline bool changeOnAnotherThread(const std::function<void()>& change) {
    std::atomic<bool> done = false;
    std::thread worker([&] {
        change();
        done = true;
        kit::RunLoop::main().wakeUp();
    });
    const bool finished = kit::RunLoop::main().runUntil([&] { return done.load(); }, 30.0);
    worker.join();
    return finished;
}

}  // namespace tunavo::testing
