#include "app/Catalogue/StoreArchiver.h"

#include <mutex>
#include <optional>

#include "app/Catalogue/CatalogueLock.h"
#include "app/Catalogue/ListsBase.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/runtime/Class.h"

namespace tunavo {

namespace {

constexpr const char* StoreArchiverQueueLabel = "StoreArchiver";
constexpr const char* StoreArchiveFailedLine = "Failed to archive lists base";

std::mutex& archiverRegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::weak_ptr<StoreArchiver>& lastMadeArchiver() {
    static std::weak_ptr<StoreArchiver> archiver;
    return archiver;
}

}  // namespace

// The side the queue works on: the newest snapshot waiting, and how the last write went. Shared with the
// queue's blocks, which may run after the archiver has gone.
struct StoreArchiver::Writer {
    struct Snapshot {
        uint64_t generation = 0;
        kit::Data bytes;
    };
    std::mutex mutex;
    std::optional<Snapshot> waiting;
    uint64_t writtenCount = 0;
    uint64_t lastGeneration = 0;            // the snapshot written last, well or not
    std::optional<kit::Error> lastFailure;  // why that write failed

    void offer(Snapshot snapshot) {
        std::lock_guard lock(mutex);
        waiting = std::move(snapshot);
    }

    // Writes the snapshot waiting, unless a block before this one has written it already (it then wrote
    // the newest): the generation written, if any.
    std::optional<uint64_t> writeWaiting() {
        std::optional<Snapshot> snapshot;
        {
            std::lock_guard lock(mutex);
            snapshot.swap(waiting);
        }
        if (!snapshot) return std::nullopt;
        auto written = kit::FileManager::writeAtomically(ListsBase::pathToArchive(), snapshot->bytes);
        if (!written) {
            kit::log(StoreArchiveFailedLine);
            kit::logf("The lists base archive was left as it was: %s", written.error().toString().c_str());
        }
        std::lock_guard lock(mutex);
        if (written) ++writtenCount;
        lastGeneration = snapshot->generation;
        lastFailure = written ? std::nullopt : std::optional<kit::Error>(written.error());
        return snapshot->generation;
    }
};

KIT_DEFINE_CLASS(StoreArchiver, "StoreArchiver")

StoreArchiver::StoreArchiver(std::shared_ptr<ListsBase> base)
    : m_base(std::move(base)),
      m_writer(std::make_shared<Writer>()),
      m_queue(kit::SerialQueue::create(StoreArchiverQueueLabel)) {}

StoreArchiver::~StoreArchiver() = default;

void StoreArchiver::didCreate() {
    std::lock_guard lock(archiverRegistryMutex());
    lastMadeArchiver() = self();
}

std::shared_ptr<StoreArchiver> StoreArchiver::current() {
    std::lock_guard lock(archiverRegistryMutex());
    return lastMadeArchiver().lock();
}

std::shared_ptr<StoreArchiver> StoreArchiver::self() {
    return std::static_pointer_cast<StoreArchiver>(shared_from_this());
}

void StoreArchiver::requestArchive() {
    std::weak_ptr<StoreArchiver> weak = self();
    if (!kit::isMainThread()) {
        kit::MainQueue::async([weak] {
            if (auto archiver = weak.lock()) archiver->requestArchive();
        });
        return;
    }
    if (m_snapshotScheduled) return;
    m_snapshotScheduled = true;
    kit::MainQueue::after(CoalescingDelay, [weak, token = m_scheduleToken] {
        auto archiver = weak.lock();
        if (archiver && archiver->m_snapshotScheduled && archiver->m_scheduleToken == token)
            archiver->takeSnapshot();
    });
}

void StoreArchiver::takeSnapshot() {
    auto generation = offerSnapshot();
    if (!generation) return;
    std::weak_ptr<StoreArchiver> weak = self();
    m_queue->async([writer = m_writer, weak] {
        auto written = writer->writeWaiting();
        if (!written) return;
        kit::MainQueue::async([weak, generation = *written] {
            if (auto archiver = weak.lock()) archiver->writeFinished(generation);
        });
    });
}

// The store is encoded as one consistent state: the reading thread waits on the catalogue lock meanwhile,
// and no notice is sent. Every request so far is covered, so a scheduled snapshot is called off.
kit::ErrorOr<uint64_t> StoreArchiver::offerSnapshot() {
    KIT_ASSERT_MAIN_THREAD();
    m_snapshotScheduled = false;
    ++m_scheduleToken;
    kit::ErrorOr<kit::Data> bytes = kit::Data{};
    {
        CatalogueLock::Guard guard;
        bytes = m_base->archivedData();
    }
    const uint64_t generation = ++m_takenGeneration;
    if (!bytes) {
        kit::log(StoreArchiveFailedLine);
        kit::logf("The lists base could not be encoded: %s", bytes.error().toString().c_str());
        writeFinished(generation);
        return kit::fail(bytes.error());
    }
    m_writer->offer({generation, std::move(*bytes)});
    return generation;
}

// Every block queued before has run once the sync block has, so the snapshot has been written, by that
// block or by an earlier one that found it waiting; nothing newer can be offered meanwhile.
kit::ErrorOr<void> StoreArchiver::archiveNow() {
    auto generation = offerSnapshot();
    if (!generation) return kit::fail(generation.error());
    m_queue->sync([writer = m_writer] { writer->writeWaiting(); });
    std::optional<kit::Error> failure;
    {
        std::lock_guard lock(m_writer->mutex);
        failure = m_writer->lastFailure;
    }
    writeFinished(*generation);
    if (failure) return kit::fail(*failure);
    return {};
}

uint64_t StoreArchiver::outstandingGeneration() const {
    return m_takenGeneration + (m_snapshotScheduled ? 1 : 0);
}

bool StoreArchiver::hasOutstandingArchive() const {
    KIT_ASSERT_MAIN_THREAD();
    return m_writtenGeneration < outstandingGeneration();
}

void StoreArchiver::whenWritten(std::function<void()> block) {
    KIT_ASSERT_MAIN_THREAD();
    if (!block) return;
    const uint64_t target = outstandingGeneration();
    if (m_writtenGeneration >= target) {
        block();
        return;
    }
    m_waiters.emplace_back(target, std::move(block));
}

void StoreArchiver::writeFinished(uint64_t generation) {
    KIT_ASSERT_MAIN_THREAD();
    if (generation <= m_writtenGeneration) return;
    m_writtenGeneration = generation;
    std::vector<std::function<void()>> due;
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        if (it->first <= m_writtenGeneration) {
            due.push_back(std::move(it->second));
            it = m_waiters.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& block : due) block();
}

uint64_t StoreArchiver::writtenCount() const {
    std::lock_guard lock(m_writer->mutex);
    return m_writer->writtenCount;
}

}  // namespace tunavo
