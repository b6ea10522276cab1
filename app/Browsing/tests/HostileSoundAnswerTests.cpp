// Answers no honest content server gives, fetched by the sound downloader over a real socket: a length
// announced past the size limit, a body that passes it with no length or compressed (a gzip bomb), a first
// chunk that is no sound, a body that stalls or comes too slowly. Each limit is tried just inside (the sound
// lands in Library) and just outside: an answer too large or not a sound is refused, nothing of it stays on
// disk, nothing is reported as downloaded, and the sound is not fetched again; a body still coming when the
// time allowed is over fails as the network's failure, its partial file gone, and is fetched again.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/Browsing/SoundDownloader.h"
#include "app/Browsing/tests/BrowsingTestSupport.h"
#include "kit/net/UrlError.h"
#include "tests/support/HostileServer.h"

using namespace tunavo;
using namespace browsingtest;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t Limit = SoundDownloader::MaxSoundBytes;
constexpr size_t WavHeaderBytes = 44;

// A WAV file of `size` bytes (8-bit mono): its header, then silence.
std::string wavHeader(uint64_t size) {
    std::string header = soundBody(WavHeaderBytes, 0);
    const uint64_t riff = size - 8;
    const uint64_t data = size - WavHeaderBytes;
    for (int i = 0; i < 4; ++i) {
        header[size_t(4 + i)] = char((riff >> (8 * i)) & 0xff);
        header[size_t(40 + i)] = char((data >> (8 * i)) & 0xff);
    }
    return header;
}

// The gzip coding of `head` followed by `total - head.size()` bytes of `fill`.
std::string gzipped(const std::string& head, uint64_t total, char fill) {
    return kit::testing::gzipOfRepeated(std::string_view(&fill, 1), total, head);
}

struct HostileRecorder : SoundDownloaderProtocol {
    std::vector<std::string> events;
    void startSoundDownload(const std::shared_ptr<Sound>&) override { events.push_back("start"); }
    void soundDownloaded(const std::shared_ptr<Sound>&) override { events.push_back("done"); }
    void failedToDownloadSound(const std::shared_ptr<Sound>&) override { events.push_back("fail"); }
    bool settled() const {
        return std::count(events.begin(), events.end(), "done") +
                   std::count(events.begin(), events.end(), "fail") >
               0;
    }
};

// What a route answers: its announced length (none for a chunked answer), whether the bytes are gzip
// coded, and the bytes themselves, given piece by piece from an offset.
struct Answer {
    std::optional<uint64_t> announced;
    bool gzip = false;
    uint64_t size = 0;  // the bytes sent (coded, when gzip)
    std::function<std::string(uint64_t offset, size_t length)> bytes;
};

// A WAV of `size` bytes, sent plain.
Answer plainWav(uint64_t size, std::optional<uint64_t> announced) {
    const std::string header = wavHeader(size);
    return {announced, false, size, [header](uint64_t offset, size_t length) {
                std::string piece(length, '\0');
                for (size_t i = 0; i < length && offset + i < header.size(); ++i)
                    piece[i] = header[size_t(offset + i)];
                return piece;
            }};
}

Answer gzipAnswer(std::string coded) {
    auto shared = std::make_shared<std::string>(std::move(coded));
    return {shared->size(), true, shared->size(),
            [shared](uint64_t offset, size_t length) { return shared->substr(size_t(offset), length); }};
}

