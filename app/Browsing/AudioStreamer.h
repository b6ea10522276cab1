// The HTTP stream player: plays an audio file while it arrives over HTTP. A reader thread of its own reads
// the response body, feeds the audio file stream parser, copies the parsed packets into a ring of 16 output
// queue buffers and plays them; every state change is announced with "ASStatusChangedNotification" on the
// main thread; seeks re-request the file from a byte offset with "Range". It also carries a 20-band
// spectrum analysis of 16-bit sample blocks. Nothing in the application creates it.
//
// Threads: the caller's (start, pause, seekToTime, stop, the read-outs), the reader thread, the queue's
// threads (buffers handed back, the running state) and the main thread (notices, the alert,
// interruptions). One recursive lock guards the playback state; a mutex and condition guard the buffers'
// in-use flags. The end of the object stops playback and joins the reader thread; notices, the alert and
// the interruption listener hold weak handles and are dropped with the streamer.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/system/InputStream.h"
#include "kit/foundation/system/Url.h"
#include "kit/media/AudioFileStream.h"
#include "kit/media/AudioQueue.h"
#include "kit/media/RealFFT.h"
#include "kit/net/HttpResponse.h"
#include "kit/runtime/Object.h"
#include "kit/ui/AlertView.h"

namespace kit {
class HttpReadStream;
class RunLoop;
}  // namespace kit

namespace tunavo {

inline constexpr const char* ASStatusChangedNotification = "ASStatusChangedNotification";

enum class AudioStreamerState {
    Initialized = 0,
    StartingFileThread = 1,
    WaitingForData = 2,
    FlushingEOF = 3,
    WaitingForQueueToStart = 4,
    Playing = 5,
    Buffering = 6,
    Stopping = 7,
    Stopped = 8,
    Paused = 9,
};

enum class AudioStreamerStopReason {
    NoStop = 0,
    StoppingEOF = 1,
    StoppingUserAction = 2,
    StoppingError = 3,
    StoppingTemporarily = 4
};

enum class AudioStreamerErrorCode {
    NoErr = 0,
    NetworkConnectionFailed = 1,
    FileStreamGetPropertyFailed = 2,
    FileStreamSeekFailed = 3,
    FileStreamParseBytesFailed = 4,
    FileStreamOpenFailed = 5,
    FileStreamCloseFailed = 6,
    AudioDataNotFound = 7,
    AudioQueueCreationFailed = 8,
    AudioQueueBufferAllocationFailed = 9,
    AudioQueueEnqueueFailed = 10,
    AudioQueueAddListenerFailed = 11,
    AudioQueueRemoveListenerFailed = 12,
    AudioQueueStartFailed = 13,
    AudioQueuePauseFailed = 14,
    AudioQueueBufferMismatch = 15,
    AudioQueueDisposeFailed = 16,
    AudioQueueStopFailed = 17,
    AudioQueueFlushFailed = 18,
    AudioStreamerFailed = 19,
    GetAudioTimeFailed = 20,
    AudioBufferTooSmall = 21,
};

class AudioStreamer final : public kit::Object, public kit::ui::AlertViewDelegate {
    KIT_OBJECT(AudioStreamer, kit::Object)

public:
    static constexpr int NumAQBufs = 16;
    static constexpr int AQMaxPacketDescs = 512;
    // Spelt as the error text of AudioBufferTooSmall names it.
    static constexpr uint32_t kAQDefaultBufSize = 2048;
    static constexpr int NumAQBufsToStart = 15;
    // Once the ring is full, the reader goes on only when this many buffers have come back.
    static constexpr int NumAQBufsToRefill = 8;
    static constexpr int BitRateEstimationMaxPackets = 5000;
    static constexpr int BitRateEstimationMinPackets = 50;
    static constexpr int SpectrSize = 20;

    ~AudioStreamer() override;  // dealloc

    bool isFinishing() const;
    bool runLoopShouldExit();
    void presentAlertWithTitle(const std::string& title, const std::string& message);
    void failWithErrorCode(AudioStreamerErrorCode code);
    void mainThreadStateNotification();
    void setState(AudioStreamerState state);
    bool isPlaying();
    bool isPaused();
    bool isIdle();
    bool isWaiting();
    bool openReadStream();
    void closeStreams();
    void disposeQueue();
    void startInternal();
    void start();
    void internalSeekToTime(double newSeekTime);
    void seekToTime(double newSeekTime);
    double progress();
    double calculatedBitRate();
    double duration();
    void pause();
    void stop();
    void handleReadFromStream(kit::InputStream& stream, kit::StreamEvent eventType);
    void enqueueBuffer();
    void createQueue();
    void handlePropertyChangeForFileStream(kit::AudioFileStreamID stream,
                                           kit::AudioFileStreamPropertyID propertyID, uint32_t* ioFlags);
    void handleAudioPackets(const void* inputData, uint32_t numberBytes, uint32_t numberPackets,
                            const kit::AudioStreamPacketDescription* packetDescriptions);
    void handleBufferCompleteForQueue(kit::AudioQueueRef queue, kit::AudioQueueBufferRef buffer);
    void handlePropertyChangeForQueue(kit::AudioQueueRef queue, kit::AudioQueuePropertyID propertyID);
    void handleInterruptionChangeToState(uint32_t interruptionState);
    void calculateSpectrogramForData(const int16_t* data, int64_t size);
    void FFTSetup();

