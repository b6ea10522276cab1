#include "app/Catalogue/StoreArchiver.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "app/Catalogue/ListsBase.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/runtime/Class.h"

namespace tunavo {

namespace {

constexpr const char* StoreArchiverQueueLabel = "StoreArchiver";

std::mutex& archiverRegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::weak_ptr<StoreArchiver>& lastMadeArchiver() {
    static std::weak_ptr<StoreArchiver> archiver;
    return archiver;
}

void registerStoreArchiver(const kit::runtime::Class& cls) {
    kit::runtime::addMethod<WillWriteStore>(cls, [](const kit::runtime::Class&) {});
}

}  // namespace

// What a write on the queue did: the newest generation it was asked to cover, and why it failed, if it did.
struct StoreArchiver::Outcome {
    uint64_t covers = 0;
    std::optional<kit::Error> failure;
};

// The side the queue works on: which archive was asked for last, which one the last write on disk covers,
// and how many changes it holds. Shared with the queue's blocks, which may run after the archiver has gone.
struct StoreArchiver::Writer {
    explicit Writer(std::shared_ptr<ListsBase> store) : base(std::move(store)) {}

    const std::shared_ptr<ListsBase> base;
    std::atomic<uint64_t> asked{0};    // written by the main thread, after the changes it covers
    std::atomic<uint64_t> changes{0};  // every change noted, any thread, after the change itself
    mutable std::mutex mutex;
    uint64_t covered = 0;         // the newest generation a write on disk holds
    uint64_t coveredChanges = 0;  // the changes a write on disk holds
    uint64_t writtenCount = 0;

    // Encodes the store as it is now and writes it, unless a write that began after `generation` was
    // asked for has put it on disk already. Only a write that reached the disk moves what is covered.
    std::optional<Outcome> writeCovering(uint64_t generation) {
        const uint64_t covers = asked.load(std::memory_order_acquire);
        const uint64_t changed = changes.load(std::memory_order_acquire);
        {
            std::lock_guard lock(mutex);
            if (covered >= generation) return std::nullopt;
        }
        kit::runtime::invokeClass<WillWriteStore>(StoreArchiver::staticClass());
        auto written = base->archiveBase();
        std::lock_guard lock(mutex);
        if (!written) return Outcome{covers, written.error()};
        ++writtenCount;
        covered = std::max(covered, covers);
        coveredChanges = std::max(coveredChanges, changed);
        return Outcome{covers, std::nullopt};
    }

