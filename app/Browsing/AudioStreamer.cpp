#include "app/Browsing/AudioStreamer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/media/AudioSessionCalls.h"
#include "kit/net/HttpReadStream.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(AudioStreamer, "AudioStreamer")

namespace {

constexpr const char* AlertTitle = "File Error";
constexpr const char* AlertMessage = "Unable to configure network read stream.";
constexpr const char* AlertTable = "Errors";
constexpr const char* AlertButton = "Ok";
constexpr const char* LogNotStarting = "### Not starting audio thread. State code is: %u";
constexpr const char* LogBitRate = "calculatedBitRate = %f";
constexpr const char* LogQueueStopped = "Queue stopped, return last progress";
constexpr const char* LogUnexpectedQueueState = "AudioQueue changed state in unexpected way.";
constexpr const char* LogFFTSetupFailed = "Error - unable to allocate FFT setup buffers";
constexpr const char* RangeFormat = "bytes=%d-%d";
constexpr uint32_t AQReadBytes = 2048;
constexpr double RunLoopSlice = 0.25;
constexpr double StopPollInterval = 0.1;
constexpr unsigned long UnknownBitRate = 4294967295UL;

constexpr const char* ErrorTexts[] = {
    "No error.",
    "Network connection failed",
    "File stream get property failed.",
    "File stream seek failed.",
    "Parse bytes failed.",
    "Open audio file stream failed.",
    "Close audio file stream failed.",
    "No audio data found.",
    "Audio queue creation failed.",
    "Audio buffer allocation failed.",
    "Queueing of audio buffer failed.",
    "Audio queue add listener failed.",
    "Audio queue remove listener failed.",
    "Audio queue start failed.",
    "Audio queue dispose failed.",
    "Audio queue buffers don't match.",
    "Audio queue dispose failed.",
    "Audio queue stop failed.",
    "Audio queue flush failed.",
    "Audio playback failed",
    "Audio queue get current time failed.",
    "Audio packets are larger than kAQDefaultBufSize.",
};
constexpr const char* ErrorTextUnknown = "Audio playback failed";

float MagnitudeSquared(float x, float y) {
    return x * x + y * y;
}

void SumsOfSquares(const float* __restrict realp, const float* __restrict imagp, float* __restrict out,
                   size_t count) {
    for (size_t k = 0; k < count; ++k) out[k] = MagnitudeSquared(realp[k], imagp[k]);
}

// The largest of the values (0 for none; a value that is not a number is passed over), kept in eight
// running maxima so that the comparisons do not wait on one another.
float LargestOf(const float* values, size_t count) {
    float lanes[8] = {};
    size_t k = 0;
    for (; k + 8 <= count; k += 8)
        for (size_t lane = 0; lane < 8; ++lane) lanes[lane] = std::max(lanes[lane], values[k + lane]);
    float largest = 0;
    for (; k < count; ++k) largest = std::max(largest, values[k]);
    for (const float lane : lanes) largest = std::max(largest, lane);
    return largest;
}

}  // namespace

// The system's callbacks reach the streamer through these, with the streamer as client data.
void MyPropertyListenerProc(void* clientData, kit::AudioFileStreamID stream,
                            kit::AudioFileStreamPropertyID propertyID, uint32_t* ioFlags) {
    static_cast<AudioStreamer*>(clientData)->handlePropertyChangeForFileStream(stream, propertyID, ioFlags);
}

void MyPacketsProc(void* clientData, uint32_t numberBytes, uint32_t numberPackets, const void* inputData,
                   kit::AudioStreamPacketDescription* packetDescriptions) {
    static_cast<AudioStreamer*>(clientData)
        ->handleAudioPackets(inputData, numberBytes, numberPackets, packetDescriptions);
}

void MyAudioQueueOutputCallback(void* clientData, kit::AudioQueueRef queue, kit::AudioQueueBufferRef buffer) {
    static_cast<AudioStreamer*>(clientData)->handleBufferCompleteForQueue(queue, buffer);
}

void MyAudioQueueIsRunningCallback(void* clientData, kit::AudioQueueRef queue,
                                   kit::AudioQueuePropertyID propertyID) {
    static_cast<AudioStreamer*>(clientData)->handlePropertyChangeForQueue(queue, propertyID);
}

// The client data is the streamer's weak handle, so an interruption after its end reaches nothing.
void MyAudioSessionInterruptionListener(void* clientData, uint32_t interruptionState) {
    auto* weak = static_cast<const kit::Weak<AudioStreamer>*>(clientData);
    if (auto streamer = weak->lock()) streamer->handleInterruptionChangeToState(interruptionState);
}

void ASReadStreamCallBack(kit::InputStream& stream, kit::StreamEvent eventType, void* clientData) {
    static_cast<AudioStreamer*>(clientData)->handleReadFromStream(stream, eventType);
}

// ---- Lifecycle ----

void AudioStreamer::didCreate() {
    m_interruptionClient = std::make_unique<InterruptionClient>(
        InterruptionClient{std::static_pointer_cast<AudioStreamer>(shared_from_this())});
}

AudioStreamer::AudioStreamer() {
    FFTSetup();
}

AudioStreamer::~AudioStreamer() {
    stop();
    // The reader thread may still be leaving (a queue that refused to stop): it is always joined.
    m_stopWaiting.store(true);
    {
        std::lock_guard lock(m_queueBuffersMutex);
        m_queueBufferReadyCondition.notify_all();
    }
    if (m_internalThread.joinable()) m_internalThread.join();
    if (m_interruptionClient)
        AudioSessionRemoveInterruptionListener(&MyAudioSessionInterruptionListener,
                                               &m_interruptionClient->streamer);
    // The bands belong to the streamer only while setSpectr has not replaced them (m_ownSpectr is a
    // member and goes with it); the analysis buffers and the setup go here.
}

// ---- State ----

