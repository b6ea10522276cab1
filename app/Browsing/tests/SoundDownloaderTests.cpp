#include <gtest/gtest.h>

#include <thread>

#include "app/Browsing/SoundDownloader.h"
#include "app/Browsing/tests/BrowsingTestSupport.h"
#include "app/Catalogue/Feed/ListsParser.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/FileManager.h"

using namespace tunavo;
using namespace browsingtest;
namespace fs = std::filesystem;

namespace {

// A title of `count` CJK characters, three bytes each.
std::string cjk(size_t count, const char* character = "\xe9\x9f\xb3") {
    std::string title;
    for (size_t i = 0; i < count; ++i) title += character;
    return title;
}

// Whether this process holds the file open, under its name or deleted.
bool heldOpen(const std::string& path) {
    std::error_code error;
    const fs::path folder = fs::canonical(fs::path(path).parent_path(), error);
    if (error) return false;
    const std::string name = (folder / fs::path(path).filename()).string();
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        const std::string target = fs::read_symlink(entry.path(), linkError).string();
        if (!linkError && (target == name || target == name + " (deleted)")) return true;
    }
    return false;
}

// Records the callbacks as "start 1", "done 1", "fail 1", and lets a test act inside them.
class Recorder : public SoundDownloaderProtocol {
public:
    std::vector<std::string> events;
    std::function<void(const std::shared_ptr<Sound>&)> onDownloaded;
    std::function<void(const std::shared_ptr<Sound>&)> onFailed;

    void startSoundDownload(const std::shared_ptr<Sound>& sound) override { add("start", sound); }
    void soundDownloaded(const std::shared_ptr<Sound>& sound) override {
        add("done", sound);
        if (onDownloaded) onDownloaded(sound);
    }
    void failedToDownloadSound(const std::shared_ptr<Sound>& sound) override {
        add("fail", sound);
        if (onFailed) onFailed(sound);
    }
    size_t count(const std::string& kind) const {
        return size_t(
            std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.starts_with(kind); }));
    }

private:
    void add(const char* kind, const std::shared_ptr<Sound>& sound) {
        events.push_back(std::string(kind) + " " + std::to_string(sound->ID().value_or(0)));
    }
};

class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(fixture.server, nullptr);
        downloader = SoundDownloader::create();
        recorder = std::make_shared<Recorder>();
        downloader->setDelegate(recorder);
    }
    void TearDown() override {
        downloader.reset();
        SoundDownloader::setContentServerURL(std::nullopt);
        // Outcomes still queued for released downloaders.
        kit::RunLoop::main().runUntil([] { return false; }, 0.05);
    }
    std::string library(const std::string& name) const { return kit::Sandbox::libraryPath() + "/" + name; }
    std::string caches(const std::string& name) const { return kit::Sandbox::cachesPath() + "/" + name; }
    bool settled() const { return recorder->count("done") + recorder->count("fail") > 0; }

    // A route whose body stops after its first half until the gate opens. The route keeps a copy of the
    // gate: a server thread may leave its wait after the test's own gate is gone.
    void addStallingRoute(const std::string& path, const std::string& body, const Gate& gate) {
        fixture.server->server().Get(
            path, [gate, body](const httplib::Request&, httplib::Response& response) {
                response.set_content_provider(
                    body.size(), "audio/m4a", [gate, body](size_t offset, size_t, httplib::DataSink& sink) {
                        const size_t half = body.size() / 2;
                        if (offset < half) return sink.write(body.data(), half);
                        if (!gate.waitOpen(20)) return false;
                        return sink.write(body.data() + offset, body.size() - offset);
                    });
            });
    }

    ServerFixture fixture;
    std::shared_ptr<SoundDownloader> downloader;
    std::shared_ptr<Recorder> recorder;
};

// A file put in place as the application writes a sound's file: its bytes noted for the sound.
void plantWritten(const std::string& path, const std::string& text, int32_t id) {
    writeText(path, text);
    const auto bytes = SoundFileOwners::bytesOf(path, id);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(SoundFileOwners::noteBytes(fs::path(path).filename().string(), id, *bytes));
}