class HostileSoundAnswer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(fixture.server, nullptr);
        downloader = SoundDownloader::create();
        downloader->setDelegate(recorder);
    }
    void TearDown() override {
        downloader.reset();
        kit::RunLoop::main().runUntil([] { return false; }, 0.05);
    }

    // Serves `answer` at "/hostile/<n>" and returns its URL.
    std::string serve(const Answer& answer) {
        const std::string path = "/hostile/" + std::to_string(++m_routes);
        fixture.server->server().Get(path, [answer](const httplib::Request&, httplib::Response& response) {
            if (answer.gzip) response.set_header("Content-Encoding", "gzip");
            auto provide = [answer](size_t offset, httplib::DataSink& sink) {
                if (offset >= answer.size) {
                    sink.done();
                    return true;
                }
                const std::string piece =
                    answer.bytes(offset, size_t(std::min<uint64_t>(answer.size - offset, 64 * 1024)));
                return sink.write(piece.data(), piece.size());
            };
            if (answer.announced) {
                response.set_content_provider(size_t(*answer.announced), "audio/wav",
                                              [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                                  return provide(offset, sink);
                                              });
            } else {
                response.set_chunked_content_provider("audio/wav", provide);
            }
        });
        return fixture.url(path);
    }

    // Fetches the sound and waits for its outcome.
    void fetch(const std::shared_ptr<Sound>& sound) {
        recorder->events.clear();
        downloader->downloadSound(sound);
        ASSERT_TRUE(pumpUntil([&] { return recorder->settled(); }));
    }

    // Nothing of a refused answer stays, nothing is reported as downloaded, and it is not fetched again.
    void expectRefused(const std::shared_ptr<Sound>& sound, const std::string& path) {
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"start", "fail"}));
        ASSERT_TRUE(downloader->lastFailure());
        EXPECT_TRUE(SoundDownloader::isRefusal(*downloader->lastFailure()))
            << downloader->lastFailure()->toString();
        EXPECT_FALSE(fs::exists(*sound->soundLibraryPath()));
        EXPECT_FALSE(fs::exists(cachesFile(sound)));
        EXPECT_EQ(downloader->soundToDownload(), nullptr) << "given up";
        downloader->restartDownload();
        EXPECT_FALSE(downloader->isRequestExecuting());
        EXPECT_EQ(fixture.requestCount(path), 1u);
    }
    std::string cachesFile(const std::shared_ptr<Sound>& sound) const {
        return kit::Sandbox::cachesPath() + "/" + *sound->fileStem() + SoundDownloader::DownloadSuffix;
    }

    ServerFixture fixture;
    std::shared_ptr<SoundDownloader> downloader;
    std::shared_ptr<HostileRecorder> recorder = std::make_shared<HostileRecorder>();

private:
    int m_routes = 0;
};

TEST_F(HostileSoundAnswer, AnAnswerPastTheSizeLimitIsRefusedHoweverItComes) {
    struct Case {
        const char* name;
        Answer answer;
        bool refused;
        std::optional<int64_t> code = std::nullopt;  // URLErrorDomain code of a refusal
    };
    const std::vector<Case> cases = {
        {"the limit announced and sent", plainWav(Limit, Limit), false},
        {"a byte more announced", plainWav(Limit + 1, Limit + 1), true,
         kit::URLErrorDataLengthExceedsMaximum},
        {"5 GB announced", plainWav(5ull << 30, 5ull << 30), true, kit::URLErrorDataLengthExceedsMaximum},
        {"the limit sent without a length", plainWav(Limit, std::nullopt), false},
        {"a byte more without a length", plainWav(Limit + 1, std::nullopt), true,
         kit::URLErrorDataLengthExceedsMaximum},
        {"gzip expanding to the limit", gzipAnswer(gzipped(wavHeader(Limit), Limit, '\x80')), false},
        {"gzip expanding to a byte more", gzipAnswer(gzipped(wavHeader(Limit + 1), Limit + 1, '\x80')), true,
         kit::URLErrorDataLengthExceedsMaximum},
    };
    int32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = serve(c.answer);
        ++id;
        auto sound = makeSound(id, "Hostile " + std::to_string(id), url);
        fetch(sound);
        const std::string path = url.substr(fixture.url("").size());
        if (!c.refused) {
            EXPECT_EQ(recorder->events, (std::vector<std::string>{"start", "done"}));
            EXPECT_EQ(fs::file_size(*sound->soundLibraryPath()), Limit);
            EXPECT_FALSE(fs::exists(cachesFile(sound)));
            fs::remove(*sound->soundLibraryPath());
            continue;
        }
        expectRefused(sound, path);
        EXPECT_EQ(downloader->lastFailure()->domain, kit::URLErrorDomain);
        EXPECT_EQ(downloader->lastFailure()->code, *c.code);
    }
}