bool AudioStreamer::isFinishing() const {
    std::lock_guard lock(m_lock);
    if ((m_errorCode != AudioStreamerErrorCode::NoErr && m_state != AudioStreamerState::Initialized) ||
        ((m_state == AudioStreamerState::Stopping || m_state == AudioStreamerState::Stopped) &&
         m_stopReason != AudioStreamerStopReason::StoppingTemporarily))
        return true;
    return false;
}

bool AudioStreamer::runLoopShouldExit() {
    std::lock_guard lock(m_lock);
    return m_errorCode != AudioStreamerErrorCode::NoErr ||
           (m_state == AudioStreamerState::Stopped &&
            m_stopReason != AudioStreamerStopReason::StoppingTemporarily);
}

std::string AudioStreamer::stringForErrorCode(AudioStreamerErrorCode code) {
    const int index = int(code);
    if (index < 0 || index >= int(std::size(ErrorTexts))) return ErrorTextUnknown;
    return ErrorTexts[index];
}

void AudioStreamer::presentAlertWithTitle(const std::string& title, const std::string& message) {
    // Only a weak handle here: a strong one taken on the reader thread could end the streamer there.
    kit::MainQueue::async([owner = weak_from_this(), title, message] {
        auto self = std::static_pointer_cast<AudioStreamer>(owner.lock());
        if (!self) return;
        auto& bundle = *kit::Bundle::main();
        auto alert = kit::ui::AlertView::create(
            bundle.localizedString(title, "", AlertTable), bundle.localizedString(message, "", AlertTable),
            kit::Weak<kit::ui::AlertViewDelegate>(self), bundle.localizedString(AlertButton));
        self->m_alert = alert;
        alert->show();
    });
}

void AudioStreamer::failWithErrorCode(AudioStreamerErrorCode code) {
    std::lock_guard lock(m_lock);
    if (m_errorCode != AudioStreamerErrorCode::NoErr) return;
    m_errorCode = code;
    m_stopWaiting.store(true);
    if (m_err) {
        const uint32_t e = uint32_t(m_err);
        kit::logf("%s err: %c%c%c%c %d\n", stringForErrorCode(code).c_str(), char(e >> 24), char(e >> 16),
                  char(e >> 8), char(e), int(m_err));
    } else {
        kit::logf("%s", stringForErrorCode(code).c_str());
    }
    if (m_state == AudioStreamerState::Playing || m_state == AudioStreamerState::Paused ||
        m_state == AudioStreamerState::Buffering) {
        setState(AudioStreamerState::Stopping);
        m_stopReason = AudioStreamerStopReason::StoppingError;
        if (m_audioQueue) AudioQueueStop(m_audioQueue, true);
    }
    {
        std::lock_guard wait(m_queueBuffersMutex);
        m_queueBufferReadyCondition.notify_all();
    }
    if (m_readerLoop) m_readerLoop->perform([] {});
    presentAlertWithTitle(AlertTitle, AlertMessage);
}

void AudioStreamer::mainThreadStateNotification() {
    kit::NotificationCenter::defaultCenter().post(ASStatusChangedNotification, this);
}

void AudioStreamer::setState(AudioStreamerState state) {
    std::lock_guard lock(m_lock);
    if (m_state == state) return;
    m_state = state;
    if (kit::isMainThread()) {
        mainThreadStateNotification();
        return;
    }
    auto owner = weak_from_this();
    kit::MainQueue::async([owner] {
        if (auto self = owner.lock()) static_cast<AudioStreamer*>(self.get())->mainThreadStateNotification();
    });
}

// One value read: no lock, so that a caller polling the state never waits for the reader thread, which
// holds the lock while it fills and hands over buffers.
bool AudioStreamer::isPlaying() {
    return m_state.load() == AudioStreamerState::Playing;
}

bool AudioStreamer::isPaused() {
    return m_state.load() == AudioStreamerState::Paused;
}

bool AudioStreamer::isIdle() {
    return m_state.load() == AudioStreamerState::Initialized;
}

bool AudioStreamer::isWaiting() {
    std::lock_guard lock(m_lock);
    return isFinishing() || m_state == AudioStreamerState::StartingFileThread ||
           m_state == AudioStreamerState::WaitingForData ||
           m_state == AudioStreamerState::WaitingForQueueToStart || m_state == AudioStreamerState::Buffering;
}

kit::AudioFileTypeID AudioStreamer::hintForFileExtension(const std::string& fileExtension) {
    if (fileExtension == "mp3") return kit::kAudioFileMP3Type;
    if (fileExtension == "wav") return kit::kAudioFileWAVEType;
    if (fileExtension == "aifc") return kit::kAudioFileAIFCType;
    if (fileExtension == "aiff") return kit::kAudioFileAIFFType;
    if (fileExtension == "m4a") return kit::kAudioFileM4AType;
    if (fileExtension == "mp4") return kit::kAudioFileMPEG4Type;
    if (fileExtension == "caf") return kit::kAudioFileCAFType;
    return kit::kAudioFileAAC_ADTSType;
}

// ---- The request ----

bool AudioStreamer::openReadStream() {
    std::lock_guard lock(m_lock);
    kit::HttpRequest request(*m_url, "GET");
    if (m_fileLength > 0 && m_seekByteOffset > 0) {
        char range[64];
        std::snprintf(range, sizeof range, RangeFormat, m_seekByteOffset, m_fileLength);
        request.setHeaderField("Range", range);
        m_discontinuous = true;
    }
    m_stream = kit::HttpReadStream::create(std::move(request));
    if (!m_stream->setProperty(kit::Value(true), kit::kCFStreamPropertyHTTPShouldAutoredirect)) {
        presentAlertWithTitle(AlertTitle, AlertMessage);
        m_stream.reset();
        return false;
    }
    // No system proxy here: the stream goes direct. The platform's default certificate checks apply to
    // every URL, whatever it contains.
    m_stream->setProperty(kit::Value(kit::Dictionary{}), kit::kCFStreamPropertyHTTPProxy);
    setState(AudioStreamerState::WaitingForData);
    m_stream->setDelegate(kit::Weak<kit::StreamDelegate>(m_readStreamClient));
    m_stream->scheduleInRunLoop(kit::RunLoop::current());
    // Only a stream that cannot be opened at all ends here. A failure the network meets before open
    // returns (a connection dropped at once) comes as the stream's error event and is recorded there.
    if (!m_stream->open()) {
        m_stream->removeFromRunLoop(kit::RunLoop::current());
        m_stream.reset();
        presentAlertWithTitle(AlertTitle, AlertMessage);
        return false;
    }
    return true;
}

