#include "kit/media/AudioQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "kit/base/Log.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/media/AudioChannel.h"
#include "kit/media/AudioEngine.h"
#include "kit/media/FFmpegSupport.h"

namespace kit {

namespace {

constexpr int kOutRate = 44100;
constexpr uint64_t kRingFrames = uint64_t(1) << 18;

// How long the idle queue thread sleeps before it looks for played buffers by itself. Under real time the
// output plays on and nothing wakes the thread for what it played, so it looks every few milliseconds.
// Under the manual clock the advances that play the frames wake it when a hand-back is due (handBackDue);
// the look is only a backstop there, for a clock that stops moving.
std::chrono::milliseconds idlePoll() {
    return Clock::isManual() ? std::chrono::milliseconds(100) : std::chrono::milliseconds(2);
}

std::atomic<OSStatus> g_stopFailure{0};
std::mutex g_tapMutex;
AudioQueuePCMTap g_tap;

struct Listener {
    AudioQueuePropertyID id = 0;
    AudioQueuePropertyListenerProc proc = nullptr;
    void* userData = nullptr;
};

// A buffer of the queue and the storage its bytes live in: reference-counted and padded with zeros past
// its capacity, as the decoder wants its packets, so that packets go to the decoder as references into
// the buffer instead of copies of their own.
struct QueueBuffer {
    std::unique_ptr<AudioQueueBuffer> buffer;
    AVBufferRef* storage = nullptr;
};

struct Enqueued {
    AudioQueueBufferRef buffer = nullptr;
    AVBufferRef* storage = nullptr;
    std::vector<AudioStreamPacketDescription> descs;
};

struct Decoded {
    AudioQueueBufferRef buffer = nullptr;
    uint64_t endFrame = 0;  // played once readPos reaches it
};

}  // namespace

struct AudioQueue {
    AudioStreamBasicDescription format;
    AudioQueueOutputCallback callback = nullptr;
    void* userData = nullptr;
    std::vector<QueueBuffer> buffers;
    std::vector<uint8_t> cookie;

    // Decoding (queue thread only).
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    bool decoderFailed = false;
    std::vector<int16_t> planes[2];

    // Shared with the render side.
    std::vector<int16_t> ring[2] = {std::vector<int16_t>(kRingFrames), std::vector<int16_t>(kRingFrames)};
    std::atomic<uint64_t> writePos{0};
    std::atomic<uint64_t> readPos{0};
    std::atomic<bool> running{false};
    std::atomic<bool> paused{false};
    std::atomic<uint64_t> startFrame{0};
    std::atomic<int> inRender{0};
    std::mutex tapMutex;
    AudioQueuePCMTap tap;
    std::atomic<bool> hasTap{false};

    std::mutex mutex;
    std::condition_variable wake;         // the queue thread: work queued, a stop, an advance
    std::condition_variable noticeReady;  // the notifier: a notice or the end
    std::condition_variable changed;
    std::deque<Enqueued> pending;
    std::deque<Decoded> decoded;
    std::vector<AudioQueueBufferRef> handBack;
    uint64_t handBackSeq = 0;
    uint64_t handBackDone = 0;
    bool stopAtEnd = false;
    bool decoding = false;       // a thread holds a buffer taken from `pending` that is not in the ring yet
    bool workerDecodes = false;  // the front of `pending` is too long for an advance to decode (see below)
    bool quit = false;
    std::vector<Listener> listeners;
    std::deque<AudioQueuePropertyID> notices;
    std::thread worker;
    std::thread notifier;
    OSStatus stopFailure = 0;

    std::shared_ptr<AudioEngine> engine;
    std::shared_ptr<AudioChannel> channel;
    std::shared_ptr<void> advanceObserver;
    std::shared_ptr<std::atomic<bool>> disposed = std::make_shared<std::atomic<bool>>(false);
    // The queue owns itself until disposed; an advance observer under way keeps it a little longer.
    std::shared_ptr<AudioQueue> keep;

    ~AudioQueue() {
        if (codec) avcodec_free_context(&codec);
        if (swr) swr_free(&swr);
        if (packet) av_packet_free(&packet);
        if (frame) av_frame_free(&frame);
        for (auto& b : buffers) av_buffer_unref(&b.storage);
    }

