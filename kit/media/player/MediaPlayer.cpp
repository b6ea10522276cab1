/*
 * Plays one item by passing decoded sound from a worker thread through a ring to the output's
 * render callback. The main thread asks for rates and seeks by changing atomics in the shared
 * state, then waits a bounded time for the worker to catch up. A seek is a sequence number: the
 * ring's frames count only while their number equals the latest one asked for. The render side
 * merely counts an end it has played; the worker posts it. Clock observers placed around the
 * output's render keep a manually advanced clock in step with both threads.
 */
#include "kit/media/player/MediaPlayer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/media/AudioChannel.h"
#include "kit/media/AudioEngine.h"
#include "kit/media/AudioFileDecoder.h"

namespace kit {

namespace {

constexpr double kRate = 44100;
constexpr uint64_t kPlayerRingFrames = uint64_t(1) << 18;  // about six seconds of stereo sound
constexpr uint32_t kChunkFrames = 4096;
// Seek numbers start at 0, so "no end played yet" needs a value that no seek takes.
constexpr uint64_t kNoSeq = ~uint64_t(0);
// How long the main thread waits for the worker to have the frames a play, a seek or a clock advance
// needs; a local file is decoded far faster than that.
constexpr double kPrimeWait = 2.0;
// A tick is due when the play time is within this of its boundary: the output plays whole blocks.
constexpr double kTickTolerance = 0.03;

std::atomic<int> g_liveWorkers{0};

}  // namespace

// Shared by the main thread, the worker and the render side. The atomics carry the data; the mutex
// serves the two condition variables and does not guard the ring.
struct MediaPlayer::State {
    std::shared_ptr<MediaPlayerItem> item;
    std::vector<int16_t> ring[2] = {std::vector<int16_t>(kPlayerRingFrames),
                                    std::vector<int16_t>(kPlayerRingFrames)};
    // Both positions only grow and are reduced modulo the ring size on access, so their difference
    // is the number of frames waiting. The worker alone moves writePos; readPos is moved by the
    // render side and, during a seek, by the worker.
    std::atomic<uint64_t> writePos{0};
    std::atomic<uint64_t> readPos{0};
    std::atomic<int64_t> position{0};  // frames of the item played
    std::atomic<uint64_t> seekSeq{0};  // asked for by the main thread
    std::atomic<int64_t> seekTarget{0};
    std::atomic<uint64_t> ringSeq{0};  // the seek the ring's frames belong to
    std::atomic<bool> eof{false};      // the worker has decoded the last frame for ringSeq
    std::atomic<bool> failed{false};
    std::atomic<bool> openTried{false};  // the worker has tried to open the item (failed tells how it went)
    std::atomic<uint64_t> endSignalled{kNoSeq};  // render side: the seek whose end was played
    // Ends played and ends posted are separate counts: while they differ, the worker still owes a
    // notification.
    std::atomic<uint64_t> endPending{0};
    std::atomic<uint64_t> endPosted{0};
    std::atomic<int> inRender{0};
    std::atomic<float> rate{0};
    std::atomic<int> action{int(ActionAtItemEnd::Pause)};
    std::atomic<int64_t> totalFrames{-1};
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable workerWake;
    std::condition_variable changed;
    std::thread worker;

    struct RateEntry {
        RateObserver observer;
        std::atomic<bool> active{true};
    };
    std::mutex observersMutex;
    std::vector<std::shared_ptr<RateEntry>> rateObservers;

    uint64_t available() const { return writePos.load() - readPos.load(); }
    bool primedFor(uint64_t frames) const {
        // A failure or the end of the file also counts as primed, because the frames asked for
        // would never come and the caller would sit out the whole wait.
        return failed.load() || (ringSeq.load() == seekSeq.load() && (available() >= frames || eof.load()));
    }
    void wakeWorker() {
        // Taking the lock keeps the signal from falling between a waiter's test of its condition
        // and its going to sleep.
        std::lock_guard lock(mutex);
        workerWake.notify_all();
    }
    void signalChanged() {
        std::lock_guard lock(mutex);
        changed.notify_all();
    }
    // Waits in real time for the condition; the worker signals every change it makes.
    template <class Predicate>
    void waitFor(Predicate predicate) {
        // Waking the worker first spares its idle sleep. The predicate runs with the mutex held,
        // so it must not take it. After kPrimeWait the caller goes on whether or not the condition
        // holds.
        std::unique_lock lock(mutex);
        workerWake.notify_all();
        changed.wait_for(lock, std::chrono::duration<double>(kPrimeWait), predicate);
    }
    void notifyRate(float oldRate, float newRate) {
        std::vector<std::shared_ptr<RateEntry>> entries;
        {
            std::lock_guard lock(observersMutex);
            // Observers run on a copy of the list and outside the lock, so one may add or remove
            // observers. The active flag skips an entry removed during the round.
            entries = rateObservers;
        }
        for (const auto& entry : entries) {
            if (entry->active.load()) entry->observer(oldRate, newRate);
        }
    }