void AudioStreamer::closeStreams() {
    std::lock_guard lock(m_lock);
    if (m_stream) {
        m_stream->close();
        m_stream->removeFromRunLoop(kit::RunLoop::current());
        m_stream.reset();
    }
    if (m_audioFileStream) {
        m_err = AudioFileStreamClose(m_audioFileStream);
        m_audioFileStream = nullptr;
        if (m_err) failWithErrorCode(AudioStreamerErrorCode::FileStreamCloseFailed);
    }
}

void AudioStreamer::disposeQueue() {
    kit::AudioQueueRef queue = nullptr;
    {
        std::lock_guard lock(m_lock);
        queue = m_audioQueue;
        m_audioQueue = nullptr;
    }
    if (!queue) return;
    // Outside the lock: the queue's running-state report, which takes the lock, may be under way.
    const kit::OSStatus status = AudioQueueDispose(queue, true);
    std::lock_guard lock(m_lock);
    m_err = status;
    if (m_err) failWithErrorCode(AudioStreamerErrorCode::AudioQueueDisposeFailed);
}

// ---- The reader thread ----

void AudioStreamer::startInternal() {
    {
        std::lock_guard lock(m_lock);
        if (m_state != AudioStreamerState::StartingFileThread) {
            if (m_state != AudioStreamerState::Stopping && m_state != AudioStreamerState::Stopped)
                kit::logf(LogNotStarting, unsigned(m_state.load()));
            setState(AudioStreamerState::Initialized);
            return;
        }
        m_readerLoop = &kit::RunLoop::current();
    }
    AudioSessionInitialize(nullptr, nullptr, &MyAudioSessionInterruptionListener,
                           &m_interruptionClient->streamer);
    const uint32_t category = kit::kAudioSessionCategory_AmbientSound;
    kit::AudioSessionSetProperty(kit::kAudioSessionProperty_AudioCategory, sizeof category, &category);
    kit::AudioSessionSetActive(true);

    kit::RunLoop& loop = kit::RunLoop::current();
    if (openReadStream()) {
        bool hasSource = true;
        do {
            loop.runOnce(kit::Clock::now() + RunLoopSlice);
            {
                std::lock_guard lock(m_lock);
                if (m_seekWasRequested) {
                    internalSeekToTime(m_requestedSeekTime);
                    m_seekWasRequested = false;
                }
                hasSource = m_stream != nullptr;
            }
            bool pauseForData = false;
            {
                std::lock_guard wait(m_queueBuffersMutex);
                pauseForData = m_buffersUsed == 0;
            }
            std::lock_guard lock(m_lock);
            if (pauseForData && m_state == AudioStreamerState::Playing) {
                m_err = AudioQueuePause(m_audioQueue);
                if (m_err) {
                    failWithErrorCode(AudioStreamerErrorCode::AudioQueuePauseFailed);
                    break;
                }
                setState(AudioStreamerState::Buffering);
            }
        } while (hasSource && !runLoopShouldExit());
        // Events already posted are taken; the loop does not wait for more.
        loop.runOnce(kit::Clock::now());
    }

    std::unique_lock lock(m_lock);
    closeStreams();
    lock.unlock();
    disposeQueue();
    lock.lock();
    kit::AudioSessionSetActive(false);
    m_httpHeaders.reset();
    m_bytesFilled = 0;
    m_packetsFilled = 0;
    m_seekByteOffset = 0;
    m_packetBufferSize = 0;
    {
        std::lock_guard wait(m_queueBuffersMutex);
        m_buffersUsed = 0;
        m_inuse.fill(false);
    }
    m_readerLoop = nullptr;
    setState(AudioStreamerState::Initialized);
}

void AudioStreamer::start() {
    std::lock_guard lock(m_lock);
    if (m_state == AudioStreamerState::Paused) {
        pause();
    } else if (m_state == AudioStreamerState::Initialized) {
        if (!m_url) return;
        // A finished reader thread (it left state 0 behind) is joined before the next one starts.
        if (m_internalThread.joinable()) m_internalThread.join();
        m_stopWaiting.store(false);
        setState(AudioStreamerState::StartingFileThread);
        m_internalThread = std::thread([this] { startInternal(); });
    }
}

// ---- Seeking ----

void AudioStreamer::internalSeekToTime(double newSeekTime) {
    std::lock_guard lock(m_lock);
    const double bitRate = calculatedBitRate();
    if (bitRate == 0.0 || m_fileLength <= 0) return;
    const double length = duration();
    // The time stays within the file, and the offset within its audio data.
    const double t = std::clamp(newSeekTime, 0.0, std::max(length, 0.0));
    double fraction = length > 0 ? t / length : 0;
    m_seekByteOffset = int(double(m_dataOffset) + fraction * double(m_fileLength - m_dataOffset));
    const int64_t limit = int64_t(m_fileLength) - 2 * int64_t(m_packetBufferSize);
    if (limit > m_dataOffset && m_seekByteOffset > limit) m_seekByteOffset = int(limit);
    m_seekByteOffset = std::clamp(m_seekByteOffset, m_dataOffset, std::max(m_dataOffset, m_fileLength - 1));
    m_seekTime = t;
    kit::logf(LogBitRate, bitRate);
    // While the bit rate is unknown (all ones) the time says nothing about a packet: the offset stays.
    if (bitRate > 0 && bitRate != double(UnknownBitRate) && m_packetDuration > 0 && m_audioFileStream) {
        const int64_t packet = int64_t(std::floor(t / m_packetDuration));
        int64_t packetOffset = 0;
        uint32_t flags = 0;
        m_err = AudioFileStreamSeek(m_audioFileStream, packet, &packetOffset, &flags);
        if (m_err == 0 && !(flags & kit::kAudioFileStreamSeekFlag_OffsetIsEstimated)) {
            m_seekTime -= ((m_seekByteOffset - m_dataOffset) - packetOffset) * 8.0 / bitRate;
            m_seekByteOffset = int(packetOffset + m_dataOffset);
        }
    }
    if (m_stream) {
        m_stream->close();
        m_stream->removeFromRunLoop(kit::RunLoop::current());
        m_stream.reset();
    }
    setState(AudioStreamerState::Stopping);
    m_stopReason = AudioStreamerStopReason::StoppingTemporarily;
    if (m_audioQueue) {
        m_err = AudioQueueStop(m_audioQueue, true);
        if (m_err) {
            failWithErrorCode(AudioStreamerErrorCode::AudioQueueStopFailed);
            return;
        }
    }
    openReadStream();
}