TEST_F(DownloaderTest, OneSoundEachWayItCanGo) {
    const std::string body = soundBody(300000, 1);
    const std::string served = fixture.addSound("bell.m4r", body);
    struct Case {
        const char* name;
        std::optional<std::string> title;
        std::optional<std::string> url;
        std::vector<std::string> events;  // at the end, once everything is delivered
        bool requested;                   // a request reached the sound route
        bool libraryIsBody;               // the Library file of the title holds the served bytes
        std::function<void(ServerFixture&)> prepare = {};
        bool reportedBeforeReturn = false;
    };
    const std::vector<Case> cases = {
        {"in Library",
         "Present",
         served,
         {"done 7"},
         false,
         false,
         [](ServerFixture&) { plantWritten(kit::Sandbox::libraryPath() + "/Present.m4r", "old", 7); },
         true},
        {"its name in Library, a file not written for it",
         "Stray",
         served,
         {"start 7", "done 7"},
         true,
         true,
         [](ServerFixture&) { writeText(kit::Sandbox::libraryPath() + "/Stray.m4r", "stray"); }},
        {"only in Documents",
         "Saved",
         served,
         {"done 7"},
         false,
         false,
         [](ServerFixture&) { plantWritten(kit::Sandbox::documentsPath() + "/Saved.m4r", "saved", 7); },
         true},
        {"served", "Fresh", served, {"start 7", "done 7"}, true, true},
        {"title of dots", "..", served, {"start 7", "done 7"}, true, true},
        {"expired signature",
         "Late",
         served,
         {"start 7", "fail 7"},
         true,
         false,
         [](ServerFixture& f) { f.server->setClockOffset(2 * Encryptor::ShortValidity); }},
        {"missing on the server",
         "Gone",
         fixture.url("/sounds/gone.m4r"),
         {"start 7", "fail 7"},
         true,
         false},
        {"no URL", "NoUrl", std::nullopt, {"fail 7"}, false, false, {}, true},
        {"not a URL", "Bad", "http://exa mple.com/x", {"fail 7"}, false, false, {}, true},
        {"file scheme", "Local", "file:///etc/hostname", {"fail 7"}, false, false, {}, true},
        // A title that cannot name a file as it stands is fetched under its repaired name.
        {"title leading out", "../../Documents/x", served, {"start 7", "done 7"}, true, true},
        {"title with a folder, file present",
         "sub/x",
         served,
         {"start 7", "done 7"},
         true,
         true,
         [](ServerFixture&) { writeText(kit::Sandbox::libraryPath() + "/sub/x.m4r", "planted"); }},
        {"title with a NUL byte", std::string("a\0b", 3), served, {"start 7", "done 7"}, true, true},
        {"title of 90 CJK characters", cjk(90), served, {"start 7", "done 7"}, true, true},
        {"title of 82 CJK characters", cjk(82, "\xe9\x88\xb4"), served, {"start 7", "done 7"}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.server->setClockOffset(0);
        if (c.prepare) c.prepare(fixture);
        recorder->events.clear();
        const size_t before = fixture.requestCount("/sounds/");
        auto listingBefore =
            kit::FileManager::subpathsOfDirectory(kit::Sandbox::home()).value_or(std::vector<std::string>{});
        std::erase(listingBefore, std::string("Library/") + SoundFileOwners::FileName);
        downloader->downloadSound(makeSound(7, c.title, c.url));
        EXPECT_EQ(settled(), c.reportedBeforeReturn);
        ASSERT_TRUE(pumpUntil([&] { return settled(); }));
        kit::RunLoop::main().runUntil([] { return false; }, 0.02);
        EXPECT_EQ(recorder->events, c.events);
        EXPECT_EQ(fixture.requestCount("/sounds/") - before, c.requested ? 1u : 0u);
        if (c.libraryIsBody) {
            auto sound = makeSound(7, c.title, c.url);
            EXPECT_EQ(readText(*sound->soundLibraryPath()), body);
            EXPECT_EQ(fs::path(*sound->soundLibraryPath()).parent_path(),
                      fs::path(kit::Sandbox::libraryPath()));
            EXPECT_FALSE(fs::exists(caches(*sound->fileStem() + ".download")));
        }
        if (c.reportedBeforeReturn) {
            // A file found is claimed: the record of file owners may be written, nothing else.
            auto listing = kit::FileManager::subpathsOfDirectory(kit::Sandbox::home())
                               .value_or(std::vector<std::string>{});
            std::erase(listing, std::string("Library/") + SoundFileOwners::FileName);
            EXPECT_EQ(listing, listingBefore) << "no file touched";
        }
    }
    EXPECT_FALSE(fs::exists(library("Saved.m4r"))) << "a saved sound is not copied into Library";
    EXPECT_FALSE(fs::exists(fs::path(fixture.home.path()) / "x.m4r"));
    EXPECT_EQ(readText(library("sub/x.m4r")), "planted");
    EXPECT_EQ(readText(library("Stray.m4r")), "stray") << "another's file is left as it was";
    EXPECT_EQ(readText(library("_._.._Documents_x ~7.m4r")), body);
    EXPECT_EQ(readText(library(cjk(81) + " ~7.m4r")), body) << "the 90-character title, cut to 81 and the ID";
    EXPECT_EQ(readText(library(cjk(82, "\xe9\x88\xb4") + ".m4r")), body) << "82 characters fit whole";
}

// A feed title holding a control character keeps it, and its sound is fetched under a name with "_" in its
// place and the sound's ID; so are titles that would name a hidden or a blank file.
TEST_F(DownloaderTest, TitlesWithControlCharactersOrNoVisibleNameAreFetchedUnderARepairedName) {
    const std::string body = soundBody(20000, 3);
    const std::string served = fixture.addSound("pulse.m4r", body);
    struct Case {
        std::string sent;   // the feed's escaped title
        std::string title;  // as the feed reader keeps it
        std::string stem;   // the file's, less the ID
    };
    std::vector<Case> cases;
    for (int byte = 0x01; byte < 0x20; ++byte) {
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", byte);
        cases.push_back({"Synth" + std::string(escape) + "Pulse",
                         "Synth" + std::string(1, char(byte)) + "Pulse", "Synth_Pulse"});
    }
    cases.push_back({"Synth%7FPulse", "Synth\x7FPulse", "Synth_Pulse"});
    cases.push_back({"%0D%0A", "\r\n", "__"});
    cases.push_back({".", ".", "_"});
    cases.push_back({"+++", "   ", "___"});
    int32_t id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        auto sound = ListsParser::createSoundWithAttributes(
            XMLAttributes{{"id", std::to_string(++id)}, {"t", c.sent}, {"u", served}});
        ASSERT_EQ(sound->title(), c.title);
        const std::string fileName = c.stem + " ~" + std::to_string(id) + ".m4r";
        EXPECT_EQ(sound->fileName(), fileName);
        recorder->events.clear();
        downloader->downloadSound(sound);
        ASSERT_TRUE(pumpUntil([&] { return settled(); }));
        const std::string number = std::to_string(id);
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"start " + number, "done " + number}));
        EXPECT_EQ(readText(library(fileName)), body);
        EXPECT_FALSE(fs::exists(caches(*sound->fileStem() + SoundDownloader::DownloadSuffix)));
        fs::remove(library(fileName));
    }
}