// The first bytes are judged before any is written: a page, or a gzip bomb of NUL bytes, is refused at
// its first chunk, however much would follow.
TEST_F(HostileSoundAnswer, AFirstChunkThatIsNoSoundIsRefusedBeforeTheRest) {
    struct Case {
        const char* name;
        Answer answer;
        bool refused;
    };
    const std::string page = "<!DOCTYPE html><html><body>Service unavailable</body></html>";
    const std::vector<Case> cases = {
        {"a page", gzipAnswer(gzipped(page, page.size(), ' ')), true},
        {"64 MB of NUL bytes, gzip coded", gzipAnswer(gzipped("", 64ull << 20, '\0')), true},
        {"a WAV header followed by silence", gzipAnswer(gzipped(wavHeader(1 << 20), 1 << 20, '\x80')), false},
    };
    int32_t id = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = serve(c.answer);
        ++id;
        auto sound = makeSound(id, "First bytes " + std::to_string(id), url);
        fetch(sound);
        if (!c.refused) {
            EXPECT_EQ(recorder->events, (std::vector<std::string>{"start", "done"}));
            continue;
        }
        expectRefused(sound, url.substr(fixture.url("").size()));
        EXPECT_NE(downloader->lastFailure()->domain, std::string(kit::URLErrorDomain))
            << "judged as no sound";
    }
}

// A body that stalls halfway, or comes too slowly to end in time, fails as timed out when the time allowed
// is over: a failure of the network, not a refusal. Its partial file is gone before the next request, the
// sound stays for a restart, and the restart brings it whole. One that ends just before is a sound at once.
TEST_F(HostileSoundAnswer, ABodyStillComingWhenTheTimeIsOverFailsAndIsFetchedAgain) {
    const std::string body = soundBody(400000, 21);
    struct Case {
        const char* name;
        double wait;  // seconds on the kit's clock while the server holds the second half
        bool timedOut;
    };
    int32_t id = 70;
    for (const Case& c : {Case{"ends just before the limit", SoundDownloader::MaxTransferSeconds - 1, false},
                          Case{"still coming at the limit", SoundDownloader::MaxTransferSeconds, true}}) {
        SCOPED_TRACE(c.name);
        // The route sends half the body, then holds the rest until its gate opens.
        Gate held;
        const std::string path = "/stalling/" + std::to_string(++id);
        fixture.server->server().Get(
            path, [body, held](const httplib::Request&, httplib::Response& response) {
                response.set_content_provider(
                    body.size(), "audio/wav", [body, held](size_t offset, size_t, httplib::DataSink& sink) {
                        const size_t half = body.size() / 2;
                        if (offset < half) return sink.write(body.data(), half);
                        if (!held.waitOpen(20)) return false;
                        return sink.write(body.data() + offset, body.size() - offset);
                    });
            });
        auto sound = makeSound(id, "Slow " + std::to_string(id), fixture.url(path));
        recorder->events.clear();
        downloader->downloadSound(sound);
        ASSERT_TRUE(
            pumpUntil([&] { return fs::exists(cachesFile(sound)) && fs::file_size(cachesFile(sound)) > 0; }));
        kit::RunLoop::main().runFor(c.wait);
        if (c.timedOut) {
            ASSERT_TRUE(pumpUntil([&] { return recorder->settled(); }));
            EXPECT_EQ(recorder->events, (std::vector<std::string>{"start", "fail"}));
            ASSERT_TRUE(downloader->lastFailure());
            EXPECT_EQ(downloader->lastFailure()->code, kit::URLErrorTimedOut);
            EXPECT_FALSE(SoundDownloader::isRefusal(*downloader->lastFailure()));
            EXPECT_FALSE(SoundDownloader::isWriteFailure(*downloader->lastFailure()));
            EXPECT_EQ(downloader->soundToDownload(), sound) << "kept for a restart";
            EXPECT_FALSE(fs::exists(cachesFile(sound))) << "the attempt's partial file is gone";
            EXPECT_FALSE(fs::exists(*sound->soundLibraryPath()));
            held.open();
            recorder->events.clear();
            downloader->restartDownload();
            ASSERT_TRUE(pumpUntil([&] { return recorder->settled(); }));
            EXPECT_EQ(recorder->events, (std::vector<std::string>{"start", "done"}));
            EXPECT_EQ(fixture.requestCount(path), 2u);
            EXPECT_EQ(readText(*sound->soundLibraryPath()), body);
            continue;
        }
        EXPECT_TRUE(downloader->isRequestExecuting());
        EXPECT_EQ(recorder->events, std::vector<std::string>{"start"});
        held.open();
        ASSERT_TRUE(pumpUntil([&] { return recorder->settled(); }));
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"start", "done"}));
        EXPECT_EQ(readText(*sound->soundLibraryPath()), body);
    }
}

}  // namespace