void AudioStreamer::seekToTime(double newSeekTime) {
    std::lock_guard lock(m_lock);
    m_seekWasRequested = true;
    m_requestedSeekTime = newSeekTime;
}

double AudioStreamer::progress() {
    std::lock_guard lock(m_lock);
    if (m_sampleRate > 0 &&
        (m_state == AudioStreamerState::Playing || m_state == AudioStreamerState::Paused ||
         m_state == AudioStreamerState::Buffering || isFinishing())) {
        if (!m_audioQueue) return m_lastProgress;
        kit::AudioTimeStamp queueTime;
        bool discontinuity = false;
        m_err = AudioQueueGetCurrentTime(m_audioQueue, nullptr, &queueTime, &discontinuity);
        if (m_err == kit::kAudioQueueStatusStopped) {
            kit::logf("%s", LogQueueStopped);
            return m_lastProgress;
        }
        if (m_err) return m_lastProgress;
        double value = m_seekTime + queueTime.mSampleTime / m_sampleRate;
        if (value < 0.0) value = 0.0;
        m_lastProgress = value;
        return value;
    }
    return m_lastProgress;
}

double AudioStreamer::calculatedBitRate() {
    std::lock_guard lock(m_lock);
    if (m_packetDuration != 0 && m_processedPacketsCount > BitRateEstimationMinPackets) {
        const double averagePacketByteSize = double(m_processedPacketsSizeTotal / m_processedPacketsCount);
        return 8.0 * averagePacketByteSize / m_packetDuration;
    }
    return double(m_bitRate);
}

double AudioStreamer::duration() {
    std::lock_guard lock(m_lock);
    const double bitRate = calculatedBitRate();
    if (bitRate == 0 || m_fileLength == 0) return 0.0;
    return double(m_fileLength - m_dataOffset) / (bitRate * 0.125);
}

// ---- Pause and stop ----

void AudioStreamer::pause() {
    std::lock_guard lock(m_lock);
    if (m_state == AudioStreamerState::Playing) {
        m_err = AudioQueuePause(m_audioQueue);
        if (m_err) {
            failWithErrorCode(AudioStreamerErrorCode::AudioQueuePauseFailed);
            return;
        }
        setState(AudioStreamerState::Paused);
    } else if (m_state == AudioStreamerState::Paused) {
        m_err = AudioQueueStart(m_audioQueue, nullptr);
        if (m_err) {
            failWithErrorCode(AudioStreamerErrorCode::AudioQueueStartFailed);
            return;
        }
        setState(AudioStreamerState::Playing);
    }
}

void AudioStreamer::stop() {
    {
        std::lock_guard lock(m_lock);
        if (m_audioQueue &&
            (m_state == AudioStreamerState::Playing || m_state == AudioStreamerState::Paused ||
             m_state == AudioStreamerState::Buffering ||
             m_state == AudioStreamerState::WaitingForQueueToStart)) {
            setState(AudioStreamerState::Stopping);
            m_stopReason = AudioStreamerStopReason::StoppingUserAction;
            m_err = AudioQueueStop(m_audioQueue, true);
            if (m_err) {
                failWithErrorCode(AudioStreamerErrorCode::AudioQueueStopFailed);
                return;
            }
        } else if (m_state != AudioStreamerState::Initialized) {
            setState(AudioStreamerState::Stopped);
            m_stopReason = AudioStreamerStopReason::StoppingUserAction;
        }
        m_seekWasRequested = false;
        if (m_state == AudioStreamerState::Initialized) return;
        m_stopWaiting.store(true);
        if (m_readerLoop) m_readerLoop->perform([] {});
    }
    {
        std::lock_guard wait(m_queueBuffersMutex);
        m_queueBufferReadyCondition.notify_all();
    }
    while (true) {
        {
            std::lock_guard lock(m_lock);
            if (m_state == AudioStreamerState::Initialized) break;
            if (m_readerLoop) m_readerLoop->perform([] {});
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(StopPollInterval));
    }
}

// ---- Stream events ----

void AudioStreamer::ReadStreamClient::stream(kit::InputStream& stream, kit::StreamEvent event) {
    ASReadStreamCallBack(stream, event, streamer);
}