// A transfer the device cannot write (the file system takes 8 KB of it only) fails once with the write's
// own error, leaves no partial file, and gives the sound up: a restart sends nothing. With room again, the
// same sound is fetched.
TEST_F(DownloaderTest, ATransferTheDeviceCannotWriteFailsOnceAndLeavesNothing) {
    const std::string body = soundBody(300000, 1);
    auto sound = makeSound(7, "Synth Pulse", fixture.addSound("pulse.m4r", body));
    const size_t before = fixture.requestCount("/sounds/");
    {
        tunavo::testing::FileSizeLimit limit(8192);
        downloader->downloadSound(sound);
        ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    }
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start 7", "fail 7"}));
    ASSERT_TRUE(downloader->lastFailure());
    EXPECT_EQ(downloader->lastFailure()->code, EFBIG) << downloader->lastFailure()->toString();
    EXPECT_TRUE(SoundDownloader::isWriteFailure(*downloader->lastFailure()));
    EXPECT_FALSE(fs::exists(caches("Synth Pulse.download")));
    EXPECT_FALSE(fs::exists(library("Synth Pulse.m4r")));
    EXPECT_EQ(downloader->soundToDownload(), nullptr);
    downloader->restartDownload();
    EXPECT_FALSE(downloader->isRequestExecuting());
    EXPECT_EQ(fixture.requestCount("/sounds/") - before, 1u);

    recorder->events.clear();
    downloader->downloadSound(sound);
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start 7", "done 7"}));
    EXPECT_FALSE(downloader->lastFailure());
    EXPECT_EQ(readText(library("Synth Pulse.m4r")), body);
}

// A failure of the network or the server is no write failure: the sound stays for a restart, and the
// partial file goes all the same.
TEST_F(DownloaderTest, ANetworkFailureKeepsTheSoundForARestartAndLeavesNoPartialFile) {
    auto sound = makeSound(7, "Gone", fixture.url("/sounds/gone.m4r"));
    downloader->downloadSound(sound);
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start 7", "fail 7"}));
    ASSERT_TRUE(downloader->lastFailure());
    EXPECT_FALSE(SoundDownloader::isWriteFailure(*downloader->lastFailure()));
    EXPECT_EQ(downloader->soundToDownload(), sound);
    EXPECT_FALSE(fs::exists(caches("Gone.download")));
}

