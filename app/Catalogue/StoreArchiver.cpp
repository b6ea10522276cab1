#include "app/Catalogue/StoreArchiver.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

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

// The side the queue works on: which archive was asked for last, which one the last write covered and how
// it went. Shared with the queue's blocks, which may run after the archiver has gone.
struct StoreArchiver::Writer {
    explicit Writer(std::shared_ptr<ListsBase> store) : base(std::move(store)) {}

    const std::shared_ptr<ListsBase> base;
    std::atomic<uint64_t> asked{0};  // written by the main thread, after the changes it covers
    std::mutex mutex;
    uint64_t covered = 0;  // the newest generation a finished write holds
    uint64_t writtenCount = 0;
    std::optional<kit::Error> lastFailure;  // why the last write failed

    // Encodes the store as it is now and writes it, unless a write that began after `generation` was
    // asked for has done so already: the generation the write covers, if one was made.
    std::optional<uint64_t> writeCovering(uint64_t generation) {
        const uint64_t covers = asked.load(std::memory_order_acquire);
        {
            std::lock_guard lock(mutex);
            if (covered >= generation) return std::nullopt;
        }
        auto bytes = base->archivedData();
        auto written = bytes ? kit::FileManager::writeAtomically(ListsBase::pathToArchive(), *bytes)
                             : kit::ErrorOr<void>(kit::fail(bytes.error()));
        if (!written) {
            kit::log(StoreArchiveFailedLine);
            kit::logf("The lists base archive was left as it was: %s", written.error().toString().c_str());
        }
        std::lock_guard lock(mutex);
        if (written) ++writtenCount;
        covered = std::max(covered, covers);
        lastFailure = written ? std::nullopt : std::optional<kit::Error>(written.error());
        return covers;
    }
};

KIT_DEFINE_CLASS(StoreArchiver, "StoreArchiver")

StoreArchiver::StoreArchiver(std::shared_ptr<ListsBase> base)
    : m_writer(std::make_shared<Writer>(std::move(base))),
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
    if (m_archiveScheduled) return;
    m_archiveScheduled = true;
    kit::MainQueue::after(CoalescingDelay, [weak, token = m_scheduleToken] {
        auto archiver = weak.lock();
        if (archiver && archiver->m_archiveScheduled && archiver->m_scheduleToken == token)
            archiver->startArchive();
    });
}

// The store is encoded by the queue when the block runs, so it holds every change made before the
// generation was asked for (and perhaps later ones). Any request so far is covered: a scheduled start is
// called off.
uint64_t StoreArchiver::askForGeneration() {
    KIT_ASSERT_MAIN_THREAD();
    m_archiveScheduled = false;
    ++m_scheduleToken;
    const uint64_t generation = ++m_askedGeneration;
    m_writer->asked.store(generation, std::memory_order_release);
    return generation;
}

void StoreArchiver::startArchive() {
    const uint64_t generation = askForGeneration();
    std::weak_ptr<StoreArchiver> weak = self();
    m_queue->async([writer = m_writer, weak, generation] {
        auto covered = writer->writeCovering(generation);
        if (!covered) return;
        kit::MainQueue::async([weak, covers = *covered] {
            if (auto archiver = weak.lock()) archiver->writeFinished(covers);
        });
    });
}

// Once the block has run, every block queued before it has too, and the generation is covered: by this
// block or by an earlier one that began after it was asked for. Nothing newer is asked meanwhile (the main
// thread waits here), so the last write's outcome is this generation's.
kit::ErrorOr<void> StoreArchiver::archiveNow() {
    const uint64_t generation = askForGeneration();
    m_queue->sync([writer = m_writer, generation] { writer->writeCovering(generation); });
    std::optional<kit::Error> failure;
    {
        std::lock_guard lock(m_writer->mutex);
        failure = m_writer->lastFailure;
    }
    writeFinished(generation);
    if (failure) return kit::fail(*failure);
    return {};
}

uint64_t StoreArchiver::outstandingGeneration() const {
    return m_askedGeneration + (m_archiveScheduled ? 1 : 0);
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