void AudioStreamer::handleReadFromStream(kit::InputStream& aStream, kit::StreamEvent eventType) {
    if (&aStream != m_stream.get()) return;
    if (eventType == kit::StreamEvent::ErrorOccurred) {
        std::lock_guard lock(m_lock);
        m_err = 0;
        failWithErrorCode(AudioStreamerErrorCode::AudioDataNotFound);
    } else if (eventType == kit::StreamEvent::EndEncountered) {
        bool flush = false;
        {
            std::lock_guard lock(m_lock);
            if (isFinishing()) return;
            flush = m_bytesFilled != 0;
            if (flush && m_state == AudioStreamerState::WaitingForData)
                setState(AudioStreamerState::FlushingEOF);
        }
        // Outside the lock: handing the last buffer over may wait for a free one.
        if (flush) enqueueBuffer();
        std::lock_guard lock(m_lock);
        if (m_state == AudioStreamerState::WaitingForData) {
            failWithErrorCode(AudioStreamerErrorCode::AudioDataNotFound);
        } else if (!isFinishing()) {
            if (m_audioQueue) {
                // A queue paused for data (too few buffers to restart it) plays what it holds before it
                // stops; paused, it would never reach the end of its buffers.
                if (m_state == AudioStreamerState::Buffering) {
                    m_err = AudioQueueStart(m_audioQueue, nullptr);
                    if (m_err) {
                        failWithErrorCode(AudioStreamerErrorCode::AudioQueueStartFailed);
                        return;
                    }
                }
                m_err = AudioQueueFlush(m_audioQueue);
                if (m_err) {
                    failWithErrorCode(AudioStreamerErrorCode::AudioQueueFlushFailed);
                    return;
                }
                setState(AudioStreamerState::Stopping);
                m_stopReason = AudioStreamerStopReason::StoppingEOF;
                m_err = AudioQueueStop(m_audioQueue, false);
                if (m_err) {
                    failWithErrorCode(AudioStreamerErrorCode::AudioQueueFlushFailed);
                    return;
                }
            } else {
                setState(AudioStreamerState::Stopped);
                m_stopReason = AudioStreamerStopReason::StoppingEOF;
            }
        }
    } else if (eventType == kit::StreamEvent::HasBytesAvailable) {
        uint8_t bytes[AQReadBytes];
        int64_t length = 0;
        {
            // The headers, the length and the parser are read from other threads under the lock.
            std::lock_guard lock(m_lock);
            if (!m_httpHeaders) {
                if (auto header = m_stream->responseHeader()) {
                    m_httpHeaders = header->allHeaderFields();
                    if (m_seekByteOffset == 0) {
                        if (auto contentLength = header->headerField("Content-Length"))
                            m_fileLength = std::atoi(contentLength->c_str());
                    }
                }
            }
            if (!m_audioFileStream) {
                m_err = AudioFileStreamOpen(this, &MyPropertyListenerProc, &MyPacketsProc,
                                            hintForFileExtension(m_url->pathExtension()), &m_audioFileStream);
                if (m_err) {
                    failWithErrorCode(AudioStreamerErrorCode::FileStreamOpenFailed);
                    return;
                }
            }
            if (isFinishing() || !m_stream->hasBytesAvailable()) return;
            length = m_stream->read(bytes, AQReadBytes);
            if (length == -1) {
                failWithErrorCode(AudioStreamerErrorCode::AudioDataNotFound);
                return;
            }
            if (length == 0) return;
        }
        // Outside the lock: the packets callback may wait for a free buffer.
        const kit::OSStatus status =
            AudioFileStreamParseBytes(m_audioFileStream, uint32_t(length), bytes,
                                      m_discontinuous ? kit::kAudioFileStreamParseFlag_Discontinuity : 0);
        if (status) {
            std::lock_guard lock(m_lock);
            m_err = status;
            failWithErrorCode(AudioStreamerErrorCode::FileStreamParseBytesFailed);
        }
    }
}

// ---- Buffers ----

void AudioStreamer::enqueueBuffer() {
    {
        std::lock_guard lock(m_lock);
        if (isFinishing() || !m_stream) return;
        {
            std::lock_guard wait(m_queueBuffersMutex);
            m_inuse[m_fillBufferIndex] = true;
            ++m_buffersUsed;
        }
        kit::AudioQueueBufferRef fillBuf = m_audioQueueBuffer[m_fillBufferIndex];
        fillBuf->mAudioDataByteSize = uint32_t(m_bytesFilled);
        if (m_packetsFilled)
            m_err = AudioQueueEnqueueBuffer(m_audioQueue, fillBuf, uint32_t(m_packetsFilled),
                                            m_packetDescs.data());
        else
            m_err = AudioQueueEnqueueBuffer(m_audioQueue, fillBuf, 0, nullptr);
        if (m_err) {
            failWithErrorCode(AudioStreamerErrorCode::AudioQueueEnqueueFailed);
            return;
        }
        int used = 0;
        {
            std::lock_guard wait(m_queueBuffersMutex);
            used = m_buffersUsed;
        }
        if (m_state == AudioStreamerState::Buffering || m_state == AudioStreamerState::WaitingForData ||
            m_state == AudioStreamerState::FlushingEOF ||
            (m_state == AudioStreamerState::Stopped &&
             m_stopReason == AudioStreamerStopReason::StoppingTemporarily)) {
            if (m_state == AudioStreamerState::FlushingEOF || used == NumAQBufsToStart) {
                if (m_state == AudioStreamerState::Buffering) {
                    m_err = AudioQueueStart(m_audioQueue, nullptr);
                    if (m_err) {
                        failWithErrorCode(AudioStreamerErrorCode::AudioQueueStartFailed);
                        return;
                    }
                    setState(AudioStreamerState::Playing);
                } else {
                    setState(AudioStreamerState::WaitingForQueueToStart);
                    m_err = AudioQueueStart(m_audioQueue, nullptr);
                    if (m_err) {
                        failWithErrorCode(AudioStreamerErrorCode::AudioQueueStartFailed);
                        return;
                    }
                }
            }
        }
        if (++m_fillBufferIndex >= NumAQBufs) m_fillBufferIndex = 0;
        m_bytesFilled = 0;
        m_packetsFilled = 0;
    }
    // Waits for the next buffer outside the object lock; a stop or an error ends the wait. The next buffer
    // is still in use only when all of them are (they come back in the order they went), and then the
    // reader waits until NumAQBufsToRefill of them are back, the next one among them, and is woken once
    // for the lot: one hand-over of the processor per run of buffers instead of one per buffer, while the
    // queue still holds the rest.
    std::unique_lock wait(m_queueBuffersMutex);
    const int next = int(m_fillBufferIndex);
    if (!m_inuse[size_t(next)]) return;
    m_refillIndex = next;
    m_queueBufferReadyCondition.wait(wait, [&] { return refillReady(next) || m_stopWaiting.load(); });
    m_refillIndex = -1;
}