// A transfer stopped midway lets go of its partial file at once: by the time the cancel returns (the file
// is deleted then, and a deleted file still held keeps its space on a full disk), and when a time-out is
// told.
TEST_F(DownloaderTest, AStoppedTransferHoldsNoFileOpen) {
    struct Case {
        const char* name;
        bool timeOut;
    };
    int32_t id = 30;
    for (const Case& c : {Case{"cancelled", false}, Case{"timed out", true}}) {
        SCOPED_TRACE(c.name);
        Gate gate;
        const std::string path = "/held/" + std::to_string(++id);
        addStallingRoute(path, soundBody(400000, id), gate);
        auto sound = makeSound(id, "Held " + std::to_string(id), fixture.url(path));
        const std::string partial = caches(*sound->fileStem() + SoundDownloader::DownloadSuffix);
        recorder->events.clear();
        downloader->downloadSound(sound);
        ASSERT_TRUE(pumpUntil([&] { return fs::exists(partial) && fs::file_size(partial) > 0; }));
        EXPECT_TRUE(heldOpen(partial)) << "written while it comes";
        if (c.timeOut) {
            kit::RunLoop::main().runFor(SoundDownloader::MaxTransferSeconds);
            ASSERT_TRUE(pumpUntil([&] { return settled(); }));
        } else {
            downloader->stopDownload();
        }
        EXPECT_FALSE(heldOpen(partial));
        EXPECT_FALSE(fs::exists(partial));
        gate.open();
        ASSERT_TRUE(pumpUntil([&] { return settled(); }));
        const std::string number = std::to_string(id);
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"start " + number, "fail " + number}));
    }
}

// Two downloaders fetching one sound (the list screen and a theme screen) each write a file of their own:
// either one's cancel removes its file only, and the other's sound arrives whole.
TEST_F(DownloaderTest, TwoDownloadersOfOneSoundNeverBreakEachOther) {
    for (bool firstStops : {true, false}) {
        SCOPED_TRACE(firstStops ? "the first stops" : "the second stops");
        Gate gate;
        const int32_t id = firstStops ? 41 : 42;
        const std::string path = "/shared/" + std::to_string(id);
        const std::string body = soundBody(400000, id);
        addStallingRoute(path, body, gate);
        auto other = SoundDownloader::create();
        auto otherRecorder = std::make_shared<Recorder>();
        other->setDelegate(otherRecorder);
        recorder->events.clear();
        // Another object of the same sound, as each screen has its own list.
        const std::string title = "Shared " + std::to_string(id);
        auto sound = makeSound(id, title, fixture.url(path));
        downloader->downloadSound(sound);
        other->downloadSound(makeSound(id, title, fixture.url(path)));
        const std::string firstFile = caches(title + ".download");
        const std::string secondFile = caches(title + "~1.download");
        ASSERT_TRUE(pumpUntil([&] {
            return fs::exists(firstFile) && fs::file_size(firstFile) > 0 && fs::exists(secondFile) &&
                   fs::file_size(secondFile) > 0;
        }));
        auto& stopping = firstStops ? downloader : other;
        auto& going = firstStops ? other : downloader;
        auto& goingRecorder = firstStops ? otherRecorder : recorder;
        stopping->stopDownload();
        EXPECT_FALSE(fs::exists(firstStops ? firstFile : secondFile));
        EXPECT_TRUE(fs::exists(firstStops ? secondFile : firstFile)) << "the other's file stays";
        gate.open();
        ASSERT_TRUE(pumpUntil([&] { return goingRecorder->count("done") == 1; }));
        EXPECT_EQ(readText(library(title + ".m4r")), body);
        EXPECT_FALSE(going->isRequestExecuting());
        EXPECT_FALSE(fs::exists(firstFile));
        EXPECT_FALSE(fs::exists(secondFile));
        other.reset();
        kit::RunLoop::main().runUntil([] { return false; }, 0.05);
    }
}