    static std::string stringForErrorCode(AudioStreamerErrorCode code);
    static kit::AudioFileTypeID hintForFileExtension(const std::string& fileExtension);

    // Properties.
    std::optional<kit::Url> url() const;
    void setUrl(kit::Url url);
    AudioStreamerState state() const;
    AudioStreamerStopReason stopReason() const;
    AudioStreamerErrorCode errorCode() const;
    void setErrorCode(AudioStreamerErrorCode code);
    unsigned long bitRate() const;
    void setBitRate(unsigned long bitRate);
    kit::HttpResponse::Fields httpHeaders() const;
    int fileLength() const;
    int dataOffset() const;
    uint32_t packetBufferSize() const;
    float* spectr() const { return m_spectr; }
    void setSpectr(float* spectr) { m_spectr = spectr; }
    float maxFreq() const { return m_maxFreq; }

protected:
    AudioStreamer();   // init
    void didCreate();  // listens for audio session interruptions

private:
    // Buffer `next` and enough others are back (m_queueBuffersMutex held).
    bool refillReady(int next) const;

    struct InterruptionClient {
        kit::Weak<AudioStreamer> streamer;
    };
    // The read stream's delegate: it hands the events to ASReadStreamCallBack. The stream holds it while
    // it delivers on the reader thread, so it must not be the streamer (whose end joins that thread).
    struct ReadStreamClient final : kit::StreamDelegate {
        explicit ReadStreamClient(AudioStreamer* owner) : streamer(owner) {}
        void stream(kit::InputStream& stream, kit::StreamEvent event) override;
        AudioStreamer* streamer;
    };

    mutable std::recursive_mutex m_lock;
    std::optional<kit::Url> m_url;
    // Written under m_lock; state() and the is... tests read it without the lock.
    std::atomic<AudioStreamerState> m_state{AudioStreamerState::Initialized};
    AudioStreamerStopReason m_stopReason = AudioStreamerStopReason::NoStop;
    AudioStreamerErrorCode m_errorCode = AudioStreamerErrorCode::NoErr;
    kit::OSStatus m_err = 0;
    unsigned long m_bitRate = 0;
    std::optional<kit::HttpResponse::Fields> m_httpHeaders;

    std::shared_ptr<kit::HttpReadStream> m_stream;
    kit::AudioFileStreamID m_audioFileStream = nullptr;
    kit::AudioQueueRef m_audioQueue = nullptr;
    std::thread m_internalThread;
    kit::RunLoop* m_readerLoop = nullptr;

    int m_fileLength = 0;
    int m_dataOffset = 0;
    uint64_t m_audioDataByteCount = 0;
    int m_seekByteOffset = 0;
    bool m_discontinuous = false;
    kit::AudioStreamBasicDescription m_asbd;
    double m_sampleRate = 0;
    double m_packetDuration = 0;

    std::array<kit::AudioQueueBufferRef, NumAQBufs> m_audioQueueBuffer{};
    std::array<bool, NumAQBufs> m_inuse{};
    unsigned m_fillBufferIndex = 0;
    int m_buffersUsed = 0;
    unsigned long m_bytesFilled = 0;
    unsigned long m_packetsFilled = 0;
    std::array<kit::AudioStreamPacketDescription, AQMaxPacketDescs> m_packetDescs{};
    unsigned long m_packetBufferSize = 0;
    std::mutex m_queueBuffersMutex;
    std::condition_variable m_queueBufferReadyCondition;
    std::atomic<bool> m_stopWaiting{false};  // a stop or an error ends the wait for a buffer
    int m_refillIndex = -1;  // under m_queueBuffersMutex: the full ring's fill buffer the reader waits for

    uint64_t m_processedPacketsCount = 0;
    uint64_t m_processedPacketsSizeTotal = 0;
    double m_seekTime = 0;
    bool m_seekWasRequested = false;
    double m_requestedSeekTime = 0;
    double m_lastProgress = 0;
    bool m_pausedByInterruption = false;
    std::unique_ptr<InterruptionClient> m_interruptionClient;
    std::shared_ptr<ReadStreamClient> m_readStreamClient = std::make_shared<ReadStreamClient>(this);
    std::shared_ptr<kit::ui::AlertView> m_alert;

    // The analysis.
    std::unique_ptr<kit::RealFFT> m_fftSetup;
    int m_fftLog2n = 0;
    int m_fftN = 0;
    unsigned long m_fftNOver2 = 0;
    std::vector<float> m_outputBuffer;
    std::vector<float> m_analysisBuffer;
    std::vector<float> m_realp;
    std::vector<float> m_imagp;
    kit::DSPSplitComplex m_fftA;
    float m_maxFreq = 0;
    int m_spectrSize = 0;
    std::array<float, SpectrSize> m_ownSpectr{};
    float* m_spectr = nullptr;
};

}  // namespace tunavo