bool AudioStreamer::refillReady(int next) const {
    return next >= 0 && !m_inuse[size_t(next)] && m_buffersUsed <= NumAQBufs - NumAQBufsToRefill;
}

void AudioStreamer::createQueue() {
    std::lock_guard lock(m_lock);
    m_sampleRate = m_asbd.mSampleRate;
    m_packetDuration = m_asbd.mFramesPerPacket / m_sampleRate;
    m_err =
        AudioQueueNewOutput(&m_asbd, &MyAudioQueueOutputCallback, this, nullptr, nullptr, 0, &m_audioQueue);
    if (m_err) {
        failWithErrorCode(AudioStreamerErrorCode::AudioQueueCreationFailed);
        return;
    }
    m_err = AudioQueueAddPropertyListener(m_audioQueue, kit::kAudioQueueProperty_IsRunning,
                                          &MyAudioQueueIsRunningCallback, this);
    if (m_err) {
        failWithErrorCode(AudioStreamerErrorCode::AudioQueueAddListenerFailed);
        return;
    }
    uint32_t sizeOfUInt32 = sizeof(uint32_t);
    uint32_t packetSize = 0;
    m_err = AudioFileStreamGetProperty(m_audioFileStream, kit::kAudioFileStreamProperty_PacketSizeUpperBound,
                                       &sizeOfUInt32, &packetSize);
    if (m_err || packetSize == 0) {
        sizeOfUInt32 = sizeof(uint32_t);
        m_err = AudioFileStreamGetProperty(m_audioFileStream, kit::kAudioFileStreamProperty_MaximumPacketSize,
                                           &sizeOfUInt32, &packetSize);
        if (m_err || packetSize == 0) packetSize = kAQDefaultBufSize;
    }
    m_packetBufferSize = packetSize;
    // Data without packet descriptions is copied in runs of up to kAQDefaultBufSize bytes: each buffer
    // holds at least that much.
    if (m_asbd.mBytesPerPacket != 0 && m_packetBufferSize < kAQDefaultBufSize)
        m_packetBufferSize = kAQDefaultBufSize;
    for (int i = 0; i < NumAQBufs; ++i) {
        m_err = AudioQueueAllocateBuffer(m_audioQueue, uint32_t(m_packetBufferSize),
                                         &m_audioQueueBuffer[size_t(i)]);
        if (m_err) {
            failWithErrorCode(AudioStreamerErrorCode::AudioQueueBufferAllocationFailed);
            return;
        }
    }
    uint32_t cookieSize = 0;
    bool writable = false;
    if (AudioFileStreamGetPropertyInfo(m_audioFileStream, kit::kAudioFileStreamProperty_MagicCookieData,
                                       &cookieSize, &writable) != 0 ||
        cookieSize == 0)
        return;
    std::vector<uint8_t> cookie(cookieSize);
    if (AudioFileStreamGetProperty(m_audioFileStream, kit::kAudioFileStreamProperty_MagicCookieData,
                                   &cookieSize, cookie.data()) != 0)
        return;
    AudioQueueSetProperty(m_audioQueue, kit::kAudioQueueProperty_MagicCookie, cookie.data(), cookieSize);
}

// ---- Parser callbacks ----

void AudioStreamer::handlePropertyChangeForFileStream(kit::AudioFileStreamID inAudioFileStream,
                                                      kit::AudioFileStreamPropertyID propertyID, uint32_t*) {
    std::lock_guard lock(m_lock);
    if (isFinishing()) return;
    if (propertyID == kit::kAudioFileStreamProperty_ReadyToProducePackets) {
        m_discontinuous = true;
    } else if (propertyID == kit::kAudioFileStreamProperty_DataOffset) {
        int64_t offset = 0;
        uint32_t size = sizeof offset;
        m_err = AudioFileStreamGetProperty(inAudioFileStream, propertyID, &size, &offset);
        if (m_err) {
            failWithErrorCode(AudioStreamerErrorCode::FileStreamGetPropertyFailed);
            return;
        }
        m_dataOffset = int(offset);
        if (m_audioDataByteCount) m_fileLength = int(m_dataOffset + m_audioDataByteCount);
    } else if (propertyID == kit::kAudioFileStreamProperty_AudioDataByteCount) {
        uint32_t size = sizeof m_audioDataByteCount;
        m_err = AudioFileStreamGetProperty(inAudioFileStream, propertyID, &size, &m_audioDataByteCount);
        if (m_err) {
            failWithErrorCode(AudioStreamerErrorCode::FileStreamGetPropertyFailed);
            return;
        }
        m_fileLength = int(m_dataOffset + m_audioDataByteCount);
    } else if (propertyID == kit::kAudioFileStreamProperty_DataFormat) {
        if (m_asbd.mSampleRate == 0) {
            uint32_t size = sizeof m_asbd;
            m_err = AudioFileStreamGetProperty(inAudioFileStream, propertyID, &size, &m_asbd);
            if (m_err) {
                failWithErrorCode(AudioStreamerErrorCode::FileStreamGetPropertyFailed);
                return;
            }
        }
    } else if (propertyID == kit::kAudioFileStreamProperty_FormatList) {
        bool writable = false;
        uint32_t size = 0;
        m_err = AudioFileStreamGetPropertyInfo(inAudioFileStream, propertyID, &size, &writable);
        if (m_err) {
            failWithErrorCode(AudioStreamerErrorCode::FileStreamGetPropertyFailed);
            return;
        }
        std::vector<kit::AudioFormatListItem> list(size / sizeof(kit::AudioFormatListItem));
        m_err = AudioFileStreamGetProperty(inAudioFileStream, propertyID, &size, list.data());
        if (m_err) {
            failWithErrorCode(AudioStreamerErrorCode::FileStreamGetPropertyFailed);
            return;
        }
        for (const auto& item : list) {
            if (item.mASBD.mFormatID == kit::kAudioFormatMPEG4AAC_HE) {
                m_asbd = item.mASBD;
                break;
            }
        }
    }
}