// The sound fetched is the sound asked for: titles that repair to one text (and to a title as it stands),
// and two sounds of one title, land in files of their own, each found again without a request. A file named
// before the bidirectional format characters were replaced is the sound's and is not fetched again.
TEST_F(DownloaderTest, SoundsWhoseTitlesRepairAlikeAreFetchedIntoFilesOfTheirOwn) {
    struct Case {
        int32_t id;
        std::string title;
        std::string fileName;  // in Library
    };
    const std::vector<Case> cases = {
        {1, "a_b", "a_b.m4r"},
        {2, "a/b", "a_b ~2.m4r"},
        {3, "a/b", "a_b ~3.m4r"},
        {4, cjk(90), cjk(81) + " ~4.m4r"},
        {5, cjk(90) + "x", cjk(81) + " ~5.m4r"},
        {7, "Gong", "Gong.m4r"},
        {8, "Gong", "Gong ~8.m4r"},
    };
    std::vector<std::shared_ptr<Sound>> sounds;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        const std::string served =
            fixture.addSound("alike" + std::to_string(c.id) + ".m4r", soundBody(3000, c.id));
        sounds.push_back(makeSound(c.id, c.title, served));
        recorder->events.clear();
        downloader->downloadSound(sounds.back());
        ASSERT_TRUE(pumpUntil([&] { return settled(); }));
        EXPECT_EQ(recorder->count("done"), 1u);
        EXPECT_EQ(fixture.requestCount("/sounds/alike" + std::to_string(c.id)), 1u)
            << "not taken for another's";
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].fileName);
        EXPECT_EQ(readText(library(cases[i].fileName)), soundBody(3000, cases[i].id));
        recorder->events.clear();
        downloader->downloadSound(sounds[i]);
        EXPECT_EQ(recorder->events, std::vector<std::string>{"done " + std::to_string(cases[i].id)});
    }

    // A file an earlier version named for the title, which the launch gives to no sound: the sound's own
    // once its download brings the same bytes (one copy kept), another's otherwise (left as it is).
    const std::string rlo = "\xE2\x80\xAE";
    struct Earlier {
        int32_t id;
        bool served;  // the file has the bytes the server sends
    };
    for (const Earlier e : {Earlier{61, true}, Earlier{62, false}}) {
        SCOPED_TRACE(e.served);
        const std::string title = "Ring" + rlo + "Tone" + std::to_string(e.id);
        const std::string body = soundBody(3000, e.id);
        writeText(library(title + ".m4r"), e.served ? body : "kept");
        auto earlier =
            makeSound(e.id, title, fixture.addSound("earlier" + std::to_string(e.id) + ".m4r", body));
        ASSERT_TRUE(SoundFileOwners::load(Sound::fileClaimants({{e.id, earlier}})));
        recorder->events.clear();
        downloader->downloadSound(earlier);
        ASSERT_TRUE(pumpUntil([&] { return settled(); }));
        EXPECT_EQ(recorder->count("done"), 1u);
        EXPECT_EQ(fixture.requestCount("/sounds/earlier" + std::to_string(e.id)), 1u);
        const std::string repaired =
            library("Ring_Tone" + std::to_string(e.id) + " ~" + std::to_string(e.id) + ".m4r");
        EXPECT_EQ(*earlier->soundLibraryPath(), e.served ? library(title + ".m4r") : repaired);
        EXPECT_EQ(readText(*earlier->soundLibraryPath()), body);
        EXPECT_EQ(fs::exists(repaired), !e.served) << "no second file beside it";
        EXPECT_EQ(readText(library(title + ".m4r")), e.served ? body : "kept");
    }
}

TEST(DownloaderForeignKey, ASignatureTheServerCannotVerifyFails) {
    ServerFixture fixture(true);
    ASSERT_NE(fixture.server, nullptr);
    auto downloader = SoundDownloader::create();
    auto recorder = std::make_shared<Recorder>();
    downloader->setDelegate(recorder);
    downloader->downloadSound(makeSound(3, "Bell", fixture.addSound("bell.m4r", "bytes")));
    ASSERT_TRUE(pumpUntil([&] { return recorder->count("fail") == 1; }));
    EXPECT_FALSE(fs::exists(kit::Sandbox::libraryPath() + "/Bell.m4r"));
}

