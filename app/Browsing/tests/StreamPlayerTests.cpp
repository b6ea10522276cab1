// The HTTP stream player against a cpp-httplib server on loopback serving files made here with FFmpeg's
// libraries, and its spectrum analysis against a direct DFT.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "app/Browsing/AudioStreamer.h"
#include "app/Browsing/StreamConnection.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/OutputStream.h"
#include "kit/media/AudioFileEncoder.h"
#include "kit/media/AudioSessionCalls.h"
#include "kit/ui/AlertView.h"
#include "tests/support/TestFiles.h"

using namespace tunavo;

namespace {

constexpr int SampleRate = 44100;

// The tones and keys these tests write, in one folder for the process, removed when it ends.
std::string tempPath(const std::string& name) {
    static const kit::testing::TemporaryFolder folder{"stream-player"};
    return folder.file(name);
}

// A sine tone of `seconds` written by FFmpeg's encoder into the named muxer.
std::string makeTone(const std::string& name, const std::string& muxer, const std::string& codec,
                     double seconds, double hz) {
    const std::string path = tempPath(name);
    kit::AudioEncoderSettings settings;
    settings.muxer = muxer;
    settings.codec = codec;
    if (codec == "aac") settings.bitRate = kit::kAACBitRate;
    auto encoder = kit::AudioFileEncoder::create(path, settings);
    EXPECT_TRUE(encoder.has_value());
    const uint32_t frames = uint32_t(seconds * SampleRate);
    std::vector<int16_t> left(frames), right(frames);
    for (uint32_t i = 0; i < frames; ++i)
        left[i] = right[i] = int16_t(8000 * std::sin(2 * std::numbers::pi * hz * i / SampleRate));
    const int16_t* planes[2] = {left.data(), right.data()};
    EXPECT_TRUE((*encoder)->write(planes, frames).has_value());
    EXPECT_TRUE((*encoder)->finish().has_value());
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Serves files by path, honouring "Range" and recording each request's "Range" ("" for none).
class FileServer {
public:
    FileServer() {
        m_server.Get(R"(/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
            std::string body;
            {
                std::lock_guard lock(m_mutex);
                m_ranges.push_back(request.get_header_value("Range"));
                auto it = m_files.find(request.matches[1]);
                if (it == m_files.end()) {
                    response.status = 404;
                    return;
                }
                body = it->second;
                if (m_stallAt > 0) {
                    // Every request sends the file's bytes up to the stall, then waits until released.
                    response.set_content_provider(
                        body.size(), "application/octet-stream",
                        [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                            if (offset >= m_stallAt) {
                                for (int i = 0; i < 2000 && !m_released.load(); ++i)
                                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                if (!m_released.load()) return false;
                            }
                            const size_t end = offset < m_stallAt ? m_stallAt : body.size();
                            sink.write(body.data() + offset, std::min(end - offset, size_t(4096)));
                            return true;
                        });
                    return;
                }
                if (m_dropAfter > 0) {
                    // A connection that dies mid-body: the length promises more than is sent.
                    response.set_content_provider(
                        body.size(), "application/octet-stream",
                        [body, drop = m_dropAfter](size_t offset, size_t, httplib::DataSink& sink) {
                            if (offset >= drop) return false;
                            sink.write(body.data() + offset, std::min(drop - offset, size_t(4096)));
                            return true;
                        });
                    return;
                }
            }
            response.set_content(body, "application/octet-stream");
        });
        // A connection left open by the client holds the server's stop for this long (5 s by default).
        m_server.set_keep_alive_timeout(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FileServer() {
        m_released.store(true);
        m_server.stop();
        m_thread.join();
    }
    void add(const std::string& name, std::string body) {
        std::lock_guard lock(m_mutex);
        m_files[name] = std::move(body);
    }
    void stallAt(size_t bytes) {
        std::lock_guard lock(m_mutex);
        m_stallAt = bytes;
    }
    void release() { m_released.store(true); }
    void dropAfter(size_t bytes) {
        std::lock_guard lock(m_mutex);
        m_dropAfter = bytes;
    }
    std::vector<std::string> ranges() {
        std::lock_guard lock(m_mutex);
        return m_ranges;
    }
    kit::Url url(const std::string& name) const {
        return *kit::Url::parse("http://127.0.0.1:" + std::to_string(m_port) + "/" + name);
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_files;
    std::vector<std::string> m_ranges;
    size_t m_dropAfter = 0;
    size_t m_stallAt = 0;
    std::atomic<bool> m_released{false};
};

// Records every state the main thread is told of.
struct StateLog {
    explicit StateLog(AudioStreamer& observed)
        : streamer(observed),
          subscription(kit::NotificationCenter::defaultCenter().addObserver(
              ASStatusChangedNotification, &observed,
              [this](const kit::Notification&) { states.push_back(int(streamer.state())); })) {}
    // Takes in the notices of every change seen so far. A change posts its notice under the streamer's
    // lock, after the new state is visible: once a call that takes the lock returns, it is posted.
    void takeNotices() {
        (void)streamer.stopReason();
        kit::RunLoop::main().runFor(0.1);
    }
    AudioStreamer& streamer;
    std::vector<int> states;
    kit::Subscription subscription;
};

// Plays on the manual clock until the predicate holds, or until `limit` seconds have passed both in play
// time and in real time. Play time alone runs far faster than real time (a frame takes well under a
// millisecond), so on its own it would leave the network, a TLS handshake and the reader thread, which run in
// real time, a small fraction of a second on a loaded machine.
bool playUntil(const std::function<bool()>& predicate, double limit = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
    for (double t = 0; t < limit || std::chrono::steady_clock::now() < deadline; t += 1.0 / 60) {
        if (predicate()) return true;
        kit::RunLoop::main().runFor(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return predicate();
}

class StreamPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_aac = readFile(makeTone("tone.aac", "adts", "aac", 5.0, 990));
        s_shortAac = readFile(makeTone("short.aac", "adts", "aac", 0.3, 990));
        s_wav = readFile(makeTone("tone.wav", "wav", "pcm_s16le", 1.0, 990));
    }
    void SetUp() override {
        server.add("tone.aac", s_aac);
        server.add("short.aac", s_shortAac);
        server.add("tone.wav", s_wav);
    }
    kit::ManualClockScope clock;
    FileServer server;
    static inline std::string s_aac, s_shortAac, s_wav;
};

// The notices are queued to the main thread, so each reads the state when it arrives: one notice per
// change, read in the order of the changes.
// Play time runs on the manual clock, several times faster than real time, and the reader in real time: on a
// loaded machine the queue can play out what it holds while the reader thread waits for the processor, and
// the player then rightly pauses for data. Such a pause adds its changes (Buffering, then Playing again or,
// at the end, Stopping), whose notices may read the states after them: Buffering is taken out, and the
// notices are then at least as many as the changes.
void expectStatesInOrder(std::vector<int> seen, const std::vector<int>& changes) {
    const std::string all = ::testing::PrintToString(seen);
    ASSERT_GE(seen.size(), changes.size()) << all;
    std::erase(seen, int(AudioStreamerState::Buffering));
    size_t at = 0;
    for (int state : seen) {
        while (at < changes.size() && changes[at] != state) ++at;
        ASSERT_LT(at, changes.size()) << "state " << state << " out of order in " << all;
    }
    EXPECT_EQ(seen.back(), changes.back());
}

TEST_F(StreamPlayerTest, PlaysToTheEndThroughEveryState) {
    auto streamer = AudioStreamer::create();
    StateLog log(*streamer);
    streamer->setUrl(server.url("tone.aac"));
    EXPECT_EQ(streamer->duration(), 0.0);
    streamer->start();
    ASSERT_TRUE(playUntil([&] { return streamer->isPlaying(); }));
    EXPECT_EQ(streamer->bitRate(), 4294967295UL);
    double last = 0;
    ASSERT_TRUE(playUntil([&] {
        last = std::max(last, streamer->progress());
        return streamer->isIdle();
    }));
    log.takeNotices();
    expectStatesInOrder(log.states, {1, 2, 4, 5, 7, 8, 0});
    EXPECT_EQ(streamer->stopReason(), AudioStreamerStopReason::StoppingEOF);
    EXPECT_EQ(streamer->errorCode(), AudioStreamerErrorCode::NoErr);
    EXPECT_NEAR(last, 5.0, 0.2);
    EXPECT_EQ(streamer->progress(), last);  // after the end: the last position
    EXPECT_EQ(server.ranges(), std::vector<std::string>{""});
}

TEST_F(StreamPlayerTest, AShortFileFlushesItsEndIntoTheQueue) {
    auto streamer = AudioStreamer::create();
    StateLog log(*streamer);
    streamer->setUrl(server.url("short.aac"));
    streamer->start();
    ASSERT_TRUE(playUntil([&] { return streamer->isIdle() && log.states.size() > 2; }));
    log.takeNotices();
    expectStatesInOrder(log.states, {1, 2, 3, 4, 5, 7, 8, 0});
}

TEST_F(StreamPlayerTest, LinearPcmPlaysWithBuffersOfAtLeastTheCopySize) {
    auto streamer = AudioStreamer::create();
    streamer->setUrl(server.url("tone.wav"));
    streamer->start();
    ASSERT_TRUE(playUntil([&] { return streamer->isPlaying(); })) << int(streamer->errorCode());
    EXPECT_GE(streamer->packetBufferSize(), 2048u);
    ASSERT_TRUE(playUntil([&] { return streamer->isIdle(); }));
    EXPECT_EQ(streamer->errorCode(), AudioStreamerErrorCode::NoErr);
}

TEST_F(StreamPlayerTest, PauseResumeAndStop) {
    auto streamer = AudioStreamer::create();
    streamer->setUrl(server.url("tone.aac"));
    streamer->stop();  // state 0: nothing, at once
    EXPECT_TRUE(streamer->isIdle());
    streamer->start();
    ASSERT_TRUE(playUntil([&] { return streamer->isPlaying(); }));
    streamer->start();  // while playing: nothing
    EXPECT_TRUE(streamer->isPlaying());
    streamer->pause();
    EXPECT_TRUE(streamer->isPaused());
    streamer->start();  // resumes
    EXPECT_TRUE(streamer->isPlaying());
    streamer->stop();
    EXPECT_TRUE(streamer->isIdle());
    EXPECT_EQ(streamer->stopReason(), AudioStreamerStopReason::StoppingUserAction);
}

TEST_F(StreamPlayerTest, ADroppedConnectionIsErrorSevenOnce) {
    server.dropAfter(300);
    auto streamer = AudioStreamer::create();
    streamer->setUrl(server.url("tone.aac"));
    streamer->start();
    kit::ui::AlertView* const earlier = kit::ui::AlertView::topAlert();
    const auto failed = [&] {
        return streamer->isIdle() && streamer->errorCode() != AudioStreamerErrorCode::NoErr;
    };
    ASSERT_TRUE(playUntil(failed)) << "state " << int(streamer->state()) << ", error "
                                   << int(streamer->errorCode());
    EXPECT_EQ(streamer->errorCode(), AudioStreamerErrorCode::AudioDataNotFound);
    kit::RunLoop::main().runFor(0.1);  // the alert is queued to the main thread
    kit::ui::AlertView* const alert = kit::ui::AlertView::topAlert();
    ASSERT_TRUE(alert);
    ASSERT_NE(alert, earlier);
    EXPECT_EQ(alert->title(), "File Error");
    EXPECT_EQ(alert->message(), "Unable to configure network read stream.");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Ok");
    EXPECT_EQ(alert->numberOfButtons(), 1);
    // A second failure changes nothing: the first error stays and no alert covers the first.
    streamer->failWithErrorCode(AudioStreamerErrorCode::AudioQueueStartFailed);
    kit::RunLoop::main().runFor(0.1);
    EXPECT_EQ(streamer->errorCode(), AudioStreamerErrorCode::AudioDataNotFound);
    EXPECT_EQ(kit::ui::AlertView::topAlert(), alert);
    streamer->start();  // runs once, finds the error, back to idle without playing
    ASSERT_TRUE(playUntil([&] { return streamer->isIdle(); }));
    EXPECT_FALSE(streamer->isPlaying());
}

TEST_F(StreamPlayerTest, ReleasedWhilePlayingJoinsItsReader) {
    auto streamer = AudioStreamer::create();
    streamer->setUrl(server.url("tone.aac"));
    streamer->start();
    ASSERT_TRUE(playUntil([&] { return streamer->isPlaying(); }));
    streamer.reset();
    kit::RunLoop::main().runFor(0.5);  // queued notices find no streamer
}

TEST_F(StreamPlayerTest, SeeksFarOutsideTheFileStayWithinIt) {
    auto streamer = AudioStreamer::create();
    streamer->setUrl(server.url("tone.aac"));
    streamer->start();
    ASSERT_TRUE(playUntil([&] { return streamer->isPlaying(); }));
    const int length = streamer->fileLength();
    const int dataOffset = streamer->dataOffset();
    ASSERT_GT(length, 0);
    // Past the end: about one packet before the end of the file.
    streamer->seekToTime(500);
    ASSERT_TRUE(playUntil([&] { return server.ranges().size() == 2; }));
    int from = -1, to = -1;
    ASSERT_EQ(std::sscanf(server.ranges().back().c_str(), "bytes=%d-%d", &from, &to), 2)
        << server.ranges().back();
    EXPECT_EQ(from, length - 2 * int(streamer->packetBufferSize()));
    EXPECT_EQ(to, length);
    EXPECT_EQ(streamer->fileLength(), length);  // a later request keeps the length
    // Before the start: the time is taken as 0, so the file is asked for from its audio data's start. The
    // seek past the end plays the last packets out first (the streamer can be idle again at any moment
    // meanwhile); once idle, it is started again.
    ASSERT_TRUE(playUntil([&] {
        if (streamer->isIdle()) streamer->start();
        return streamer->isPlaying();
    }));
    const size_t before = server.ranges().size();
    streamer->seekToTime(-5);
    ASSERT_TRUE(playUntil([&] { return server.ranges().size() == before + 1; }));
    const std::string range = server.ranges().back();
    if (dataOffset == 0) {
        EXPECT_EQ(range, "");
    } else {
        ASSERT_EQ(std::sscanf(range.c_str(), "bytes=%d-%d", &from, &to), 2) << range;
        EXPECT_EQ(from, dataOffset);
    }
    streamer->stop();
}

// A WAV file of `total` bytes (44 of header, then 16-bit stereo frames of a tone).
std::string wavOfSize(size_t total) {
    std::string bytes(total, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [&](size_t at, uint16_t v) {
        bytes[at] = char(v & 0xFF);
        bytes[at + 1] = char(v >> 8);
    };
    std::memcpy(&bytes[0], "RIFF", 4);
    put32(4, uint32_t(total - 8));
    std::memcpy(&bytes[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, 44100);
    put32(28, 44100 * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(&bytes[36], "data", 4);
    put32(40, uint32_t(total - 44));
    for (size_t i = 44; i + 1 < total; i += 2) put16(i, uint16_t(int16_t(3000 * std::sin(double(i) / 40))));
    return bytes;
}

// Seeks taken by the reader thread while the first request still waits for its bytes.
class StalledSeekTest : public StreamPlayerTest {
protected:
    std::shared_ptr<AudioStreamer> startStalled(const std::string& name, size_t stallAt,
                                                unsigned long bitRate,
                                                const std::function<bool(AudioStreamer&)>& ready) {
        server.stallAt(stallAt);
        auto streamer = AudioStreamer::create();
        streamer->setUrl(server.url(name));
        if (bitRate) streamer->setBitRate(bitRate);
        streamer->start();
        EXPECT_TRUE(kit::RunLoop::main().runUntil([&] { return ready(*streamer); }, 10));
        return streamer;
    }
    // The reader's passes (0.25 s of the clock each) until `expected` requests have come, or for about
    // three seconds; then the requests made so far. The clock moves in steps: a reader still busy with
    // its bytes when one step came waits for the next.
    std::vector<std::string> requestsAfterPasses(size_t expected) {
        for (int step = 0; step < 10 && server.ranges().size() < expected; ++step) {
            kit::RunLoop::main().runFor(0.3);
            kit::RunLoop::main().runUntil([&] { return server.ranges().size() >= expected; }, 0.3);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return server.ranges();
    }
};

TEST_F(StalledSeekTest, ASeekToOffsetOneThousandAsksForTheRestOfTheFile) {
    server.add("five.wav", wavOfSize(5000));
    // With a bit rate given (linear PCM counts no packets), the seek lands on packet 239: byte 44 + 956.
    auto streamer = startStalled("five.wav", 2000, 44100 * 32, [](AudioStreamer& s) {
        return s.fileLength() == 5000 && s.packetBufferSize() > 0;
    });
    const auto headers = streamer->httpHeaders();
    EXPECT_FALSE(headers.empty());
    streamer->seekToTime(100.0 / 44100);  // replaced by the next request in the same pass
    streamer->seekToTime(239.5 / 44100);
    const auto ranges = requestsAfterPasses(2);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "");
    EXPECT_EQ(ranges[1], "bytes=1000-5000");
    EXPECT_EQ(streamer->fileLength(), 5000);
    EXPECT_EQ(streamer->httpHeaders(), headers);
    server.release();
    streamer->stop();
}

TEST_F(StalledSeekTest, ASeekBeforeAnyPacketIsIgnored) {
    server.add("five.wav", wavOfSize(5000));
    auto streamer =
        startStalled("five.wav", 20, 0, [&](AudioStreamer&) { return server.ranges().size() == 1; });
    EXPECT_EQ(streamer->bitRate(), 0u);
    streamer->seekToTime(0.01);
    EXPECT_EQ(requestsAfterPasses(2).size(), 1u);
    server.release();
    streamer->stop();
}

TEST_F(StalledSeekTest, WhileTheBitRateIsUnknownASeekLandsTwoBuffersBeforeTheEnd) {
    auto streamer =
        startStalled("tone.aac", 6000, 0, [](AudioStreamer& s) { return s.packetBufferSize() > 0; });
    EXPECT_EQ(streamer->bitRate(), 4294967295UL);
    streamer->seekToTime(1.0);
    const auto ranges = requestsAfterPasses(2);
    ASSERT_EQ(ranges.size(), 2u);
    const int length = int(s_aac.size());
    EXPECT_EQ(ranges[1], "bytes=" + std::to_string(length - 2 * int(streamer->packetBufferSize())) + "-" +
                             std::to_string(length));
    server.release();
    streamer->stop();
}

TEST_F(StalledSeekTest, TheEndAfterBufferingStillPlaysOut) {
    // The server holds the last 3,000 bytes until the queue has run dry and paused for data; the end of the
    // file then arrives with fewer buffers than a restart needs.
    auto streamer =
        startStalled("tone.aac", s_aac.size() - 3000, 0, [](AudioStreamer& s) { return s.isPlaying(); });
    ASSERT_TRUE(playUntil([&] { return streamer->state() == AudioStreamerState::Buffering; }, 20));
    server.release();
    double last = 0;
    ASSERT_TRUE(playUntil(
        [&] {
            last = std::max(last, streamer->progress());
            return streamer->isIdle();
        },
        20))
        << int(streamer->state());
    EXPECT_EQ(streamer->stopReason(), AudioStreamerStopReason::StoppingEOF);
    EXPECT_EQ(streamer->errorCode(), AudioStreamerErrorCode::NoErr);
    EXPECT_NEAR(last, 5.0, 0.2);
}

TEST_F(StreamPlayerTest, InterruptionsResumeOnlyWhatTheyPaused) {
    auto streamer = AudioStreamer::create();
    streamer->setUrl(server.url("tone.aac"));
    streamer->start();
    ASSERT_TRUE(playUntil([&] { return streamer->isPlaying(); }));
    kit::AudioSessionPostInterruption(kit::kAudioSessionBeginInterruption);
    kit::RunLoop::main().runFor(0.05);
    EXPECT_TRUE(streamer->isPaused());
    kit::AudioSessionPostInterruption(kit::kAudioSessionEndInterruption);
    kit::RunLoop::main().runFor(0.05);
    EXPECT_TRUE(streamer->isPlaying());
    streamer->pause();  // by the user: an interruption's end does not resume it
    kit::AudioSessionPostInterruption(kit::kAudioSessionBeginInterruption);
    kit::AudioSessionPostInterruption(kit::kAudioSessionEndInterruption);
    kit::RunLoop::main().runFor(0.05);
    EXPECT_TRUE(streamer->isPaused());
    streamer->stop();
    EXPECT_TRUE(streamer->isIdle());
}

TEST_F(StreamPlayerTest, ReleasedWhileTheQueueRefusesToStopOrBeforeAnInterruption) {
    auto refusing = AudioStreamer::create();
    {
        // The queue it makes refuses to stop.
        kit::ScopedAudioQueueStopFailure refusingQueues(kit::kAudioQueueErr_InvalidRunState);
        refusing->setUrl(server.url("tone.aac"));
        refusing->start();
        ASSERT_TRUE(playUntil([&] { return refusing->isPlaying(); }));
    }
    refusing->stop();  // error 17: returns without waiting
    EXPECT_EQ(refusing->errorCode(), AudioStreamerErrorCode::AudioQueueStopFailed);
    refusing.reset();  // joins the reader thread

    auto streamer = AudioStreamer::create();
    streamer->setUrl(server.url("tone.aac"));
    streamer->start();
    ASSERT_TRUE(playUntil([&] { return streamer->isPlaying(); }));
    streamer.reset();
    kit::AudioSessionPostInterruption(kit::kAudioSessionBeginInterruption);
    kit::RunLoop::main().runFor(0.1);  // reaches no streamer, and the alert and notices none either
}

TEST_F(StreamPlayerTest, DurationIsUnknownThenCloseToFFmpegs) {
    AVFormatContext* format = nullptr;
    const std::string path = tempPath("tone.aac");
    ASSERT_EQ(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    const double ffmpegDuration = double(format->duration) / AV_TIME_BASE;
    avformat_close_input(&format);
    auto streamer = AudioStreamer::create();
    streamer->setUrl(server.url("tone.aac"));
    EXPECT_EQ(streamer->duration(), 0.0);
    streamer->start();
    ASSERT_TRUE(playUntil([&] { return streamer->isPlaying() && streamer->progress() > 2.0; }));
    EXPECT_NEAR(streamer->duration(), ffmpegDuration, 0.02 * ffmpegDuration);
    streamer->stop();
}

// A self-signed certificate for 127.0.0.1, made here.
void writeSelfSignedCertificate(const std::string& certPath, const std::string& keyPath) {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    ASSERT_TRUE(key);
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(cert, name);
    ASSERT_GT(X509_sign(cert, key, EVP_sha256()), 0);
    FILE* certFile = std::fopen(certPath.c_str(), "wb");
    FILE* keyFile = std::fopen(keyPath.c_str(), "wb");
    ASSERT_TRUE(certFile && keyFile);
    EXPECT_EQ(PEM_write_X509(certFile, cert), 1);
    EXPECT_EQ(PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr), 1);
    std::fclose(certFile);
    std::fclose(keyFile);
    X509_free(cert);
    EVP_PKEY_free(key);
}

TEST_F(StreamPlayerTest, CertificatesAreCheckedForEveryUrl) {
    const std::string certPath = tempPath("cert.pem"), keyPath = tempPath("key.pem");
    writeSelfSignedCertificate(certPath, keyPath);
    httplib::SSLServer tls(certPath.c_str(), keyPath.c_str());
    tls.Get("/tone.aac", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(s_aac, "audio/aac");
    });
    const int port = tls.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { tls.listen_after_bind(); });
    while (!tls.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto refused = AudioStreamer::create();
    refused->setUrl(*kit::Url::parse("https://127.0.0.1:" + std::to_string(port) + "/tone.aac"));
    refused->start();
    ASSERT_TRUE(playUntil(
        [&] { return refused->errorCode() != AudioStreamerErrorCode::NoErr && refused->isIdle(); }, 10));
    EXPECT_EQ(refused->errorCode(), AudioStreamerErrorCode::AudioDataNotFound);
    tls.stop();
    serving.join();
    // "https" in a plain URL's path changes nothing.
    server.add("https/tone.wav", s_wav);
    auto plain = AudioStreamer::create();
    plain->setUrl(server.url("https/tone.wav"));
    plain->start();
    ASSERT_TRUE(playUntil([&] { return plain->isPlaying(); }));
    plain->stop();
}

// ---- The download as an input stream ----

struct StreamReader : kit::StreamDelegate {
    std::string bytes;
    bool ended = false;
    bool failed = false;
    void stream(kit::InputStream& stream, kit::StreamEvent event) override {
        if (event == kit::StreamEvent::HasBytesAvailable) {
            uint8_t chunk[1000];
            const int64_t got = stream.read(chunk, sizeof chunk);
            if (got > 0) bytes.append(reinterpret_cast<const char*>(chunk), size_t(got));
        } else if (event == kit::StreamEvent::EndEncountered) {
            ended = true;
        } else if (event == kit::StreamEvent::ErrorOccurred) {
            failed = true;
        }
    }
};

TEST_F(StreamPlayerTest, StreamConnectionIsReadToItsEndOrItsFailure) {
    struct Case {
        size_t dropAfter;
        bool ended;
        bool failed;
    };
    for (const Case& c : {Case{0, true, false}, Case{3000, false, true}}) {
        server.dropAfter(c.dropAfter);
        auto connection = StreamConnection::create(server.url("tone.aac"));
        auto reader = std::make_shared<StreamReader>();
        connection->iStream()->setDelegate(kit::Weak<kit::StreamDelegate>(reader));
        connection->open();
        ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return reader->ended || reader->failed; }, 10))
            << c.dropAfter;
        EXPECT_EQ(reader->ended, c.ended);
        EXPECT_EQ(reader->failed, c.failed);
        if (c.ended) {
            EXPECT_EQ(reader->bytes, s_aac);
        }
    }
}

TEST(StreamPlayerTexts, ErrorTextsAndHints) {
    EXPECT_EQ(AudioStreamer::stringForErrorCode(AudioStreamerErrorCode::AudioQueuePauseFailed),
              AudioStreamer::stringForErrorCode(AudioStreamerErrorCode::AudioQueueDisposeFailed));
    EXPECT_EQ(AudioStreamer::stringForErrorCode(AudioStreamerErrorCode(22)), "Audio playback failed");
    EXPECT_EQ(AudioStreamer::stringForErrorCode(AudioStreamerErrorCode::AudioDataNotFound),
              "No audio data found.");
    const std::pair<const char*, kit::AudioFileTypeID> hints[] = {
        {"aac", kit::kAudioFileAAC_ADTSType}, {"", kit::kAudioFileAAC_ADTSType},
        {"ogg", kit::kAudioFileAAC_ADTSType}, {"mp3", kit::kAudioFileMP3Type},
        {"wav", kit::kAudioFileWAVEType},     {"caf", kit::kAudioFileCAFType},
        {"MP3", kit::kAudioFileAAC_ADTSType},
    };
    for (const auto& [extension, hint] : hints)
        EXPECT_EQ(AudioStreamer::hintForFileExtension(extension), hint) << extension;
}

// ---- The spectrum analysis ----

std::vector<int16_t> toneOnBin(int bin, size_t n, double amplitude = 10000) {
    std::vector<int16_t> samples(n);
    for (size_t i = 0; i < n; ++i)
        samples[i] = int16_t(amplitude * std::cos(2 * std::numbers::pi * bin * double(i) / 1024));
    return samples;
}

TEST(SpectrumAnalysis, PackedTransformMatchesADirectDFT) {
    auto fft = kit::RealFFT::create(10);
    ASSERT_TRUE(fft);
    ASSERT_TRUE(fft->prepare(4));
    std::vector<float> x(16);
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(0.7 * double(i)) + 0.3 * double(i % 3));
    std::vector<float> re(8), im(8);
    kit::DSPSplitComplex split{re.data(), im.data()};
    kit::vDSP_ctoz(x.data(), split, 8);
    ASSERT_TRUE(fft->forward(split, 4));
    for (int k = 0; k <= 8; ++k) {
        double dre = 0, dim = 0;
        for (int t = 0; t < 16; ++t) {
            dre += x[size_t(t)] * std::cos(2 * std::numbers::pi * k * t / 16);
            dim -= x[size_t(t)] * std::sin(2 * std::numbers::pi * k * t / 16);
        }
        if (k == 0)
            EXPECT_NEAR(re[0], 2 * dre, 1e-3);
        else if (k == 8)
            EXPECT_NEAR(im[0], 2 * dre, 1e-3);
        else {
            EXPECT_NEAR(re[size_t(k)], 2 * dre, 1e-3) << k;
            EXPECT_NEAR(im[size_t(k)], 2 * dim, 1e-3) << k;
        }
    }
}

TEST(SpectrumAnalysis, BlocksAndTheirBands) {
    auto streamer = AudioStreamer::create();
    float* bands = streamer->spectr();
    // A tone on bin 23: band 0 holds bin 25's magnitude (near 0); bin 23 is the strongest.
    auto tone = toneOnBin(23, 1024);
    streamer->calculateSpectrogramForData(tone.data(), 1024);
    EXPECT_LT(bands[0], 0.01f);
    EXPECT_GT(streamer->maxFreq(), 0.0f);
    for (int b = 0; b < 20; ++b) EXPECT_LE(bands[b], 1.0f);
    // The last bin of band 3 (bin 102) lights band 3 fully.
    auto high = toneOnBin(102, 1024);
    streamer->calculateSpectrogramForData(high.data(), 1024);
    EXPECT_NEAR(bands[3], 1.0f, 1e-4);
    // 2,048 samples read as 1,024.
    auto longBlock = toneOnBin(102, 2048);
    streamer->calculateSpectrogramForData(longBlock.data(), 2048);
    EXPECT_NEAR(bands[3], 1.0f, 1e-4);
    // Silence, an empty block, a negative count and one sample: 20 zeros.
    std::vector<int16_t> silence(1024, 0);
    for (int64_t n : {int64_t(1024), int64_t(0), int64_t(-4), int64_t(1)}) {
        streamer->calculateSpectrogramForData(silence.data(), n);
        for (int b = 0; b < 20; ++b) EXPECT_EQ(bands[b], 0.0f) << n;
    }
    // An odd block reads only pairs it unpacked, and every band is a number.
    auto odd = toneOnBin(40, 1023);
    streamer->calculateSpectrogramForData(odd.data(), 1023);
    for (int b = 0; b < 20; ++b) EXPECT_TRUE(std::isfinite(bands[b]));
}

// The bands follow the per-bin rule exactly: bin k of an n-sample block goes to band k * 44100 / (n * 1100)
// (none past the 20), each band keeps its highest bin's magnitude, a band that gets no bin keeps what it
// held, and every band is divided by the largest magnitude of the block.
TEST(SpectrumAnalysis, BandsFollowThePerBinRuleAtEveryBlockLength) {
    auto streamer = AudioStreamer::create();
    auto fft = kit::RealFFT::create(10);
    ASSERT_TRUE(fft && fft->prepare(10));
    for (int64_t n : {1024, 1023, 1000, 512, 100, 41, 40, 7, 3, 2}) {
        std::vector<int16_t> block(static_cast<size_t>(n));
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = int16_t(9000 * std::sin(0.05 * double(i * i % 997)) + 300 * double(i % 5));
        std::vector<float> bands(20, 0.75f), expected(20, 0.75f);
        streamer->setSpectr(bands.data());
        streamer->calculateSpectrogramForData(block.data(), n);
        streamer->setSpectr(nullptr);
        // The reference: the block packed and transformed at 1,024 points, then bin by bin.
        const size_t pairs = size_t(n / 2);
        std::vector<float> points(1024, 0.0f), re(512), im(512);
        for (size_t i = 0; i < 2 * pairs; ++i) points[i] = float(block[i]);
        kit::DSPSplitComplex split{re.data(), im.data()};
        kit::vDSP_ctoz(points.data(), split, 512);
        ASSERT_TRUE(fft->forward(split, 10));
        float maxFreq = 0;
        for (size_t k = 0; k < pairs; ++k) {
            const int64_t band = int64_t(k) * 44100 / (n * 1100);
            const float magnitude = std::sqrt(re[k] * re[k] + im[k] * im[k]) / 2800000.0f;
            if (band < 20) expected[size_t(band)] = magnitude;
            if (magnitude > maxFreq) maxFreq = magnitude;
        }
        for (float& band : expected) band /= maxFreq;
        EXPECT_EQ(streamer->maxFreq(), maxFreq) << n;
        EXPECT_EQ(bands, expected) << n;
    }
}

TEST(SpectrumAnalysis, TheTopBinIsNeverWrittenPastTheBands) {
    auto streamer = AudioStreamer::create();
    std::vector<float> bands(21, -1.0f);
    streamer->setSpectr(bands.data());
    auto top = toneOnBin(511, 1024);
    streamer->calculateSpectrogramForData(top.data(), 1024);
    EXPECT_EQ(bands[20], -1.0f);
    streamer->setSpectr(nullptr);
}

}  // namespace
