#include "kit/media/AudioEngine.h"

#include <algorithm>
#include <cstring>

#include "kit/base/Log.h"
#include "kit/base/NoAllocationGuard.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/media/NullAudioOutput.h"
#include "kit/media/PortAudioOutput.h"

namespace kit {

struct AudioEngine::SnapshotGroup {
    struct Channel {
        AudioChannel* channel = nullptr;
        AudioChannel::RenderCallback render = nullptr;
        uint64_t handle = 0;
    };
    std::vector<Channel> channels;
    std::vector<AudioFilter*> filters;
};

struct AudioEngine::Snapshot {
    using Group = SnapshotGroup;
    std::vector<Group> groups;
};

namespace {

constexpr uint32_t kChannels = 2;
std::atomic<bool> g_soundWanted{false};

// The channel whose render function runs on this thread, so its messages name it without a search.
thread_local const AudioChannel* t_renderingChannel = nullptr;
thread_local uint64_t t_renderingHandle = 0;

int16_t saturate(int32_t value) {
    return int16_t(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

}  // namespace

std::shared_ptr<AudioEngine> AudioEngine::create(const AudioStreamBasicDescription& format,
                                                 bool inputEnabled) {
    std::shared_ptr<AudioEngine> engine(new AudioEngine(format, inputEnabled));
    if (g_soundWanted.load() && PortAudioOutput::defaultDeviceExists())
        engine->m_output = std::make_unique<PortAudioOutput>(*engine);
    else
        engine->m_output = std::make_unique<NullAudioOutput>(*engine);
    return engine;
}

AudioEngine::AudioEngine(const AudioStreamBasicDescription& format, bool inputEnabled)
    : m_format(format),
      m_inputEnabled(inputEnabled),
      m_channelScratch(size_t(kChannels) * kMaxSliceFrames),
      m_groupMix(size_t(kChannels) * kMaxSliceFrames),
      m_groupOut(size_t(kChannels) * kMaxSliceFrames),
      m_mainMix(size_t(kChannels) * kMaxSliceFrames) {
    m_snapshot.store(new Snapshot);
}

AudioEngine::~AudioEngine() {
    if (m_output) m_output->stop();
    delete m_snapshot.exchange(nullptr);
}

void AudioEngine::setSoundWanted(bool wanted) {
    g_soundWanted.store(wanted);
}

ErrorOr<void> AudioEngine::start() {
    std::lock_guard lock(m_controlMutex);
    m_started = true;
    if (m_graphStopped) return {};
    return m_output->start();
}

void AudioEngine::stop() {
    std::lock_guard lock(m_controlMutex);
    m_started = false;
    m_output->stop();
}

bool AudioEngine::running() const {
    std::lock_guard lock(m_controlMutex);
    return m_output->isRunning();
}

void AudioEngine::stopProcessingGraph() {
    std::lock_guard lock(m_controlMutex);
    m_graphStopped = true;
    m_output->stop();
}

void AudioEngine::startProcessingGraph() {
    std::lock_guard lock(m_controlMutex);
    m_graphStopped = false;
    if (!m_started) return;
    auto started = m_output->start();
    if (!started) logf("AudioEngine: cannot restart the output: %s", started.error().toString().c_str());
}

NullAudioOutput* AudioEngine::nullOutput() const {
    return dynamic_cast<NullAudioOutput*>(m_output.get());
}

ErrorOr<LoadedAudio> AudioEngine::loadAudioFile(const std::string& path,
                                                const AudioStreamBasicDescription& format) {
    return AudioFileDecoder::loadWhole(path, format);
}

// ---- Graph changes (main thread) ----

AudioEngine::GroupModel* AudioEngine::findGroup(AudioChannelGroup group) {
    auto it =
        std::find_if(m_groups.begin(), m_groups.end(), [&](const GroupModel& g) { return g.id == group; });
    return it == m_groups.end() ? nullptr : &*it;
}

const AudioEngine::GroupModel* AudioEngine::findGroup(AudioChannelGroup group) const {
    return const_cast<AudioEngine*>(this)->findGroup(group);
}

AudioChannelGroup AudioEngine::createChannelGroup() {
    KIT_ASSERT_MAIN_THREAD();
    m_groups.push_back(GroupModel{m_nextId++, {}, {}});
    publish({});
    return m_groups.back().id;
}

void AudioEngine::removeChannelGroup(AudioChannelGroup group) {
    KIT_ASSERT_MAIN_THREAD();
    auto it =
        std::find_if(m_groups.begin(), m_groups.end(), [&](const GroupModel& g) { return g.id == group; });
    if (it == m_groups.end()) return;
    std::vector<std::shared_ptr<void>> released;
    for (auto& channel : it->channels) {
        auto handle = m_handles.find(channel.get());
        if (handle != m_handles.end()) {
            m_channelsByHandle.erase(handle->second);
            m_handles.erase(handle);
        }
        released.push_back(channel);
    }
    for (auto& filter : it->filters) released.push_back(filter);
    m_groups.erase(it);
    publish(std::move(released));
}

void AudioEngine::addChannels(const std::vector<std::shared_ptr<AudioChannel>>& channels,
                              AudioChannelGroup group) {
    KIT_ASSERT_MAIN_THREAD();
    GroupModel* model = findGroup(group);
    if (!model) {
        logf("AudioEngine: no channel group %llu to add channels to", static_cast<unsigned long long>(group));
        return;
    }
    for (const auto& channel : channels) {
        if (!channel || m_handles.count(channel.get())) continue;
        const uint64_t handle = m_nextId++;
        m_handles[channel.get()] = handle;
        m_channelsByHandle[handle] = channel;
        model->channels.push_back(channel);
    }
    publish({});
}

void AudioEngine::removeChannels(const std::vector<std::shared_ptr<AudioChannel>>& channels) {
    KIT_ASSERT_MAIN_THREAD();
    std::vector<std::shared_ptr<void>> released;
    for (const auto& channel : channels) {
        auto handle = m_handles.find(channel.get());
        if (handle == m_handles.end()) continue;
        m_channelsByHandle.erase(handle->second);
        m_handles.erase(handle);
        for (auto& group : m_groups) std::erase(group.channels, channel);
        released.push_back(channel);
    }
    publish(std::move(released));
}

void AudioEngine::addFilter(const std::shared_ptr<AudioFilter>& filter, AudioChannelGroup group) {
    KIT_ASSERT_MAIN_THREAD();
    GroupModel* model = findGroup(group);
    if (!model || !filter) return;
    if (std::find(model->filters.begin(), model->filters.end(), filter) != model->filters.end()) return;
    model->filters.push_back(filter);
    publish({});
}

void AudioEngine::removeFilter(const std::shared_ptr<AudioFilter>& filter, AudioChannelGroup group) {
    KIT_ASSERT_MAIN_THREAD();
    GroupModel* model = findGroup(group);
    if (!model) return;
    auto it = std::find(model->filters.begin(), model->filters.end(), filter);
    if (it == model->filters.end()) return;
    model->filters.erase(it);
    publish({filter});
}

std::vector<std::shared_ptr<AudioChannel>> AudioEngine::channels(AudioChannelGroup group) const {
    const GroupModel* model = findGroup(group);
    return model ? model->channels : std::vector<std::shared_ptr<AudioChannel>>{};
}

std::vector<std::shared_ptr<AudioFilter>> AudioEngine::filters(AudioChannelGroup group) const {
    const GroupModel* model = findGroup(group);
    return model ? model->filters : std::vector<std::shared_ptr<AudioFilter>>{};
}

bool AudioEngine::hasGroup(AudioChannelGroup group) const {
    return findGroup(group) != nullptr;
}

bool AudioEngine::hasChannel(const AudioChannel* channel) const {
    return m_handles.count(channel) != 0;
}

// Builds a new snapshot from the model and swaps it in; the old one and the released objects wait until
// no render can still be reading them.
void AudioEngine::publish(std::vector<std::shared_ptr<void>> released) {
    auto snapshot = std::make_unique<Snapshot>();
    for (const auto& group : m_groups) {
        Snapshot::Group entry;
        for (const auto& channel : group.channels)
            entry.channels.push_back({channel.get(), channel->renderCallback(), m_handles[channel.get()]});
        for (const auto& filter : group.filters) entry.filters.push_back(filter.get());
        snapshot->groups.push_back(std::move(entry));
    }
    Snapshot* old = m_snapshot.exchange(snapshot.release());
    m_retired.push_back(
        Retired{m_renderSequence.load(), std::unique_ptr<Snapshot>(old), std::move(released)});
    collectRetired();
}

void AudioEngine::collectRetired() {
    const uint64_t now = m_renderSequence.load();
    std::erase_if(m_retired,
                  [&](const Retired& r) { return r.renderSequence % 2 == 0 || r.renderSequence != now; });
    m_retiredPending.store(!m_retired.empty());
}

// ---- Messages ----

bool AudioEngine::postMainThreadMessage(MainThreadHandler handler, AudioChannel* channel) {
    uint64_t handle = 0;
    if (channel == t_renderingChannel) {
        handle = t_renderingHandle;
    } else if (const Snapshot* snapshot = m_snapshot.load()) {
        for (const auto& group : snapshot->groups)
            for (const auto& entry : group.channels)
                if (entry.channel == channel) handle = entry.handle;
    }
    if (handle == 0) return false;
    return m_messages.post(Message{handler, handle});
}

void AudioEngine::drainMainThreadMessages() {
    KIT_ASSERT_MAIN_THREAD();
    Message message;
    while (m_messages.pop(message)) {
        auto it = m_channelsByHandle.find(message.handle);
        if (it == m_channelsByHandle.end()) continue;  // the channel left the engine meanwhile
        std::shared_ptr<AudioChannel> channel = it->second;
        message.handler(*this, *channel);
    }
    collectRetired();
}

void AudioEngine::renderDidFinish() {
    if (m_messages.empty() && !m_retiredPending.load()) return;
    if (m_drainPosted.exchange(true)) return;
    RunLoop::main().perform([weak = weak_from_this()] {
        auto engine = weak.lock();
        if (!engine) return;
        engine->m_drainPosted.store(false);
        engine->drainMainThreadMessages();
    });
}

// ---- Rendering ----

OSStatus AudioEngine::renderMainOutput(const AudioTimeStamp& time, uint32_t frames, AudioBufferList& audio) {
    renderBlock(time, frames, audio);
    renderDidFinish();
    return 0;
}

void AudioEngine::renderBlock(const AudioTimeStamp& time, uint32_t frames, AudioBufferList& audio) {
    const bool count = m_countAllocations.load(std::memory_order_relaxed);
    const size_t before = guardedAllocationCount();
    {
        NoAllocationGuard guard(false);
        m_renderSequence.fetch_add(1);
        const Snapshot* snapshot = m_snapshot.load();
        AudioTimeStamp sliceTime = time;
        for (uint32_t offset = 0; offset < frames; offset += kMaxSliceFrames) {
            const uint32_t slice = std::min(kMaxSliceFrames, frames - offset);
            renderSlice(*snapshot, offset, slice, sliceTime, audio);
            sliceTime.mSampleTime += slice;
        }
        m_renderSequence.fetch_add(1);
    }
    if (count) m_renderAllocations.fetch_add(guardedAllocationCount() - before);
}

// The gains of a channel's two sides, from its volume and pan.
AudioEngine::Gains AudioEngine::gainsOf(const AudioChannel& channel) {
    const float volume = channel.volume();
    const float pan = std::clamp(channel.pan(), -1.0f, 1.0f);
    return {volume * (pan > 0 ? 1.0f - pan : 1.0f), volume * (pan < 0 ? 1.0f + pan : 1.0f)};
}

// Adds a channel's sound into the group mix at the given gains; the group's first channel writes the mix
// instead, which spares clearing it first.
void AudioEngine::mixChannel(const Planes& in, const Gains& gains, uint32_t frames, bool first) {
    for (uint32_t c = 0; c < kChannels; ++c) {
        const int16_t* from = in[c];
        int32_t* mix = &m_groupMix[size_t(c) * kMaxSliceFrames];
        const float gain = gains[c];
        if (gain == 1.0f && first) {
            for (uint32_t i = 0; i < frames; ++i) mix[i] = from[i];
        } else if (gain == 1.0f) {
            for (uint32_t i = 0; i < frames; ++i) mix[i] += from[i];
        } else if (first) {
            for (uint32_t i = 0; i < frames; ++i) mix[i] = int32_t(float(from[i]) * gain);
        } else {
            for (uint32_t i = 0; i < frames; ++i) mix[i] += int32_t(float(from[i]) * gain);
        }
    }
}

// Renders a group's playing channels and mixes them; `group` then points at the group's sound. One channel
// at unit gain is its own mix (saturating a lone 16-bit sound changes nothing), so its sound is handed on
// where it was rendered and the mixing passes are skipped; it is mixed like any other as soon as a second
// one plays. The first channel renders into `first` when given (the output itself, for a lone group),
// the others into the channel scratch.
void AudioEngine::renderGroup(const SnapshotGroup& entries, uint32_t frames, const AudioTimeStamp& time,
                              const Planes* first, AudioBufferList& group) {
    const Planes scratchPlanes = {&m_channelScratch[0], &m_channelScratch[kMaxSliceFrames]};
    Planes target = first ? *first : scratchPlanes;
    uint32_t mixed = 0;  // channels in m_groupMix
    bool alone = false;  // a unit-gain channel's sound waits in `target`, not yet mixed
    for (const auto& entry : entries.channels) {
        if (!entry.channel->channelIsPlaying()) continue;
        if (alone) {
            mixChannel(target, Gains{1.0f, 1.0f}, frames, true);
            mixed = 1;
            alone = false;
        }
        AudioBufferList scratch;
        scratch.mNumberBuffers = kChannels;
        for (uint32_t c = 0; c < kChannels; ++c) {
            std::memset(target[c], 0, frames * sizeof(int16_t));
            scratch.mBuffers[c] = AudioBuffer{1, uint32_t(frames * sizeof(int16_t)), target[c]};
        }
        t_renderingChannel = entry.channel;
        t_renderingHandle = entry.handle;
        entry.render(entry.channel, this, &time, frames, &scratch);
        t_renderingChannel = nullptr;
        t_renderingHandle = 0;
        const Planes rendered = target;
        target = scratchPlanes;
        if (entry.channel->channelIsMuted()) continue;
        const Gains gains = gainsOf(*entry.channel);
        if (mixed == 0 && gains[0] == 1.0f && gains[1] == 1.0f) {
            alone = true;
            target = rendered;
            continue;
        }
        mixChannel(rendered, gains, frames, mixed == 0);
        ++mixed;
    }
    group.mNumberBuffers = kChannels;
    for (uint32_t c = 0; c < kChannels; ++c) {
        int16_t* out = target[c];
        if (!alone) {
            out = &m_groupOut[size_t(c) * kMaxSliceFrames];
            const int32_t* mix = &m_groupMix[size_t(c) * kMaxSliceFrames];
            if (mixed == 0)
                std::fill_n(out, frames, 0);
            else
                for (uint32_t i = 0; i < frames; ++i) out[i] = saturate(mix[i]);
        }
        group.mBuffers[c] = AudioBuffer{1, uint32_t(frames * sizeof(int16_t)), out};
    }
}

// The groups' sounds, each after its filters, are summed into the main mix and saturated into the output.
// A lone group is the output as it is (its sound is already 16-bit), with no main mix; when the output has
// one buffer per channel, its first channel renders straight into it.
void AudioEngine::renderSlice(const Snapshot& snapshot, uint32_t offset, uint32_t frames,
                              const AudioTimeStamp& time, AudioBufferList& audio) {
    const bool loneGroup = snapshot.groups.size() == 1;
    Planes output{};
    const bool direct = loneGroup && audio.mNumberBuffers == kChannels;
    for (uint32_t c = 0; c < kChannels && direct; ++c)
        output[c] = static_cast<int16_t*>(audio.mBuffers[c].mData) + offset;
    bool mainMixed = false;
    AudioBufferList group;
    for (const auto& entries : snapshot.groups) {
        renderGroup(entries, frames, time, direct ? &output : nullptr, group);
        for (AudioFilter* filter : entries.filters) filter->process(group, frames);
        if (loneGroup) break;
        for (uint32_t c = 0; c < kChannels; ++c) {
            const auto* in = static_cast<const int16_t*>(group.mBuffers[c].mData);
            int32_t* mix = &m_mainMix[size_t(c) * kMaxSliceFrames];
            if (mainMixed)
                for (uint32_t i = 0; i < frames; ++i) mix[i] += in[i];
            else
                for (uint32_t i = 0; i < frames; ++i) mix[i] = in[i];
        }
        mainMixed = true;
    }
    for (uint32_t b = 0; b < audio.mNumberBuffers && b < kMaxAudioBuffers; ++b) {
        auto* out = static_cast<int16_t*>(audio.mBuffers[b].mData) + offset;
        const uint32_t c = std::min(b, kChannels - 1);
        if (loneGroup) {
            if (group.mBuffers[c].mData != out)
                std::memcpy(out, group.mBuffers[c].mData, frames * sizeof(int16_t));
        } else if (mainMixed) {
            const int32_t* mix = &m_mainMix[size_t(c) * kMaxSliceFrames];
            for (uint32_t i = 0; i < frames; ++i) out[i] = saturate(mix[i]);
        } else {
            std::fill_n(out, frames, 0);
        }
    }
}

}  // namespace kit