// A 200 answer that is not a sound is discarded and refused: nothing lands in Library, so the sound is not
// taken as downloaded; it is given up (a restart sends nothing), and only a new request fetches it again.
TEST_F(DownloaderTest, AnAnswerThatIsNotASoundIsDiscardedAndFails) {
    // "/cut/<name>": the first bytes of a sound, then the connection closes; no length is sent.
    const std::string cut = soundBody(4000, 13).substr(0, 24);
    fixture.server->server().Get(R"(/cut/.*)", [cut](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider("audio/m4a", [cut](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) sink.write(cut.data(), cut.size());
            sink.done();
            return true;
        });
    });
    struct Case {
        const char* name;
        std::string url;
    };
    const std::vector<Case> cases = {
        {"an HTML page",
         fixture.addSound("page.m4r", "<!DOCTYPE html><html><body><h1>Not Found</h1></body></html>\n")},
        {"an empty body", fixture.addSound("empty.m4r", "")},
        {"a body cut short without a length", fixture.url("/cut/bell.m4r")},
    };
    int32_t id = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->events.clear();
        const std::string title = "Not a sound " + std::to_string(++id);
        const std::string path = c.url.substr(fixture.url("").size());
        auto sound = makeSound(id, title, c.url);
        downloader->downloadSound(sound);
        ASSERT_TRUE(pumpUntil([&] { return settled(); }));
        const std::string n = std::to_string(id);
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"start " + n, "fail " + n}));
        EXPECT_FALSE(fs::exists(library(title + ".m4r")));
        EXPECT_FALSE(fs::exists(caches(title + ".download")));
        EXPECT_FALSE(downloader->checkIfSoundAlreadyDownloaded(sound));
        ASSERT_TRUE(downloader->lastFailure());
        EXPECT_TRUE(SoundDownloader::isRefusal(*downloader->lastFailure()));
        EXPECT_EQ(downloader->soundToDownload(), nullptr) << "given up";
        downloader->restartDownload();
        EXPECT_EQ(fixture.requestCount(path), 1u) << "not fetched again by a restart";

        downloader->downloadSound(sound);
        ASSERT_TRUE(pumpUntil([&] { return recorder->count("fail") == 2; }));
        EXPECT_EQ(fixture.requestCount(path), 2u) << "fetched again when asked for";
    }
}

// A sound without a title has no file name and never will: it fails before the call returns, without a
// request, and nothing sends it again (no restart, no return to the foreground), unlike a sound without a
// URL.
TEST_F(DownloaderTest, ASoundWithoutATitleFailsOnceAndIsNeverSentAgain) {
    const std::string served = fixture.addSound("bell.m4r", soundBody(1000, 14));
    recorder->onFailed = [&](const std::shared_ptr<Sound>&) {
        if (!downloader->tooManyRestarts()) downloader->restartDownload();
    };
    downloader->downloadSound(makeSound(8, std::nullopt, served));
    EXPECT_EQ(recorder->events, std::vector<std::string>{"fail 8"});
    EXPECT_FALSE(downloader->soundToDownload());
    kit::NotificationCenter::defaultCenter().post(kit::UIApplicationWillEnterForegroundNotification);
    kit::RunLoop::main().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(recorder->events, std::vector<std::string>{"fail 8"});
    EXPECT_EQ(fixture.requestCount("/sounds/"), 0u);

    // A sound without a URL stays current and is restarted: a network may bring it later.
    recorder->events.clear();
    downloader->downloadSound(makeSound(9, "No URL", std::nullopt));
    EXPECT_EQ(recorder->count("fail"), 6u);
}

TEST_F(DownloaderTest, TheSameObjectTwiceSendsOneRequest) {
    auto sound = makeSound(1, "Bell", fixture.addSound("bell.m4r", soundBody(1000, 2)));
    downloader->downloadSound(sound);
    EXPECT_TRUE(downloader->isDownloadSound(sound));
    downloader->downloadSound(sound);
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start 1", "done 1"}));
    EXPECT_EQ(fixture.requestCount("/sounds/"), 1u);
    EXPECT_FALSE(downloader->soundToDownload());
}

TEST_F(DownloaderTest, AnotherObjectWithTheSameIDReplacesTheRequest) {
    Gate gate;
    addStallingRoute("/slow/bell.m4r", soundBody(200000, 3), gate);
    auto first = makeSound(1, "Bell", fixture.url("/slow/bell.m4r"));
    auto second = makeSound(1, "Bell", fixture.addSound("bell.m4r", soundBody(5000, 4)));
    downloader->downloadSound(first);
    downloader->downloadSound(second);
    EXPECT_TRUE(downloader->isDownloadSound(first));
    EXPECT_TRUE(downloader->isDownloadSound(second));
    ASSERT_TRUE(pumpUntil([&] { return recorder->count("done") == 1 && recorder->count("fail") == 1; }));
    gate.open();
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start 1", "start 1", "fail 1", "done 1"}));
    EXPECT_EQ(readText(library("Bell.m4r")), soundBody(5000, 4));
}