void AudioStreamer::handleAudioPackets(const void* inputData, uint32_t numberBytes, uint32_t numberPackets,
                                       const kit::AudioStreamPacketDescription* packetDescriptions) {
    {
        std::lock_guard lock(m_lock);
        if (isFinishing()) return;
        if (m_bitRate == 0) m_bitRate = UnknownBitRate;
        m_discontinuous = false;
        if (!m_audioQueue) {
            createQueue();
            if (isFinishing() || !m_audioQueue) return;
        }
    }
    const auto* bytes = static_cast<const uint8_t*>(inputData);
    if (packetDescriptions) {
        for (uint32_t i = 0; i < numberPackets; ++i) {
            const int64_t packetOffset = packetDescriptions[i].mStartOffset;
            const uint32_t packetSize = packetDescriptions[i].mDataByteSize;
            unsigned long bufSpaceRemaining = 0;
            {
                std::lock_guard lock(m_lock);
                if (isFinishing()) return;
                // The counts feed the bit rate, which other threads read under the lock.
                if (m_processedPacketsCount < BitRateEstimationMaxPackets) {
                    m_processedPacketsSizeTotal += packetSize;
                    ++m_processedPacketsCount;
                }
                if (packetSize > m_packetBufferSize)
                    failWithErrorCode(AudioStreamerErrorCode::AudioBufferTooSmall);
                bufSpaceRemaining = m_packetBufferSize - std::min(m_bytesFilled, m_packetBufferSize);
            }
            if (bufSpaceRemaining < packetSize) enqueueBuffer();
            {
                std::lock_guard lock(m_lock);
                if (isFinishing()) return;
                if (m_bytesFilled + packetSize > m_packetBufferSize) return;
                kit::AudioQueueBufferRef fillBuf = m_audioQueueBuffer[m_fillBufferIndex];
                std::memcpy(static_cast<uint8_t*>(fillBuf->mAudioData) + m_bytesFilled, bytes + packetOffset,
                            packetSize);
                m_packetDescs[m_packetsFilled] = packetDescriptions[i];
                m_packetDescs[m_packetsFilled].mStartOffset = int64_t(m_bytesFilled);
                m_bytesFilled += packetSize;
                ++m_packetsFilled;
            }
            if (m_packetsFilled >= AQMaxPacketDescs) enqueueBuffer();
        }
    } else {
        size_t offset = 0;
        while (numberBytes) {
            // An empty buffer is never handed over: a run longer than a buffer fills this one first.
            if (m_bytesFilled > 0 &&
                kAQDefaultBufSize - std::min<unsigned long>(m_bytesFilled, kAQDefaultBufSize) < numberBytes)
                enqueueBuffer();
            std::lock_guard lock(m_lock);
            if (isFinishing()) return;
            if (m_bytesFilled >= m_packetBufferSize) return;
            // Copies stay within the buffer (it holds at least kAQDefaultBufSize bytes for such data).
            const unsigned long room =
                std::min<unsigned long>(kAQDefaultBufSize, m_packetBufferSize) - m_bytesFilled;
            const uint32_t copySize = uint32_t(std::min<unsigned long>(room, numberBytes));
            kit::AudioQueueBufferRef fillBuf = m_audioQueueBuffer[m_fillBufferIndex];
            std::memcpy(static_cast<uint8_t*>(fillBuf->mAudioData) + m_bytesFilled, bytes + offset, copySize);
            m_bytesFilled += copySize;
            m_packetsFilled = 0;
            numberBytes -= copySize;
            offset += copySize;
        }
    }
}

// ---- Queue callbacks ----

void AudioStreamer::handleBufferCompleteForQueue(kit::AudioQueueRef, kit::AudioQueueBufferRef buffer) {
    int bufIndex = -1;
    for (int i = 0; i < NumAQBufs; ++i) {
        if (buffer == m_audioQueueBuffer[size_t(i)]) {
            bufIndex = i;
            break;
        }
    }
    if (bufIndex == -1) {
        failWithErrorCode(AudioStreamerErrorCode::AudioQueueBufferMismatch);
        std::lock_guard wait(m_queueBuffersMutex);
        m_queueBufferReadyCondition.notify_all();
        return;
    }
    bool ready = false;
    {
        std::lock_guard wait(m_queueBuffersMutex);
        m_inuse[size_t(bufIndex)] = false;
        --m_buffersUsed;
        // The reader is told once, when the buffers it waits for are all back (see enqueueBuffer).
        ready = refillReady(m_refillIndex);
        if (ready) m_refillIndex = -1;
    }
    // Told with the mutex free, so that the reader does not wake only to wait for it.
    if (ready) m_queueBufferReadyCondition.notify_all();
}

void AudioStreamer::handlePropertyChangeForQueue(kit::AudioQueueRef, kit::AudioQueuePropertyID propertyID) {
    std::lock_guard lock(m_lock);
    if (propertyID != kit::kAudioQueueProperty_IsRunning) return;
    if (m_state == AudioStreamerState::Stopping) {
        setState(AudioStreamerState::Stopped);
        if (m_readerLoop) m_readerLoop->perform([] {});
    } else if (m_state == AudioStreamerState::WaitingForQueueToStart) {
        setState(AudioStreamerState::Playing);
    } else {
        kit::logf("%s", LogUnexpectedQueueState);
    }
}

void AudioStreamer::handleInterruptionChangeToState(uint32_t inInterruptionState) {
    std::lock_guard lock(m_lock);
    if (inInterruptionState == kit::kAudioSessionBeginInterruption) {
        if (m_state == AudioStreamerState::Playing) {
            pause();
            m_pausedByInterruption = true;
        }
    } else if (inInterruptionState == kit::kAudioSessionEndInterruption) {
        kit::AudioSessionSetActive(true);
        if (m_state == AudioStreamerState::Paused && m_pausedByInterruption) {
            pause();
            m_pausedByInterruption = false;
        }
    }
}