    // The storage of one of this queue's buffers; null for a buffer it did not make.
    AVBufferRef* storageOf(AudioQueueBufferRef buffer) const {
        for (const auto& b : buffers)
            if (b.buffer.get() == buffer) return b.storage;
        return nullptr;
    }

    // Mutex held, at an advance of the manual clock: whether the queue thread is woken now to hand back
    // what earlier advances played. Once half of the queued buffers have played (or the queue drains its
    // end): the client then refills a run of buffers while the other half plays, where a wake for each
    // buffer played would cost a hand-over of the processor per buffer.
    bool handBackDue() const {
        if (stopAtEnd || !handBack.empty()) return true;
        const uint64_t read = readPos.load();
        size_t played = 0;
        for (const auto& d : decoded) {
            if (d.endFrame > read) break;
            ++played;
        }
        return played > 0 && 2 * played >= decoded.size() + pending.size();
    }

    // More frames than a queued buffer can give once converted to the output's rate: a bound, not an
    // estimate (a compressed packet gives at most 4,608 frames at its own rate, spectral band replication
    // and all).
    uint64_t framesAtMost(const Enqueued& item) const {
        const double rate = std::max(format.mSampleRate, 1.0);
        const double perFrame = std::max(1.0, std::ceil(double(kOutRate) / rate));
        const uint64_t frames =
            format.mFormatID == kAudioFormatLinearPCM
                ? item.buffer->mAudioDataByteSize / std::max<uint32_t>(format.mBytesPerFrame, 1)
                : uint64_t(item.descs.size()) * 4608;
        return uint64_t(double(frames) * perFrame) + 64;
    }

    void notice(AudioQueuePropertyID id) {
        notices.push_back(id);  // mutex held
        noticeReady.notify_one();
        wake.notify_all();
    }

    void runNotifier() {
        std::unique_lock lock(mutex);
        while (true) {
            noticeReady.wait(lock, [&] { return quit || !notices.empty(); });
            if (notices.empty()) return;
            const AudioQueuePropertyID id = notices.front();
            notices.pop_front();
            std::vector<Listener> targets;
            for (const auto& l : listeners)
                if (l.id == id) targets.push_back(l);
            lock.unlock();
            for (const auto& l : targets) l.proc(l.userData, this, id);
            lock.lock();
        }
    }

    bool openDecoder() {
        const AVCodecID id =
            format.mFormatID == kAudioFormatMPEG4AAC || format.mFormatID == kAudioFormatMPEG4AAC_HE
                ? AV_CODEC_ID_AAC
                : AV_CODEC_ID_MP3;
        const AVCodec* decoder = avcodec_find_decoder(id);
        codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!codec || !packet || !frame) return false;
        if (!cookie.empty()) {
            codec->extradata =
                static_cast<uint8_t*>(av_mallocz(cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!codec->extradata) return false;
            std::memcpy(codec->extradata, cookie.data(), cookie.size());
            codec->extradata_size = int(cookie.size());
        }
        codec->sample_rate = int(format.mSampleRate);
        av_channel_layout_default(&codec->ch_layout, int(std::max<uint32_t>(format.mChannelsPerFrame, 1)));
        const int opened = avcodec_open2(codec, decoder, nullptr);
        if (opened < 0) {
            logf("AudioQueue: cannot open the decoder: %s", ffmpeg::errorText(opened).c_str());
            return false;
        }
        return true;
    }