TEST_F(DownloaderTest, CancelIsReportedAsAFailureAndKeepsTheSoundForARestart) {
    Gate gate;
    const std::string body = soundBody(400000, 5);
    addStallingRoute("/slow/bell.m4r", body, gate);
    auto sound = makeSound(2, "Bell", fixture.url("/slow/bell.m4r"));
    writeText(library("Other.m4r"), "keep");
    downloader->downloadSound(sound);
    ASSERT_TRUE(pumpUntil(
        [&] { return fs::exists(caches("Bell.download")) && fs::file_size(caches("Bell.download")) > 0; }));
    downloader->stopDownload();
    EXPECT_TRUE(recorder->events == std::vector<std::string>{"start 2"}) << "told on the main queue";
    EXPECT_FALSE(fs::exists(caches("Bell.download"))) << "the partial file goes with the cancel";
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start 2", "fail 2"}));
    EXPECT_FALSE(fs::exists(library("Bell.m4r"))) << "nothing partial under the final name";
    EXPECT_EQ(downloader->soundToDownload(), sound);
    gate.open();

    // Restarting sends it again and counts.
    downloader->restartDownload();
    EXPECT_EQ(downloader->repeateCount(), 1u);
    EXPECT_EQ(recorder->count("start"), 2u);
    ASSERT_TRUE(pumpUntil([&] { return recorder->count("done") == 1; }));
    EXPECT_EQ(readText(library("Bell.m4r")), body);
    // Idle: a restart does nothing.
    downloader->restartDownload();
    EXPECT_EQ(recorder->count("start"), 2u);
}

TEST_F(DownloaderTest, RestartingAfterEveryFailureStopsAfterSixRequests) {
    auto sound = makeSound(9, "Gone", fixture.url("/sounds/gone.m4r"));
    recorder->onFailed = [&](const std::shared_ptr<Sound>&) {
        if (!downloader->tooManyRestarts()) downloader->restartDownload();
    };
    downloader->downloadSound(sound);
    ASSERT_TRUE(pumpUntil([&] { return recorder->count("fail") == 6; }));
    kit::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(recorder->count("fail"), 6u);
    EXPECT_EQ(fixture.requestCount("/sounds/"), 6u);
    EXPECT_EQ(downloader->repeateCount(), 5u);
    EXPECT_TRUE(downloader->tooManyRestarts());
    // A new request of the same stalled object starts counting again.
    recorder->onFailed = nullptr;
    downloader->downloadSound(sound);
    EXPECT_EQ(downloader->repeateCount(), 0u);
}

TEST_F(DownloaderTest, AFetchStartedInsideSoundDownloadedRunsWithoutACurrentSound) {
    auto first = makeSound(1, "One", fixture.addSound("one.m4r", soundBody(1000, 11)));
    auto next = makeSound(2, "Two", fixture.addSound("two.m4r", soundBody(1000, 12)));
    recorder->onDownloaded = [&](const std::shared_ptr<Sound>& sound) {
        if (sound == first) downloader->downloadSound(next);
    };
    downloader->downloadSound(first);
    ASSERT_TRUE(pumpUntil([&] { return recorder->count("start") == 2; }));
    EXPECT_FALSE(downloader->isDownloadSound(next));
    downloader->restartDownload();
    EXPECT_EQ(recorder->count("start"), 2u);
    ASSERT_TRUE(pumpUntil([&] { return recorder->count("done") == 2; }));
    EXPECT_EQ(readText(library("Two.m4r")), soundBody(1000, 12));
}

TEST_F(DownloaderTest, BackgroundStopsAndForegroundRestartsUntilUnsigned) {
    Gate gate;
    addStallingRoute("/slow/bell.m4r", soundBody(300000, 6), gate);
    auto sound = makeSound(4, "Bell", fixture.url("/slow/bell.m4r"));
    auto& center = kit::NotificationCenter::defaultCenter();
    downloader->downloadSound(sound);
    center.post(kit::UIApplicationDidEnterBackgroundNotification);
    ASSERT_TRUE(pumpUntil([&] { return recorder->count("fail") == 1; }));
    center.post(kit::UIApplicationWillEnterForegroundNotification);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start 4", "fail 4", "start 4"}));

    downloader->unsignForApplicationNotifications();
    center.post(kit::UIApplicationDidEnterBackgroundNotification);
    center.post(kit::UIApplicationWillEnterForegroundNotification);
    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return recorder->count("done") == 1; }));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start 4", "fail 4", "start 4", "done 4"}));
}

