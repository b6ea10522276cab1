// The offline render of a processing chain into an AAC ringtone file: the chain's own per-block render,
// pulled faster than real time on a high-priority queue while live output is paused. The file holds
// exactly the selection (or its first 40 seconds less a block and one frame when it is longer): with the
// pitch unit in the chain its leading silence (its latency) is dropped and as many frames are rendered
// past the selection's end to drain it, so the file is aligned with the selection.
//
// Three threads share the work when the process may use more than one processor: the render task renders
// the blocks (the player, then the pitch unit's first channel), the pitch unit's helper thread shifts its
// other channel meanwhile, and a writer thread encodes the finished blocks, in order, while the next ones
// are rendered. On one processor the render task does it all, block after block: threads would only
// add their hand-overs.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "app/SoundProcessingUtils/CheckResult.h"
#include "app/SoundProcessingUtils/SoundProcessor.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/media/AudioFileDecoder.h"
#include "kit/media/AudioSession.h"

namespace tunavo {

namespace {

constexpr uint32_t kBlockFrames = 2048;
constexpr double kMaxSeconds = 40.0;
constexpr uint64_t kCapMargin = 2049;
// Blocks rendered ahead of the writer at most.
constexpr size_t kBlocksInFlight = 8;
constexpr const char* kAddLabel = "AudioFileWriter addAudioSynchronously";
constexpr const char* kSessionFailed =
    "failed to set AVAudioSessionCategoryAudioProcessing to AVAudioSession %s";
constexpr const char* kCleanFailed = "failed to clean temp derrictory %s";
constexpr const char* kBeginFailed = "failed to begin writing";
constexpr const char* kFinishFailed = "failed to finish writing %s";
constexpr const char* kPathLine = "path %s";
constexpr const char* kEncoded = "encoded to m4a";
constexpr const char* kNothingToRender = "there is no sound to render";

// Frames to render: the whole selection, or just under 40 seconds when it is longer than that plus a block.
// A selection a few frames over 40 seconds (fractions round) is held to 40 seconds: a ringtone may not be
// longer. The selection is counted in frames: its duration times the rate can fall a hair short of a whole
// frame and lose the last one.
uint64_t framesToRender(uint64_t total, double rate) {
    const auto cap = uint64_t(rate * kMaxSeconds);
    return total < cap + kBlockFrames ? std::min(total, cap) : cap - kCapMargin;
}

// The frames of a block from `offset` on, as a buffer list of its own.
kit::AudioBufferList framesFrom(const kit::AudioBufferList& block, uint32_t offset, uint32_t frames) {
    kit::AudioBufferList part = block;
    for (uint32_t b = 0; b < part.mNumberBuffers && b < kit::kMaxAudioBuffers; ++b) {
        part.mBuffers[b].mData = static_cast<int16_t*>(part.mBuffers[b].mData) + offset;
        part.mBuffers[b].mDataByteSize = frames * uint32_t(sizeof(int16_t));
    }
    return part;
}

// Only an absent target or a regular file is replaced: a folder, a device, a pipe or a link is not (a
// link's rename would replace the link, not what it names).
kit::ErrorOr<void> replaceableTarget(const std::string& target) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return {};
    return kit::fail(kit::FileErrorDomain, kit::FileWriteFileExistsError,
                     kit::format("%s: %s, not a file; only a file is replaced", target.c_str(),
                                 S_ISDIR(info.st_mode) ? "a folder" : "something else"));
}

kit::Error rifleFileError(int error, const std::string& what, const std::string& path) {
    int64_t code = kit::FileWriteUnknownError;
    if (error == EACCES || error == EPERM || error == EROFS) code = kit::FileWriteNoPermissionError;
    if (error == ENOSPC || error == EDQUOT) code = kit::FileWriteOutOfSpaceError;
    return kit::Error{kit::FileErrorDomain, code,
                      kit::format("%s %s (%s)", what.c_str(), path.c_str(), std::strerror(error))};
}

// A new hidden file beside the target that the ringtone is written into, named as the file manager names
// the temporaries that replace a file once complete. It gets the target's permissions, or a new file's.
kit::ErrorOr<std::string> temporaryBeside(const std::string& target) {
    KIT_TRY_VOID(replaceableTarget(target));
    KIT_TRY(const kit::FileManager::Temporary temporary, kit::FileManager::createTemporaryBeside(target));
    ::close(temporary.fd);
    return temporary.path;
}

// Puts the finished ringtone in the target's place.
kit::ErrorOr<void> replaceWithTemporary(const std::string& temporary, const std::string& target) {
    KIT_TRY_VOID(replaceableTarget(target));
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return kit::fail(rifleFileError(errno, "Cannot replace", target));
    return {};
}

// Rendered blocks on their way to the writer thread, which adds them to the file in the order given;
// without the thread (`threaded` false), each block is added as it is sent.
class BlockPipe {
public:
    struct Slot {
        kit::AudioBufferStorage block;
        uint32_t skip = 0;   // leading frames not written
        uint32_t count = 0;  // frames written
    };