    void runWorker();
    void applySeek(AudioFileDecoder* decoder, uint64_t seq);
    bool decodeChunk(AudioFileDecoder& decoder, std::vector<int16_t>* planes);
    void postEnd();
};

// The render side: the engine's output thread (on the manual clock, the thread that advances the clock).
namespace {

class RingChannel final : public AudioChannel {
public:
    explicit RingChannel(std::shared_ptr<MediaPlayer::State> state) : m_state(std::move(state)) {}
    RenderCallback renderCallback() const override { return &render; }
    float volume() const override { return 1.0f; }
    float pan() const override { return 0.0f; }
    bool channelIsPlaying() const override { return m_state->rate.load() != 0; }
    bool channelIsMuted() const override { return false; }

    // Never blocks or allocates: frames the ring does not hold yet stay silent.
    static OSStatus render(AudioChannel* channel, AudioEngine*, const AudioTimeStamp*, uint32_t frames,
                           AudioBufferList* audio) {
        auto& state = *static_cast<RingChannel*>(channel)->m_state;
        // Must come before the sequence is read. applySeek waits for this count to reach zero, and
        // a render that enters later sees the new sequence and leaves the ring alone.
        state.inRender.fetch_add(1);
        const uint64_t seq = state.seekSeq.load();
        if (state.rate.load() != 0 && state.ringSeq.load() == seq) {
            uint64_t read = state.readPos.load();
            // With 300 frames waiting and 512 asked for, 300 are copied and the other 212 are left
            // as they are.
            const uint64_t count = std::min<uint64_t>(frames, state.writePos.load() - read);
            for (uint32_t b = 0; b < audio->mNumberBuffers && b < 2; ++b) {
                auto* out = static_cast<int16_t*>(audio->mBuffers[b].mData);
                // The modulo carries a copy over the end of the ring: from position 262140, the
                // fifth frame comes from index 0.
                for (uint64_t i = 0; i < count; ++i) out[i] = state.ring[b][(read + i) % kPlayerRingFrames];
            }
            // The position moves after the copy, since moving it frees the slots for the worker to
            // overwrite. Play time advances by the frames taken, so silence does not count as
            // played.
            if (count > 0 && state.readPos.compare_exchange_strong(read, read + count)) {
                state.position.fetch_add(int64_t(count));
            }
            // A block that could not be filled after the last decoded frame marks the end. If the
            // sound ends exactly on a block border, the next render, with a count of 0, finds it.
            // Remembering the sequence limits this to one end per seek.
            if (count < frames && state.eof.load() && !state.failed.load() &&
                state.endSignalled.load() != seq) {
                state.endSignalled.store(seq);
                state.endPending.fetch_add(1);
            }
        }
        state.inRender.fetch_sub(1);
        return 0;
    }

private:
    std::shared_ptr<MediaPlayer::State> m_state;
};

}  // namespace

void MediaPlayer::State::applySeek(AudioFileDecoder* decoder, uint64_t seq) {
    // The render side skips the ring once the sequence moved; wait out a render that began before.
    while (inRender.load() > 0) std::this_thread::yield();
    const int64_t target = seekTarget.load();
    if (decoder) {
        // Seek targets count frames at 44100 Hz while the decoder seeks in the file's own rate:
        // 88200, two seconds, becomes 96000 in a 48000 Hz file.
        const double fileFrame = double(target) * decoder->fileSampleRate() / kRate;
        if (auto sought = decoder->seek(int64_t(fileFrame)); !sought) {
            logf("MediaPlayer: seeking %s failed: %s", item->path().c_str(),
                 sought.error().toString().c_str());
        }
    }
    // Read catches up with write, which drops whatever was decoded for the old place.
    readPos.store(writePos.load());
    position.store(target);
    eof.store(decoder == nullptr);
    // Stored last: this opens the ring to the render side and to primedFor, so position and end
    // flag must already belong to the new seek.
    ringSeq.store(seq);
}

// The caller makes sure that a whole chunk fits in the ring. A short read and an error both return
// false, and runWorker takes either as the end: 1000 frames of 4096 are still put in the ring and
// played first.
bool MediaPlayer::State::decodeChunk(AudioFileDecoder& decoder, std::vector<int16_t>* planes) {
    void* pointers[2] = {planes[0].data(), planes[1].data()};
    auto got = decoder.read(kChunkFrames, pointers);
    if (!got) {
        logf("MediaPlayer: reading %s failed: %s", item->path().c_str(), got.error().toString().c_str());
        return false;
    }
    const uint64_t write = writePos.load();
    for (int c = 0; c < 2; ++c) {
        for (uint32_t i = 0; i < *got; ++i) ring[c][(write + i) % kPlayerRingFrames] = planes[c][i];
    }
    // Published after the samples are in place, so the render side cannot read slots that are
    // still being filled.
    writePos.store(write + *got);
    return *got == kChunkFrames;
}

void MediaPlayer::State::postEnd() {
    const uint64_t pending = endPending.load();
    if (endPosted.load() == pending) return;
    if (action.load() == int(ActionAtItemEnd::Pause)) {
        // The exchange tells whether the player was still running, so a pause made just before is
        // not reported twice. Rate observers are called on the worker thread here.
        const float old = rate.exchange(0);
        if (old != 0) notifyRate(old, 0);
    }
    NotificationCenter::defaultCenter().post(AVPlayerItemDidPlayToEndTimeNotification, item.get());
    // Stored after the post, because the clock's second observer waits for it to know that the
    // notification is out. The count read at the top is used, so an end added meanwhile stays
    // owed.
    endPosted.store(pending);
}

void MediaPlayer::State::runWorker() {
    std::unique_ptr<AudioFileDecoder> decoder;
    if (auto opened = AudioFileDecoder::open(item->path()); !opened) {
        logf("MediaPlayer: cannot play %s: %s", item->path().c_str(), opened.error().toString().c_str());
    } else if (auto format = (*opened)->setClientFormat(kRate, 2, SampleLayout::Int16Planar); !format) {
        logf("MediaPlayer: cannot convert %s: %s", item->path().c_str(), format.error().toString().c_str());
    } else {
        decoder = std::move(*opened);
        if (auto length = decoder->fileLengthFrames()) {
            // Converted to the player's rate: 480,000 frames at 48000 Hz become 441,000. Where the
            // decoder knows no length, the total stays -1 and duration returns none.
            totalFrames.store(int64_t(double(*length) * kRate / decoder->fileSampleRate()));
        }
    }
    if (!decoder) {
        failed.store(true);
        eof.store(true);
    }
    // Set after failed, so that status never sees an attempt as finished before its outcome is
    // known.
    openTried.store(true);
    signalChanged();
    if (!decoder)
        NotificationCenter::defaultCenter().post(AVPlayerItemFailedToPlayToEndTimeNotification, item.get());
    std::vector<int16_t> planes[2] = {std::vector<int16_t>(kChunkFrames), std::vector<int16_t>(kChunkFrames)};
    // Each turn does one piece of work, the most urgent first: a seek, then an owed end, then
    // decoding. A new seek therefore waits for one chunk at most, and an end is posted before more
    // sound is decoded.
    while (!stopping.load()) {
        const uint64_t seq = seekSeq.load();
        bool worked = false;
        if (seq != ringSeq.load()) {
            applySeek(decoder.get(), seq);
            worked = true;
        } else if (endPosted.load() != endPending.load()) {
            postEnd();
            worked = true;
        } else if (decoder && !eof.load() && kPlayerRingFrames - available() >= kChunkFrames) {
            if (!decodeChunk(*decoder, planes)) eof.store(true);
            worked = true;
        }
        if (worked) {
            signalChanged();
            continue;
        }
        std::unique_lock lock(mutex);
        // The render side never signals, since it must not take a lock. The short timeout is how
        // the worker notices space freed in the ring and ends that were played.
        workerWake.wait_for(lock, std::chrono::milliseconds(5));
    }
    g_liveWorkers.fetch_sub(1);
}

struct MediaPlayer::TimeObserver {
    double interval = 1;
    TimeBlock block;
    int64_t lastIndex = 0;  // the last boundary told (play time / interval)
    std::shared_ptr<Timer> timer;
};

KIT_DEFINE_CLASS(MediaPlayer, "AVPlayer")

MediaPlayer::MediaPlayer(std::shared_ptr<MediaPlayerItem> item)
    : m_item(std::move(item)), m_state(std::make_shared<State>()) {
    KIT_ASSERT_MAIN_THREAD();
    m_state->item = m_item;
    State* state = m_state.get();
    // Before the output starts, so that it runs ahead of the output's own render on every advance.
    m_advanceObserver = Clock::observeAdvance([state](double from, double to) {
        if (state->rate.load() == 0) return;
        // An advance of 0.01 s needs 441 frames plus a chunk to spare, 4537. The cap is one chunk
        // below the ring size because the worker stops filling once less than a chunk is free; a
        // wait for a full ring could run to its time limit.
        const uint64_t need = std::min<uint64_t>(uint64_t((to - from) * kRate) + kChunkFrames,
                                                 kPlayerRingFrames - kChunkFrames);
        state->waitFor([state, need] { return state->primedFor(need) || state->stopping.load(); });
    });
    // Counted before the thread starts, so a count taken right after create() already includes it.
    g_liveWorkers.fetch_add(1);
    m_state->worker = std::thread([state] { state->runWorker(); });
    m_engine = AudioEngine::create(engineStreamFormat(), false);
    auto channel = std::make_shared<RingChannel>(m_state);
    m_channel = channel;
    m_engine->addChannels({channel}, m_engine->createChannelGroup());
    if (auto started = m_engine->start(); !started) {
        logf("MediaPlayer: the output did not start: %s", started.error().toString().c_str());
    }
    // After the output's render: an end played in this advance is posted before the advance returns.
    auto endObserver = Clock::observeAdvance([state](double, double) {
        state->waitFor([state] {
            return state->endPosted.load() == state->endPending.load() || state->stopping.load();
        });
    });
    // Bundles both clock observers into one handle, whose release drops the later one first.
    m_advanceObserver =
        std::shared_ptr<void>(nullptr, [first = m_advanceObserver, endObserver](void*) mutable {
            endObserver.reset();
            first.reset();
        });
}

MediaPlayer::~MediaPlayer() {
    // The order matters. Timers and clock observers go first, as the latter hold a bare pointer to
    // the state; then the output stops asking for sound. The worker is joined last, since it too
    // uses the state by bare pointer.
    for (auto& observer : m_timeObservers) {
        if (observer->timer) observer->timer->invalidate();
    }
    m_advanceObserver.reset();
    if (m_engine) m_engine->stop();
    m_state->stopping.store(true);
    m_state->wakeWorker();
    if (m_state->worker.joinable()) m_state->worker.join();
}

int MediaPlayer::liveWorkers() {
    return g_liveWorkers.load();
}

std::shared_ptr<MediaPlayerItem> MediaPlayer::currentItem() const {
    return m_item;
}

MediaPlayer::Status MediaPlayer::status() const {
    State* state = m_state.get();
    // Waits for the first attempt to open the file, so a caller asking right after creation
    // usually gets a final answer; Unknown is left for an attempt that outlasts the wait.
    state->waitFor([state] { return state->openTried.load(); });
    if (!state->openTried.load()) return Status::Unknown;
    return state->failed.load() ? Status::Failed : Status::ReadyToPlay;
}

float MediaPlayer::rate() const {
    return m_state->rate.load();
}

void MediaPlayer::setRate(float rate) {
    // The player has one speed: 0.5, 2 and -1 all become 1.
    const float wanted = rate == 0 ? 0.0f : 1.0f;
    if (wanted != 0) {
        State* state = m_state.get();
        // The ring is filled before the rate changes, so that the first render after a play finds
        // sound.
        state->waitFor([state] { return state->primedFor(kChunkFrames); });
    }
    const float old = m_state->rate.exchange(wanted);
    if (old != wanted) notifyRate(old, wanted);
    rescheduleTicks();
}

void MediaPlayer::notifyRate(float oldRate, float newRate) {
    m_state->notifyRate(oldRate, newRate);
}

double MediaPlayer::currentTime() const {
    return double(m_state->position.load()) / kRate;
}

std::optional<double> MediaPlayer::duration() const {
    const int64_t frames = m_state->totalFrames.load();
    if (frames < 0) return std::nullopt;
    return double(frames) / kRate;
}

void MediaPlayer::seekToTime(double seconds) {
    // The target is stored before the sequence rises. The worker reads them the other way round,
    // so a new sequence cannot be paired with the old target. 1.5 s becomes frame 66150, and a
    // negative time becomes 0.
    m_state->seekTarget.store(std::max<int64_t>(0, int64_t(std::llround(seconds * kRate))));
    m_state->seekSeq.fetch_add(1);
    State* state = m_state.get();
    state->waitFor([state] { return state->primedFor(kChunkFrames); });
    for (auto& observer : m_timeObservers) {
        // Boundaries are counted anew from the place reached: after a seek to 2.5 s with an
        // interval of 1, the index is 2 and the next tick is due at 3 s. The small addend corrects
        // quotients such as 0.3 / 0.1, which falls just below 3.
        observer->lastIndex = int64_t(std::floor(currentTime() / observer->interval + 1e-9));
    }
    rescheduleTicks();
}

MediaPlayer::ActionAtItemEnd MediaPlayer::actionAtItemEnd() const {
    return ActionAtItemEnd(m_state->action.load());
}

void MediaPlayer::setActionAtItemEnd(ActionAtItemEnd action) {
    m_state->action.store(int(action));
}

std::shared_ptr<void> MediaPlayer::addRateObserver(RateObserver observer) {
    auto entry = std::make_shared<State::RateEntry>();
    entry->observer = std::move(observer);
    {
        std::lock_guard lock(m_state->observersMutex);
        m_state->rateObservers.push_back(entry);
    }
    std::weak_ptr<State> weakState = m_state;
    // Releasing the token removes the observer. The deleter keeps the entry alive and holds the
    // state weakly, so the token may outlive the player.
    return std::shared_ptr<void>(entry.get(), [weakState, entry](void*) {
        entry->active.store(false);
        auto state = weakState.lock();
        if (!state) return;
        std::lock_guard lock(state->observersMutex);
        std::erase(state->rateObservers, entry);
    });
}

std::shared_ptr<void> MediaPlayer::addPeriodicTimeObserver(double interval, TimeBlock block) {
    KIT_ASSERT_MAIN_THREAD();
    auto observer = std::make_shared<TimeObserver>();
    observer->interval = interval > 0 ? interval : 1;
    observer->block = std::move(block);
    observer->lastIndex = int64_t(std::floor(currentTime() / observer->interval + 1e-9));
    // The player holds the observer too, so dropping the token does not stop the ticks;
    // removeTimeObserver does.
    m_timeObservers.push_back(observer);
    scheduleTick(observer);
    return observer;
}

void MediaPlayer::removeTimeObserver(const std::shared_ptr<void>& token) {
    KIT_ASSERT_MAIN_THREAD();
    auto found = std::find_if(m_timeObservers.begin(), m_timeObservers.end(),
                              [&](const auto& observer) { return observer.get() == token.get(); });
    if (found == m_timeObservers.end()) return;
    if ((*found)->timer) (*found)->timer->invalidate();
    m_timeObservers.erase(found);
}

void MediaPlayer::rescheduleTicks() {
    for (const auto& observer : m_timeObservers) scheduleTick(observer);
}

// One timer per observer, set for the next boundary of play time; while paused or at the end there is none.
void MediaPlayer::scheduleTick(const std::shared_ptr<TimeObserver>& observer) {
    if (observer->timer) observer->timer->invalidate();
    observer->timer.reset();
    // The rate alone does not show the end, as it stays 1 when the action is not Pause. A seek
    // changes the sequence and so clears this by itself.
    const bool atEnd = m_state->endSignalled.load() == m_state->seekSeq.load();
    if (m_state->rate.load() == 0 || atEnd) return;
    // With index 2 and an interval of 0.5 the next boundary is 1.5 s; at 1.2 s the timer gets 0.3
    // s. A boundary already passed gives 0.
    const double next = double(observer->lastIndex + 1) * observer->interval;
    const double delay = std::max(0.0, next - currentTime());
    std::weak_ptr<TimeObserver> weakObserver = observer;
    // Weak, so that a waiting timer keeps neither the player nor a removed observer alive.
    std::weak_ptr<MediaPlayer> weakSelf = std::static_pointer_cast<MediaPlayer>(shared_from_this());
    observer->timer = Timer::scheduled(delay, false, [weakObserver, weakSelf, next](Timer&) {
        auto self = weakSelf.lock();
        auto tick = weakObserver.lock();
        if (!self || !tick) return;
        const double now = self->currentTime();
        // At 0.98 s a boundary of 1 s counts as reached. When sound lags behind the timer, nothing
        // is told and a timer for the remaining time is set below.
        if (now + kTickTolerance >= next) {
            // Raised before the block runs, so a seek made inside the block keeps the index it
            // sets. One step at a time means that missed boundaries are told one after another.
            tick->lastIndex += 1;
            auto block = tick->block;
            block(now);
        }
        // The block may have removed the observer or changed the player.
        if (std::find(self->m_timeObservers.begin(), self->m_timeObservers.end(), tick) !=
            self->m_timeObservers.end()) {
            self->scheduleTick(tick);
        }
    });
}

}  // namespace kit