// The transfer has ended on the network thread but its outcome has not reached the main thread yet.
TEST_F(DownloaderTest, ARequestRunsUntilItsOutcomeIsDeliveredHere) {
    const std::string body = soundBody(100000, 7);
    auto sound = makeSound(5, "Bell", fixture.addSound("bell.m4r", body));
    downloader->downloadSound(sound);
    auto operation = downloader->requestOperation();
    for (int i = 0; i < 1000 && !operation->isFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(operation->isFinished());

    // A tap and a restart in that window start nothing.
    EXPECT_TRUE(downloader->isDownloadSound(sound));
    downloader->downloadSound(sound);
    downloader->restartDownload();
    EXPECT_EQ(recorder->count("start"), 1u);

    // Another object of the sound in that window: the first outcome is superseded and moves nothing,
    // although the second request is still writing the same temporary file.
    Gate gate;
    const std::string slowBody = soundBody(300000, 8);
    addStallingRoute("/slow/bell.m4r", slowBody, gate);
    auto again = makeSound(5, "Bell", fixture.url("/slow/bell.m4r"));
    downloader->downloadSound(again);
    ASSERT_TRUE(pumpUntil([&] { return recorder->count("fail") == 1; }));
    EXPECT_FALSE(fs::exists(library("Bell.m4r")));
    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return recorder->count("done") == 1; }));
    EXPECT_EQ(readText(library("Bell.m4r")), slowBody);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start 5", "start 5", "fail 5", "done 5"}));
}

TEST_F(DownloaderTest, AFailedMoveLeavesTheEarlierFileWhole) {
    auto sound = makeSound(6, "Bell", fixture.addSound("bell.m4r", soundBody(50000, 9)));
    downloader->downloadSound(sound);
    // Another sound of that title lands in Library meanwhile.
    writeText(library("Bell.m4r"), "the good file");
    auto operation = downloader->requestOperation();
    for (int i = 0; i < 1000 && !operation->isFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(operation->isFinished());
    fs::remove(caches("Bell.download"));
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start 6", "fail 6"}));
    EXPECT_EQ(readText(library("Bell.m4r")), "the good file");
}

TEST(ReplaceFileAtomically, AcrossFileSystemsNothingPartialGetsTheFinalName) {
    // /dev/shm is a memory file system on Linux: a rename from there into the home's disk crosses devices.
    if (!fs::exists("/dev/shm")) GTEST_SKIP() << "no second file system";
    TemporaryFolder target("replace-target");
    const std::string from = "/dev/shm/tunavo-replace-" + std::to_string(::getpid());
    const std::string to = target.path() + "/Bell.m4r";
    writeText(from, soundBody(70000, 10));
    writeText(to, "old");
    ASSERT_TRUE(replaceFileAtomically(from, to));
    EXPECT_EQ(readText(to), soundBody(70000, 10));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_FALSE(fs::exists(to + ".partial"));

    // A source that is gone leaves the old file alone.
    auto failed = replaceFileAtomically(from, to);
    EXPECT_FALSE(failed);
    EXPECT_EQ(readText(to), soundBody(70000, 10));
}

TEST_F(DownloaderTest, TheCounterIsSentOnceWithTheIDAndNeverHoldsTheMainThread) {
    Gate gate;
    std::atomic<int> answered{0};
    std::atomic<int> held{0};
    fixture.server->server().Get("/counter", [&](const httplib::Request&, httplib::Response& response) {
        ++held;
        gate.waitOpen(10);
        response.set_content("ok", "text/plain");
        ++answered;
    });
    SoundDownloader::setContentServerURL(kit::Url::parse(fixture.server->address()));
    SoundDownloader::markSoundAsRated(makeSound(0, "x", std::nullopt));
    auto noID = Sound::create();
    SoundDownloader::markSoundAsRated(noID);
    SoundDownloader::markSoundAsRated(makeSound(42, "Bell", std::nullopt));
    // The main loop keeps turning while the server holds the answer: it is the main loop that opens it.
    ASSERT_TRUE(pumpUntil([&] { return held == 2; }));
    EXPECT_EQ(answered, 0);
    kit::MainQueue::after(0.0, [&] { gate.open(); });
    ASSERT_TRUE(pumpUntil([&] { return answered == 2; }));
    kit::RunLoop::main().runUntil([] { return false; }, 0.1);
    const auto requests = fixture.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/counter?sound_id=42"), 1);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/counter?sound_id=0"), 1);
    EXPECT_EQ(fixture.requestCount("/counter"), 2u) << "nothing for a sound without ID";
}

}  // namespace
