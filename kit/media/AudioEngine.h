// The audio engine: channel groups of channels and filters mixed into one main output in the fixed stream
// format, played by an output (null or sound card) or pulled block by block for an offline render. Shared
// (the application keeps one); graph changes are made on the main thread, rendering happens on the
// output's thread or the offline render's, through one per-block function that takes no lock and
// allocates nothing: it reads an immutable snapshot of the graph that the main thread swaps in.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/base/Error.h"
#include "kit/media/AudioChannel.h"
#include "kit/media/AudioFileDecoder.h"
#include "kit/media/AudioOutput.h"
#include "kit/media/AudioTypes.h"
#include "kit/media/RenderMessageQueue.h"

namespace kit {

class NullAudioOutput;

// A channel group of an engine; 0 is no group.
using AudioChannelGroup = uint64_t;

class AudioEngine : public std::enable_shared_from_this<AudioEngine> {
public:
    // Main thread. The output is chosen here: the sound card when sound is wanted and one exists.
    static std::shared_ptr<AudioEngine> create(const AudioStreamBasicDescription& format, bool inputEnabled);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Whether engines made from now on may use the sound card (the simulated device turns this on).
    static void setSoundWanted(bool wanted);

    const AudioStreamBasicDescription& audioDescription() const { return m_format; }
    bool inputEnabled() const { return m_inputEnabled; }

    // Live output. Any thread.
    ErrorOr<void> start();
    void stop();
    bool running() const;
    // The processing graph: stopping pauses live output without forgetting that it was started. Any thread.
    void stopProcessingGraph();
    void startProcessingGraph();

    // Graph changes, main thread; allowed while output runs.
    AudioChannelGroup createChannelGroup();
    void removeChannelGroup(AudioChannelGroup group);
    void addChannels(const std::vector<std::shared_ptr<AudioChannel>>& channels, AudioChannelGroup group);
    void removeChannels(const std::vector<std::shared_ptr<AudioChannel>>& channels);
    void addFilter(const std::shared_ptr<AudioFilter>& filter, AudioChannelGroup group);
    void removeFilter(const std::shared_ptr<AudioFilter>& filter, AudioChannelGroup group);
    std::vector<std::shared_ptr<AudioChannel>> channels(AudioChannelGroup group) const;
    std::vector<std::shared_ptr<AudioFilter>> filters(AudioChannelGroup group) const;
    bool hasGroup(AudioChannelGroup group) const;
    bool hasChannel(const AudioChannel* channel) const;

    // The file loader: the whole file in the given format.
    static ErrorOr<LoadedAudio> loadAudioFile(const std::string& path,
                                              const AudioStreamBasicDescription& format);
    // What a file player may be given in its place, by its maker, for the one load it makes (a tool that
    // renders part of a long file loads only that part).
    using FileLoader = std::function<ErrorOr<LoadedAudio>(const std::string& path,
                                                          const AudioStreamBasicDescription& format)>;

    // Render thread: queues handler(engine, channel) for the main thread. The channel is named by its
    // handle in the engine, so a channel that has left the engine by then gets no call. Never blocks;
    // false when the queue is full (the message is dropped and counted).
    using MainThreadHandler = void (*)(AudioEngine& engine, AudioChannel& channel);
    bool postMainThreadMessage(MainThreadHandler handler, AudioChannel* channel);
    // Main thread: runs the queued messages and frees what the render side has let go.
    void drainMainThreadMessages();
    uint64_t droppedMessages() const { return m_messages.dropped(); }

    // The offline render: the mixed main output for `frames` frames. Call with the graph stopped.
    OSStatus renderMainOutput(const AudioTimeStamp& time, uint32_t frames, AudioBufferList& audio);

    // Outputs: the per-block function, then the follow-up that wakes the main thread when needed (outside
    // the no-allocation part).
    void renderBlock(const AudioTimeStamp& time, uint32_t frames, AudioBufferList& audio);
    void renderDidFinish();

    // The null output when it is the engine's output (tests set its block size and capture).
    NullAudioOutput* nullOutput() const;
    // Tests: count heap allocations made inside the per-block function.
    void setCountRenderAllocations(bool on) { m_countAllocations.store(on); }
    uint64_t renderAllocations() const { return m_renderAllocations.load(); }

    static constexpr uint32_t kMaxSliceFrames = 4096;

    struct Snapshot;

private:
    struct SnapshotGroup;
    AudioEngine(const AudioStreamBasicDescription& format, bool inputEnabled);
    struct GroupModel {
        AudioChannelGroup id = 0;
        std::vector<std::shared_ptr<AudioChannel>> channels;
        std::vector<std::shared_ptr<AudioFilter>> filters;
    };
    struct Retired {
        uint64_t renderSequence = 0;
        std::unique_ptr<Snapshot> snapshot;
        std::vector<std::shared_ptr<void>> objects;
    };
    struct Message {
        MainThreadHandler handler = nullptr;
        uint64_t handle = 0;
    };

    GroupModel* findGroup(AudioChannelGroup group);
    const GroupModel* findGroup(AudioChannelGroup group) const;
    void publish(std::vector<std::shared_ptr<void>> released);
    void collectRetired();
    using Gains = std::array<float, 2>;  // left, right
    static Gains gainsOf(const AudioChannel& channel);
    void renderSlice(const Snapshot& snapshot, uint32_t offset, uint32_t frames, const AudioTimeStamp& time,
                     AudioBufferList& audio);
    using Planes = std::array<int16_t*, 2>;  // one channel's sound, left and right
    void renderGroup(const SnapshotGroup& entries, uint32_t frames, const AudioTimeStamp& time,
                     const Planes* first, AudioBufferList& group);
    void mixChannel(const Planes& in, const Gains& gains, uint32_t frames, bool first);

    AudioStreamBasicDescription m_format;
    bool m_inputEnabled;
    std::unique_ptr<AudioOutput> m_output;

    mutable std::mutex m_controlMutex;  // start/stop of the output; never taken by the render side
    bool m_started = false;
    bool m_graphStopped = false;

    // Main thread model.
    std::vector<GroupModel> m_groups;
    std::unordered_map<uint64_t, std::shared_ptr<AudioChannel>> m_channelsByHandle;
    std::unordered_map<const AudioChannel*, uint64_t> m_handles;
    uint64_t m_nextId = 1;
    std::vector<Retired> m_retired;

    // Shared with the render side.
    std::atomic<Snapshot*> m_snapshot{nullptr};
    std::atomic<uint64_t> m_renderSequence{0};  // odd while a render reads the snapshot
    std::atomic<bool> m_retiredPending{false};
    std::atomic<bool> m_drainPosted{false};
    RenderMessageQueue<Message, 256> m_messages;
    std::atomic<bool> m_countAllocations{false};
    std::atomic<uint64_t> m_renderAllocations{0};

    // Render-side scratch, sized once.
    std::vector<int16_t> m_channelScratch;  // one channel's render, per output buffer
    std::vector<int32_t> m_groupMix;
    std::vector<int16_t> m_groupOut;
    std::vector<int32_t> m_mainMix;
};

}  // namespace kit