    BlockPipe(uint32_t channels, kit::AudioFileWriter& writer, bool threaded) : m_writer(writer) {
        const size_t slots = threaded ? kBlocksInFlight : 1;
        m_slots.reserve(slots);
        for (size_t i = 0; i < slots; ++i) m_slots.push_back(Slot{{channels, kBlockFrames}, 0, 0});
        if (threaded) m_thread = std::thread([this] { writeAll(); });
    }
    ~BlockPipe() { finish(); }
    BlockPipe(const BlockPipe&) = delete;
    BlockPipe& operator=(const BlockPipe&) = delete;

    // The slot to render the next block into, once the writer has one free; null once a write failed.
    Slot* next() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_produced - m_consumed < m_slots.size() || m_failed; });
        return m_failed ? nullptr : &m_slots[m_produced % m_slots.size()];
    }
    // Hands the slot from next() to the writer.
    void send() {
        if (!m_thread.joinable()) {
            m_failed = m_failed || !write(m_slots[0]);
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            ++m_produced;
        }
        m_changed.notify_all();
    }
    // Waits until every block sent is written or a write failed; true when all were written.
    bool finish() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
        return !m_failed;
    }

private:
    void writeAll() {
        for (;;) {
            Slot* slot = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_consumed < m_produced || m_closed; });
                if (m_consumed == m_produced) return;
                slot = &m_slots[m_consumed % m_slots.size()];
            }
            const bool failed = !write(*slot);
            {
                std::lock_guard lock(m_mutex);
                ++m_consumed;
                m_failed = m_failed || failed;
            }
            m_changed.notify_all();
            if (failed) return;
        }
    }

    // Adds the slot's frames to the file; false when that failed.
    bool write(const Slot& slot) {
        const kit::AudioBufferList part = framesFrom(slot.block.list(), slot.skip, slot.count);
        return !CheckResult(kAddLabel, m_writer.addAudioSynchronously(part, slot.count));
    }

    kit::AudioFileWriter& m_writer;
    std::vector<Slot> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_produced = 0;
    size_t m_consumed = 0;
    bool m_closed = false;
    bool m_failed = false;
    std::thread m_thread;
};

}  // namespace

void SoundProcessor::rifleSoundToPath(const std::string& url) {
    auto self = std::static_pointer_cast<SoundProcessor>(shared_from_this());
    kit::GlobalQueue::async(kit::QueuePriority::High, [self, url]() mutable {
        self->rifleTask(url);
        // The chain's last reference may be this one: it is let go on the main thread.
        kit::MainQueue::async([chain = std::move(self)] {});
    });
}

void SoundProcessor::postToDelegate(
    std::function<void(SoundRiflerDelegate&, const std::shared_ptr<SoundProcessor>&)> send) {
    auto self = std::static_pointer_cast<SoundProcessor>(shared_from_this());
    kit::MainQueue::async([self, delegate = m_delegate, send = std::move(send)] {
        if (auto target = delegate.lock()) send(*target, self);
    });
}

void SoundProcessor::postFailure(kit::Error error) {
    postToDelegate([error = std::move(error)](SoundRiflerDelegate& d, const auto& chain) {
        chain->m_rifleError = error;
        d.rifleFailed(chain);
    });
}

void SoundProcessor::rifleTask(const std::string& url) {
    m_sourceOutputPath = url;
    auto session = kit::AudioSession::sharedInstance();
    if (auto set = session->setCategory(kit::AVAudioSessionCategoryAudioProcessing); !set)
        kit::logf(kSessionFailed, set.error().toString().c_str());
    auto engine = m_engine;
    if (m_player) m_player->setChannelIsPlaying(false);
    postToDelegate([](SoundRiflerDelegate& d, const auto&) { d.processingProgress(0); });
    auto rifled = rifleInto(url, engine);
    if (!rifled) {
        kit::logf("%s", rifled.error().toString().c_str());
        postFailure(rifled.error());
        return;
    }
    kit::logf(kPathLine, url.c_str());
    kit::log(kEncoded);
    postToDelegate([](SoundRiflerDelegate& d, const auto& chain) {
        chain->m_rifleError.reset();
        d.fileRifled(chain);
    });
}