    bool convert(const uint8_t* const* in, int frames, const AVChannelLayout& layout,
                 AVSampleFormat sampleFormat, int rate) {
        if (!swr) {
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            AVChannelLayout input = layout;
            if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16P, kOutRate, &input, sampleFormat, rate,
                                    0, nullptr) < 0 ||
                swr_init(swr) < 0)
                return false;
        }
        const int room = int(swr_get_out_samples(swr, frames)) + 32;
        // Nearly every conversion fits in the ring's free run before its end: it is written there directly,
        // which saves copying every frame once more. Only the one that meets the ring's end (or a full
        // ring) goes through the planes.
        const uint64_t write = writePos.load();
        const uint64_t start = write % kRingFrames;
        if (uint64_t(room) <= std::min(kRingFrames - (write - readPos.load()), kRingFrames - start)) {
            uint8_t* direct[2] = {reinterpret_cast<uint8_t*>(ring[0].data() + start),
                                  reinterpret_cast<uint8_t*>(ring[1].data() + start)};
            const int got = swr_convert(swr, direct, room, const_cast<const uint8_t**>(in), frames);
            if (got < 0) return false;
            writePos.store(write + uint64_t(got));
            return true;
        }
        for (auto& plane : planes)
            if (int(plane.size()) < room) plane.resize(size_t(room));
        uint8_t* out[2] = {reinterpret_cast<uint8_t*>(planes[0].data()),
                           reinterpret_cast<uint8_t*>(planes[1].data())};
        const int got = swr_convert(swr, out, room, const_cast<const uint8_t**>(in), frames);
        if (got < 0) return false;
        writeFrames(uint32_t(got));
        return true;
    }

    // The ring wraps at most once per copy: two plain copies, no index arithmetic per sample.
    static void copyIntoRing(int16_t* ring, uint64_t at, const int16_t* from, uint64_t count) {
        const uint64_t start = at % kRingFrames;
        const uint64_t first = std::min(count, kRingFrames - start);
        std::memcpy(ring + start, from, size_t(first) * sizeof(int16_t));
        std::memcpy(ring, from + first, size_t(count - first) * sizeof(int16_t));
    }

    static void copyFromRing(const int16_t* ring, uint64_t at, int16_t* to, uint64_t count) {
        const uint64_t start = at % kRingFrames;
        const uint64_t first = std::min(count, kRingFrames - start);
        std::memcpy(to, ring + start, size_t(first) * sizeof(int16_t));
        std::memcpy(to + first, ring, size_t(count - first) * sizeof(int16_t));
    }

    // Queue thread: waits for room, then copies the converted frames into the ring.
    void writeFrames(uint32_t frames) {
        uint32_t done = 0;
        while (done < frames) {
            const uint64_t write = writePos.load();
            const uint64_t room = kRingFrames - (write - readPos.load());
            if (room == 0) {
                std::unique_lock lock(mutex);
                if (quit || handBackSeq != handBackDone) return;
                changed.notify_all();  // a full ring is enough for any waiting advance
                wake.wait_for(lock, std::chrono::milliseconds(2));
                continue;
            }
            const uint32_t count = uint32_t(std::min<uint64_t>(room, frames - done));
            for (int c = 0; c < 2; ++c) copyIntoRing(ring[c].data(), write, &planes[c][done], count);
            writePos.store(write + count);
            done += count;
        }
    }

    void decode(const Enqueued& item) {
        const auto* data = static_cast<const uint8_t*>(item.buffer->mAudioData);
        const uint32_t size = std::min(item.buffer->mAudioDataByteSize, item.buffer->mAudioDataBytesCapacity);
        if (format.mFormatID == kAudioFormatLinearPCM) {
            AVChannelLayout layout;
            av_channel_layout_default(&layout, int(std::max<uint32_t>(format.mChannelsPerFrame, 1)));
            const uint8_t* in[1] = {data};
            const uint32_t frameBytes = std::max<uint32_t>(format.mBytesPerFrame, 1);
            if (!convert(in, int(size / frameBytes), layout, AV_SAMPLE_FMT_S16, int(format.mSampleRate)))
                logf("AudioQueue: cannot convert the linear PCM");
            return;
        }
        if (!codec && !decoderFailed) decoderFailed = !openDecoder();
        if (decoderFailed) return;
        // The packet lends the buffer's storage to the decoder, which takes a reference of its own
        // rather than a copy; the queue keeps the storage until it is disposed.
        packet->buf = item.storage;
        for (const auto& desc : item.descs) {
            if (desc.mStartOffset < 0 || uint64_t(desc.mStartOffset) + desc.mDataByteSize > size) continue;
            packet->data = const_cast<uint8_t*>(data + desc.mStartOffset);
            packet->size = int(desc.mDataByteSize);
            if (avcodec_send_packet(codec, packet) < 0) continue;
            while (avcodec_receive_frame(codec, frame) >= 0) {
                if (!convert(frame->extended_data, frame->nb_samples, frame->ch_layout,
                             AVSampleFormat(frame->format), frame->sample_rate))
                    logf("AudioQueue: cannot convert the decoded audio");
                av_frame_unref(frame);
            }
        }
        packet->buf = nullptr;
        packet->data = nullptr;
        packet->size = 0;
    }

    // Mutex held: decodes the oldest queued buffer into the ring, with the mutex free meanwhile. One thread
    // decodes at a time and in queue order; false when nothing is queued or another thread is decoding.
    // An advance of the manual clock (onAdvance) decodes only what the ring has room for: it cannot wait
    // for room, which only its own rendering makes; a longer buffer goes to the queue thread, which can.
    bool decodeNext(std::unique_lock<std::mutex>& lock, bool onAdvance) {
        if (pending.empty() || decoding) return false;
        if (onAdvance && framesAtMost(pending.front()) > kRingFrames - (writePos.load() - readPos.load())) {
            workerDecodes = true;
            wake.notify_all();
            return false;
        }
        Enqueued item = std::move(pending.front());
        pending.pop_front();
        decoding = true;
        const uint64_t seq = handBackSeq;
        lock.unlock();
        decode(item);
        lock.lock();
        decoding = false;
        if (seq != handBackSeq) {
            handBack.push_back(item.buffer);  // stopped meanwhile
            wake.notify_all();
        } else {
            decoded.push_back({item.buffer, writePos.load()});
        }
        return true;
    }

    void runWorker() {
        std::unique_lock lock(mutex);
        while (!quit) {
            // A hand-back waits for a buffer being decoded on the advancing thread, which joins it.
            if (handBackSeq != handBackDone && !decoding) {
                auto list = std::move(handBack);
                handBack.clear();
                const uint64_t seq = handBackSeq;
                lock.unlock();
                for (auto* buffer : list) callback(userData, this, buffer);
                lock.lock();
                handBackDone = seq;
                changed.notify_all();
                continue;
            }
            if (!decoded.empty() && decoded.front().endFrame <= readPos.load()) {
                auto* buffer = decoded.front().buffer;
                decoded.pop_front();
                lock.unlock();
                callback(userData, this, buffer);
                lock.lock();
                continue;
            }
            // Under real time the output plays on by itself, and this thread decodes ahead. Under the
            // manual clock the advance that plays the frames decodes them on its own thread (see the
            // advance observer), which keeps the hand-overs between threads to the buffers' runs; this
            // thread decodes only a buffer too long for an advance.
            if ((!Clock::isManual() || workerDecodes) && decodeNext(lock, false)) {
                workerDecodes = false;
                // A waiting clock advance is told once every buffer queued so far is decoded: one wake
                // for a run of buffers, not one per buffer, each of which would let the advance take the
                // processor from this thread before the rest is ready (under the manual clock, once the
                // long buffer is decoded). Told with the mutex free, so that the waiter does not wake only
                // to wait for it.
                if (pending.empty() || Clock::isManual()) {
                    lock.unlock();
                    changed.notify_all();
                    lock.lock();
                }
                continue;
            }
            if (stopAtEnd && decoded.empty() && pending.empty() && !decoding) {
                stopAtEnd = false;
                running.store(false);
                changed.notify_all();
                notice(kAudioQueueProperty_IsRunning);
                continue;
            }
            wake.wait_for(lock, idlePoll());
        }
    }

    // Render side: never blocks or allocates.
    class Channel final : public AudioChannel {
    public:
        explicit Channel(AudioQueue* queue) : m_queue(queue) {}
        RenderCallback renderCallback() const override { return &render; }
        float volume() const override { return 1.0f; }
        float pan() const override { return 0.0f; }
        bool channelIsPlaying() const override { return true; }
        bool channelIsMuted() const override { return false; }
        void detach() { m_detached.store(true); }

        static OSStatus render(AudioChannel* channel, AudioEngine*, const AudioTimeStamp*, uint32_t frames,
                               AudioBufferList* audio) {
            auto* self = static_cast<Channel*>(channel);
            if (self->m_detached.load()) return 0;
            AudioQueue& q = *self->m_queue;
            q.inRender.fetch_add(1);
            if (!self->m_detached.load() && q.running.load() && !q.paused.load()) {
                const uint64_t read = q.readPos.load();
                const uint64_t count = std::min<uint64_t>(frames, q.writePos.load() - read);
                for (uint32_t b = 0; b < audio->mNumberBuffers && b < 2; ++b)
                    copyFromRing(q.ring[b].data(), read, static_cast<int16_t*>(audio->mBuffers[b].mData),
                                 count);
                if (count > 0 && q.hasTap.load() && audio->mNumberBuffers >= 2) {
                    std::lock_guard tapLock(q.tapMutex);
                    if (q.tap)
                        q.tap(static_cast<const int16_t*>(audio->mBuffers[0].mData),
                              static_cast<const int16_t*>(audio->mBuffers[1].mData), uint32_t(count));
                }
                q.readPos.store(read + count);
            }
            q.inRender.fetch_sub(1);
            return 0;
        }

    private:
        AudioQueue* m_queue;
        std::atomic<bool> m_detached{false};
    };

    // Stops playing and hands every queued buffer back on the queue thread; returns once that is done.
    void stopNow() {
        running.store(false);
        std::unique_lock lock(mutex);
        stopAtEnd = false;
        workerDecodes = false;
        for (auto& item : pending) handBack.push_back(item.buffer);
        for (auto& item : decoded) handBack.push_back(item.buffer);
        pending.clear();
        decoded.clear();
        readPos.store(writePos.load());
        const uint64_t seq = ++handBackSeq;
        wake.notify_all();
        changed.wait(lock, [&] { return handBackDone >= seq; });
    }
};

OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* format, AudioQueueOutputCallback callback,
                             void* userData, RunLoop* callbackRunLoop, const char*, uint32_t flags,
                             AudioQueueRef* outQueue) {
    if (!outQueue || !format || !callback || callbackRunLoop || flags != 0)
        return kAudioQueueErr_InvalidParameter;
    *outQueue = nullptr;
    const bool pcm = format->mFormatID == kAudioFormatLinearPCM;
    const bool known = pcm || format->mFormatID == kAudioFormatMPEG4AAC ||
                       format->mFormatID == kAudioFormatMPEG4AAC_HE ||
                       format->mFormatID == kAudioFormatMPEGLayer3;
    if (!known || format->mSampleRate <= 0 || format->mChannelsPerFrame == 0 ||
        (pcm && (format->mBitsPerChannel != 16 || (format->mFormatFlags & kAudioFormatFlagIsFloat))))
        return kAudioFormatUnsupportedDataFormatError;
    ffmpeg::quietLog();
    auto owner = std::make_shared<AudioQueue>();
    AudioQueue* queue = owner.get();
    queue->keep = owner;
    std::weak_ptr<AudioQueue> weakQueue = owner;
    queue->format = *format;
    queue->callback = callback;
    queue->userData = userData;
    queue->stopFailure = g_stopFailure.load();
    {
        std::lock_guard lock(g_tapMutex);
        queue->tap = g_tap;
        queue->hasTap.store(bool(g_tap));
    }
    queue->worker = std::thread([queue] { queue->runWorker(); });
    queue->notifier = std::thread([queue] { queue->runNotifier(); });
    // Before the output renders on an advance of the manual clock, the ring holds what the advance plays:
    // the advance decodes queued buffers until it does, and waits (a while at most) for the client to
    // queue more, unless the queue is paused, stopped or draining its last buffers, once all of them are
    // decoded into the ring (an advance that went on while the last one was still being decoded would play
    // silence in its place, and a test's clock could stop before the buffer is played and handed back).
    queue->advanceObserver = Clock::observeAdvance([weakQueue](double from, double to) {
        auto live = weakQueue.lock();
        if (!live || live->disposed->load()) return;
        const uint64_t need = uint64_t((to - from) * kOutRate) + 1;
        std::unique_lock lock(live->mutex);
        if (live->handBackDue()) {
            lock.unlock();
            live->wake.notify_all();
            lock.lock();
        }
        auto enough = [&] {
            return live->disposed->load() || !live->running.load() || live->paused.load() ||
                   (live->stopAtEnd && live->pending.empty() && !live->decoding) ||
                   live->writePos.load() - live->readPos.load() >= need;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!enough()) {
            if (live->decodeNext(lock, true)) continue;
            if (live->changed.wait_until(lock, deadline) == std::cv_status::timeout) break;
        }
    });
    queue->engine = AudioEngine::create(engineStreamFormat(), false);
    auto channel = std::make_shared<AudioQueue::Channel>(queue);
    queue->channel = channel;
    // The engine's graph belongs to the main thread.
    MainQueue::async([engine = queue->engine, channel, disposed = queue->disposed] {
        if (disposed->load()) return;
        engine->addChannels({channel}, engine->createChannelGroup());
        if (auto started = engine->start(); !started)
            logf("AudioQueue: the output did not start: %s", started.error().toString().c_str());
    });
    *outQueue = queue;
    return 0;
}