    bool changedSinceWritten() const {
        std::lock_guard lock(mutex);
        return changes.load(std::memory_order_acquire) != coveredChanges;
    }
};

KIT_DEFINE_CLASS_WITH_METHODS(StoreArchiver, "StoreArchiver", registerStoreArchiver)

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

std::shared_ptr<ListsBase> StoreArchiver::base() const {
    return m_writer->base;
}

void StoreArchiver::setDelegate(kit::Weak<StoreArchiverDelegate> delegate) {
    KIT_ASSERT_MAIN_THREAD();
    m_delegate = std::move(delegate);
}

void StoreArchiver::noteChange() {
    m_writer->changes.fetch_add(1, std::memory_order_acq_rel);
}

void StoreArchiver::requestArchive() {
    if (!kit::isMainThread()) {
        // Counted at once, so that a background step that runs before the request arrives writes it.
        noteChange();
        kit::MainQueue::async([weak = std::weak_ptr<StoreArchiver>(self())] {
            if (auto archiver = weak.lock()) archiver->requestArchive();
        });
        return;
    }
    noteChange();
    if (m_archiveScheduled) return;
    m_archiveScheduled = true;
    m_requestedGeneration = outstandingGeneration();
    kit::MainQueue::after(
        CoalescingDelay, [weak = std::weak_ptr<StoreArchiver>(self()), token = m_scheduleToken] {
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
        auto outcome = writer->writeCovering(generation);
        if (!outcome) return;
        kit::MainQueue::async([weak, outcome = std::move(*outcome)] {
            if (auto archiver = weak.lock()) archiver->writeFinished(outcome);
        });
    });
}

// Once the block has run, every block queued before it has too, and the generation is on disk (written by
// this block or by an earlier one that began after it was asked for) unless this block's write failed.
// The reports of the earlier blocks may still be on their way to the main thread: they come late and
// change nothing that this one settled.
kit::ErrorOr<void> StoreArchiver::archiveNow() {
    KIT_ASSERT_MAIN_THREAD();
    if (!hasOutstandingArchive() && !m_writer->changedSinceWritten()) return {};
    const uint64_t generation = askForGeneration();
    std::optional<Outcome> outcome;
    m_queue->sync([writer = m_writer, generation, &outcome] { outcome = writer->writeCovering(generation); });
    writeFinished(outcome.value_or(Outcome{generation, std::nullopt}));
    if (outcome && outcome->failure) return kit::fail(*outcome->failure);
    return {};
}

uint64_t StoreArchiver::outstandingGeneration() const {
    return m_askedGeneration + (m_archiveScheduled ? 1 : 0);
}

bool StoreArchiver::hasOutstandingArchive() const {
    KIT_ASSERT_MAIN_THREAD();
    return m_writtenGeneration < outstandingGeneration();
}

void StoreArchiver::whenWritten(std::function<void(const WriteOutcome&)> block) {
    if (!block) return;
    whenWrittenAskingIfTold([block = std::move(block)](const WriteOutcome& outcome) {
        block(outcome);
        return true;
    });
}

void StoreArchiver::whenWrittenAskingIfTold(std::function<bool(const WriteOutcome&)> block) {
    KIT_ASSERT_MAIN_THREAD();
    if (!block) return;
    // The newest write asked for failed and none is waiting to start: the wait gets a write of its own.
    if (!m_archiveScheduled && m_askedGeneration > m_writtenGeneration &&
        m_failedGeneration >= m_askedGeneration)
        requestArchive();
    const uint64_t target = outstandingGeneration();
    if (m_writtenGeneration >= target) {
        block(std::nullopt);
        return;
    }
    m_waiters.emplace_back(target, std::move(block));
}

// The waiters whose archives are all held by `generation`, taken out of the list.
std::vector<std::function<bool(const StoreArchiver::WriteOutcome&)>> StoreArchiver::takeWaitersUpTo(
    uint64_t generation) {
    std::vector<std::function<bool(const WriteOutcome&)>> due;
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        if (it->first <= generation) {
            due.push_back(std::move(it->second));
            it = m_waiters.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

void StoreArchiver::writeFinished(const Outcome& outcome) {
    KIT_ASSERT_MAIN_THREAD();
    if (outcome.failure) return writeFailed(outcome.covers, *outcome.failure);
    // The late report of a write that a newer one on disk has passed already.
    if (outcome.covers <= m_writtenGeneration) return;
    m_writtenGeneration = outcome.covers;
    if (m_writtenGeneration >= m_failedGeneration) {
        m_failure.reset();
        m_failureTold = false;
    }
    for (auto& block : takeWaitersUpTo(m_writtenGeneration)) block(std::nullopt);
}

// What the failed write was to hold stays outstanding. Those waiting for it hear why; the delegate hears of
// the first failure of a run that no waiter told the user of, when the user asked for a change it held
// (a change only noted, the feed's, is the application's own and is written again at the next chance).
void StoreArchiver::writeFailed(uint64_t generation, const kit::Error& error) {
    // The late report of a failure that a newer write on disk has made good.
    if (generation <= m_writtenGeneration) return;
    m_failedGeneration = std::max(m_failedGeneration, generation);
    m_failure = error;
    bool told = false;
    const WriteOutcome outcome = error;
    for (auto& block : takeWaitersUpTo(generation)) told = block(outcome) || told;
    if (told) {
        m_failureTold = true;
        return;
    }
    if (m_failureTold || m_requestedGeneration <= m_writtenGeneration) return;
    m_failureTold = true;
    if (auto delegate = m_delegate.lock()) delegate->storeArchiveFailed(error);
}

uint64_t StoreArchiver::writtenCount() const {
    std::lock_guard lock(m_writer->mutex);
    return m_writer->writtenCount;
}

}  // namespace tunavo