// The ringtone goes into a hidden temporary file beside the target, renamed over it once complete: only a
// regular file is ever replaced (never a folder, a device or a link, which the checks here and the rename
// refuse), and a render that fails leaves the target as it was.
kit::ErrorOr<void> SoundProcessor::rifleInto(const std::string& url,
                                             const std::shared_ptr<kit::AudioEngine>& engine) {
    auto session = kit::AudioSession::sharedInstance();
    if (!engine || !m_player) {
        kit::log(kBeginFailed);
        (void)session->setCategory(kit::AVAudioSessionCategoryPlayback);
        return kit::fail(kit::AudioFileErrorDomain, kit::kAudioFileNotOpenError, kNothingToRender);
    }
    auto temporary = temporaryBeside(url);
    if (!temporary) {
        kit::log(kBeginFailed);
        (void)session->setCategory(kit::AVAudioSessionCategoryPlayback);
        return kit::fail(temporary.error());
    }
    const auto writer = kit::AudioFileWriter::create(engine->audioDescription());
    kit::ErrorOr<void> written = writer->beginWriting(*temporary, kit::kAudioFileM4AType);
    if (!written) {
        kit::log(kBeginFailed);
        (void)session->setCategory(kit::AVAudioSessionCategoryPlayback);
    } else {
        engine->stopProcessingGraph();
        const bool allWritten = renderBlocks(*engine, *writer);
        endRender(*engine);
        if (!allWritten)
            written = kit::fail(writer->addError().value_or(
                kit::Error{kit::AudioFileErrorDomain, kit::kAudioFileUnspecifiedError, "a write failed"}));
        auto finished = writer->finishWriting();
        if (written && !finished) {
            kit::logf(kFinishFailed, finished.error().toString().c_str());
            written = kit::fail(finished.error());
        }
        if (written) written = replaceWithTemporary(*temporary, url);
    }
    if (!written) {
        // A damaged file must not pass for a ringtone: the temporary goes, the target stays as it was.
        if (::unlink(temporary->c_str()) != 0 && errno != ENOENT)
            kit::logf(kCleanFailed, std::strerror(errno));
        return written;
    }
    return {};
}

// Renders and writes every block; false when the writer failed (the render stops there).
bool SoundProcessor::renderBlocks(kit::AudioEngine& engine, kit::AudioFileWriter& writer) {
    const double rate = engine.audioDescription().mSampleRate;
    const uint32_t start = m_player->croppedStartFrame();
    const uint32_t end = start + m_player->croppedLengthInFrames();
    m_player->setPlayheadInSelection(m_isReverse ? end : start);
    if (m_pitchFilter) m_pitchFilter->reset();
    m_player->setChannelIsPlaying(true);

    const uint64_t frames = framesToRender(m_player->croppedLengthInFrames(), rate);
    // The pitch unit, when it is in the chain, plays silence for its latency before the selection.
    const auto filters = engine.filters(m_samplerCroup);
    const kit::AudioUnitFilter* pitch =
        m_pitchFilter && std::find(filters.begin(), filters.end(), m_pitchFilter) != filters.end()
            ? m_pitchFilter.get()
            : nullptr;
    // Past two seconds of silence the unit is taken as broken (its own latency and its helper's lag come to
    // well under one).
    const auto maxLatency = uint64_t(2 * rate);
    kit::AudioTimeStamp time;
    time.mFlags = kit::kAudioTimeStampSampleTimeValid;
    time.mSampleTime = m_player->duration() * double(m_leftBoarderPercent) * rate;
    if (pitch) m_pitchFilter->setHelperThread(true);
    BlockPipe pipe(engine.audioDescription().mChannelsPerFrame, writer, kit::usableProcessors() > 1);
    uint64_t rendered = 0;  // whole blocks handed to the writer, for the progress
    uint64_t written = 0;
    uint64_t dropped = 0;
    uint64_t lastPercent = 0;
    while (written < frames) {
        BlockPipe::Slot* slot = pipe.next();
        if (!slot) break;
        slot->block.silence();
        engine.renderMainOutput(time, kBlockFrames, slot->block.list());
        time.mSampleTime += kBlockFrames;
        const uint64_t latency = pitch ? std::min<uint64_t>(pitch->latencyFrames(), maxLatency) : 0;
        const auto skip = uint32_t(std::min<uint64_t>(kBlockFrames, latency - std::min(latency, dropped)));
        dropped += skip;
        const auto count = uint32_t(std::min<uint64_t>(kBlockFrames - skip, frames - written));
        if (count == 0) continue;
        slot->skip = skip;
        slot->count = count;
        pipe.send();
        written += count;
        rendered += kBlockFrames;
        const uint64_t percent = rendered * 100 / frames;
        if (percent != lastPercent) {
            lastPercent = percent;
            const float fraction = float(percent) / 100.0f;
            postToDelegate(
                [fraction](SoundRiflerDelegate& d, const auto&) { d.processingProgress(fraction); });
        }
    }
    const bool allWritten = pipe.finish();
    if (pitch) m_pitchFilter->setHelperThread(false);
    return allWritten;
}

void SoundProcessor::endRender(kit::AudioEngine& engine) {
    m_player->setChannelIsPlaying(false);
    (void)kit::AudioSession::sharedInstance()->setCategory(kit::AVAudioSessionCategoryPlayback);
    engine.startProcessingGraph();
}

}  // namespace tunavo