OSStatus AudioQueueAddPropertyListener(AudioQueueRef queue, AudioQueuePropertyID id,
                                       AudioQueuePropertyListenerProc proc, void* userData) {
    if (!queue || !proc) return kAudioQueueErr_InvalidParameter;
    if (id != kAudioQueueProperty_IsRunning) return kAudioQueueErr_InvalidPropertyValue;
    std::lock_guard lock(queue->mutex);
    queue->listeners.push_back({id, proc, userData});
    return 0;
}

OSStatus AudioQueueRemovePropertyListener(AudioQueueRef queue, AudioQueuePropertyID id,
                                          AudioQueuePropertyListenerProc proc, void* userData) {
    if (!queue) return kAudioQueueErr_InvalidParameter;
    std::lock_guard lock(queue->mutex);
    std::erase_if(queue->listeners,
                  [&](const Listener& l) { return l.id == id && l.proc == proc && l.userData == userData; });
    return 0;
}

OSStatus AudioQueueAllocateBuffer(AudioQueueRef queue, uint32_t byteSize, AudioQueueBufferRef* outBuffer) {
    if (!queue || !outBuffer || byteSize == 0) return kAudioQueueErr_InvalidParameter;
    AVBufferRef* storage = av_buffer_allocz(size_t(byteSize) + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!storage) return kAudioQueueErr_InvalidParameter;
    auto buffer = std::make_unique<AudioQueueBuffer>();
    buffer->mAudioData = storage->data;
    buffer->mAudioDataBytesCapacity = byteSize;
    *outBuffer = buffer.get();
    std::lock_guard lock(queue->mutex);
    queue->buffers.push_back({std::move(buffer), storage});
    return 0;
}