// ---- The spectrum analysis ----

void AudioStreamer::FFTSetup() {
    m_outputBuffer.assign(1024, 0.0f);
    m_analysisBuffer.assign(1024, 0.0f);
    m_fftLog2n = 10;
    m_fftN = 1 << m_fftLog2n;
    m_fftNOver2 = static_cast<unsigned long>(m_fftN / 2);
    m_realp.assign(m_fftNOver2, 0.0f);
    m_imagp.assign(m_fftNOver2, 0.0f);
    m_fftA.realp = m_realp.data();
    m_fftA.imagp = m_imagp.data();
    // Made for lengths up to 2^15 points; the one length the analysis uses is prepared now, so that no
    // block allocates.
    m_fftSetup = kit::RealFFT::create(15);
    if (!m_fftSetup || !m_fftSetup->prepare(m_fftLog2n)) {
        kit::logf("%s", LogFFTSetupFailed);
        m_fftSetup.reset();
    }
    m_spectrSize = SpectrSize;
    m_ownSpectr.fill(0.0f);
    m_spectr = m_ownSpectr.data();
}

void AudioStreamer::calculateSpectrogramForData(const int16_t* data, int64_t size) {
    float* bands = m_spectr;
    if (!bands) return;
    // At most one transform's worth of samples; fewer than two is silence.
    const int64_t n = std::min<int64_t>(size, m_fftN);
    if (n < 2 || !data || !m_fftSetup) {
        std::fill(bands, bands + m_spectrSize, 0.0f);
        m_maxFreq = 0;
        return;
    }
    // Only whole pairs are transformed (an odd block's last sample has no partner), and a short block is
    // padded with zeros. The floats, in their own order, are already the (even, odd) pairs of the packed
    // form: the transform takes them as they are, with no packing into split form and back.
    const size_t pairs = size_t(n / 2);
    kit::vDSP_vflt16(data, m_outputBuffer.data(), 2 * pairs);
    std::fill(m_outputBuffer.begin() + std::ptrdiff_t(2 * pairs), m_outputBuffer.end(), 0.0f);
    m_fftSetup->forward(m_outputBuffer.data(), m_fftA, m_fftLog2n);
    // Bin k falls in band k * 44100 / (n * 1100), rounded down, and a band keeps the magnitude of its
    // highest bin. The magnitude grows with the sum of squares (a square root and a division by a constant,
    // both rounded monotonically), so the largest magnitude is that of the largest sum, and only the top
    // bin of each band needs its root: 20 roots a block instead of one per bin, with the same values.
    // The sums are taken straight from the transform's split halves into the analysis buffer (one sum per
    // bin, where the pairs would otherwise be interleaved first), in loops over plain arrays that the
    // compiler turns into vector code. The loops keep their values in locals: the bands may be any
    // caller's array, which would otherwise make every store reload the members.
    float* squares = m_analysisBuffer.data();
    SumsOfSquares(m_fftA.realp, m_fftA.imagp, squares, pairs);
    const float maxSquared = LargestOf(squares, pairs);
    const int64_t spectrSize = m_spectrSize;
    const int64_t bandWidth = n * 1100;
    auto magnitudeOf = [](float squared) { return std::sqrt(squared) / 2800000.0f; };
    // Band b takes the bins from ceil(b * bandWidth / 44100) up to the next band's first bin; a band
    // without bins (blocks of fewer than 41 samples skip some) is left as it was.
    int64_t first = 0;
    for (int64_t band = 0; band < spectrSize && first < int64_t(pairs); ++band) {
        const int64_t next = std::min<int64_t>(((band + 1) * bandWidth + 44099) / 44100, int64_t(pairs));
        if (next > first) {
            const size_t top = size_t(next - 1);
            bands[band] = magnitudeOf(squares[top]);
        }
        first = next;
    }
    const float maxFreq = maxSquared > 0 ? magnitudeOf(maxSquared) : 0.0f;
    m_maxFreq = maxFreq;
    if (maxFreq <= 0 || !std::isfinite(maxFreq)) {
        std::fill(bands, bands + spectrSize, 0.0f);
        return;
    }
    for (int64_t b = 0; b < spectrSize; ++b) bands[b] /= maxFreq;
}

// ---- Accessors ----

std::optional<kit::Url> AudioStreamer::url() const {
    std::lock_guard lock(m_lock);
    return m_url;
}
void AudioStreamer::setUrl(kit::Url url) {
    std::lock_guard lock(m_lock);
    m_url = std::move(url);
}
AudioStreamerState AudioStreamer::state() const {
    return m_state.load();
}
AudioStreamerStopReason AudioStreamer::stopReason() const {
    std::lock_guard lock(m_lock);
    return m_stopReason;
}
AudioStreamerErrorCode AudioStreamer::errorCode() const {
    std::lock_guard lock(m_lock);
    return m_errorCode;
}
void AudioStreamer::setErrorCode(AudioStreamerErrorCode code) {
    std::lock_guard lock(m_lock);
    m_errorCode = code;
}
unsigned long AudioStreamer::bitRate() const {
    std::lock_guard lock(m_lock);
    return m_bitRate;
}
void AudioStreamer::setBitRate(unsigned long bitRate) {
    std::lock_guard lock(m_lock);
    m_bitRate = bitRate;
}
kit::HttpResponse::Fields AudioStreamer::httpHeaders() const {
    std::lock_guard lock(m_lock);
    return m_httpHeaders.value_or(kit::HttpResponse::Fields{});
}
int AudioStreamer::fileLength() const {
    std::lock_guard lock(m_lock);
    return m_fileLength;
}
int AudioStreamer::dataOffset() const {
    std::lock_guard lock(m_lock);
    return m_dataOffset;
}
uint32_t AudioStreamer::packetBufferSize() const {
    std::lock_guard lock(m_lock);
    return uint32_t(m_packetBufferSize);
}

}  // namespace tunavo