OSStatus AudioQueueSetProperty(AudioQueueRef queue, AudioQueuePropertyID id, const void* data,
                               uint32_t size) {
    if (!queue || (size > 0 && !data)) return kAudioQueueErr_InvalidParameter;
    if (id != kAudioQueueProperty_MagicCookie) return kAudioQueueErr_InvalidPropertyValue;
    std::lock_guard lock(queue->mutex);
    if (queue->codec) return kAudioQueueErr_InvalidRunState;
    const auto* bytes = static_cast<const uint8_t*>(data);
    queue->cookie.assign(bytes, bytes + size);
    return 0;
}

OSStatus AudioQueueEnqueueBuffer(AudioQueueRef queue, AudioQueueBufferRef buffer, uint32_t numPacketDescs,
                                 const AudioStreamPacketDescription* packetDescs) {
    if (!queue || !buffer) return kAudioQueueErr_InvalidParameter;
    {
        std::lock_guard lock(queue->mutex);
        AVBufferRef* storage = queue->storageOf(buffer);
        if (!storage) return kAudioQueueErr_InvalidBuffer;
        if (buffer->mAudioDataByteSize == 0 || buffer->mAudioDataByteSize > buffer->mAudioDataBytesCapacity)
            return kAudioQueueErr_BufferEmpty;
        const bool pcm = queue->format.mFormatID == kAudioFormatLinearPCM;
        if (!pcm && (numPacketDescs == 0 || !packetDescs)) return kAudioQueueErr_InvalidParameter;
        Enqueued item;
        item.buffer = buffer;
        item.storage = storage;
        if (!pcm) item.descs.assign(packetDescs, packetDescs + numPacketDescs);
        queue->pending.push_back(std::move(item));
    }
    // Told with the mutex free, so that the waiter does not wake only to wait for it: under the manual clock
    // an advance waiting for frames decodes the buffer, otherwise the queue thread does.
    if (Clock::isManual())
        queue->changed.notify_all();
    else
        queue->wake.notify_all();
    return 0;
}

OSStatus AudioQueueStart(AudioQueueRef queue, const AudioTimeStamp*) {
    if (!queue) return kAudioQueueErr_InvalidParameter;
    std::vector<Listener> targets;
    {
        std::lock_guard lock(queue->mutex);
        queue->paused.store(false);
        if (queue->running.load()) return 0;
        queue->startFrame.store(queue->readPos.load());
        queue->running.store(true);
        for (const auto& l : queue->listeners)
            if (l.id == kAudioQueueProperty_IsRunning) targets.push_back(l);
    }
    // The start is reported before Start returns, so that a stop asked for right after it (the end of a
    // short stream) always follows the start's report.
    for (const auto& l : targets) l.proc(l.userData, queue, kAudioQueueProperty_IsRunning);
    return 0;
}

OSStatus AudioQueuePause(AudioQueueRef queue) {
    if (!queue) return kAudioQueueErr_InvalidParameter;
    std::lock_guard lock(queue->mutex);
    queue->paused.store(true);
    queue->changed.notify_all();
    return 0;
}

OSStatus AudioQueueFlush(AudioQueueRef queue) {
    return queue ? 0 : kAudioQueueErr_InvalidParameter;
}

OSStatus AudioQueueStop(AudioQueueRef queue, bool immediate) {
    if (!queue) return kAudioQueueErr_InvalidParameter;
    if (queue->stopFailure != 0) return queue->stopFailure;
    if (!immediate) {
        std::lock_guard lock(queue->mutex);
        if (queue->running.load()) {
            queue->stopAtEnd = true;
            queue->wake.notify_all();
            queue->changed.notify_all();
        }
        return 0;
    }
    const bool wasRunning = queue->running.load();
    queue->stopNow();
    if (wasRunning) {
        std::lock_guard lock(queue->mutex);
        queue->notice(kAudioQueueProperty_IsRunning);
    }
    return 0;
}

OSStatus AudioQueueDispose(AudioQueueRef queue, bool) {
    if (!queue) return kAudioQueueErr_InvalidParameter;
    queue->disposed->store(true);
    queue->advanceObserver.reset();
    queue->engine->stop();
    static_cast<AudioQueue::Channel*>(queue->channel.get())->detach();
    while (queue->inRender.load() > 0) std::this_thread::yield();
    queue->stopNow();
    {
        std::lock_guard lock(queue->mutex);
        queue->quit = true;
        queue->notices.clear();
        queue->wake.notify_all();
        queue->noticeReady.notify_all();
    }
    queue->worker.join();
    queue->notifier.join();
    // The engine's graph is released on the main loop; the detached channel no longer reads the queue.
    MainQueue::async([engine = std::move(queue->engine), channel = std::move(queue->channel)] {});
    {
        std::lock_guard lock(queue->mutex);
        queue->changed.notify_all();
    }
    for (auto& buffer : queue->buffers) av_buffer_unref(&buffer.storage);
    queue->buffers.clear();
    auto last = std::move(queue->keep);
    last.reset();
    return 0;
}

OSStatus AudioQueueGetCurrentTime(AudioQueueRef queue, void*, AudioTimeStamp* outTime,
                                  bool* outDiscontinuity) {
    if (!queue || !outTime) return kAudioQueueErr_InvalidParameter;
    if (outDiscontinuity) *outDiscontinuity = false;
    if (!queue->running.load()) return kAudioQueueStatusStopped;
    const uint64_t played = queue->readPos.load() - queue->startFrame.load();
    *outTime = AudioTimeStamp{};
    outTime->mSampleTime = double(played) * queue->format.mSampleRate / kOutRate;
    outTime->mFlags = kAudioTimeStampSampleTimeValid;
    return 0;
}

void AudioQueueSetPCMTap(AudioQueueRef queue, AudioQueuePCMTap tap) {
    if (!queue) return;
    std::lock_guard lock(queue->tapMutex);
    queue->tap = std::move(tap);
    queue->hasTap.store(bool(queue->tap));
}

ScopedAudioQueuePCMTap::ScopedAudioQueuePCMTap(AudioQueuePCMTap tap) {
    std::lock_guard lock(g_tapMutex);
    m_previous = std::exchange(g_tap, std::move(tap));
}

ScopedAudioQueuePCMTap::~ScopedAudioQueuePCMTap() {
    std::lock_guard lock(g_tapMutex);
    g_tap = std::move(m_previous);
}

ScopedAudioQueueStopFailure::ScopedAudioQueueStopFailure(OSStatus status)
    : m_previous(g_stopFailure.exchange(status)) {}

ScopedAudioQueueStopFailure::~ScopedAudioQueueStopFailure() {
    g_stopFailure.store(m_previous);
}

}  // namespace kit
