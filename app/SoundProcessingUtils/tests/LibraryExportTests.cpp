/*
 * Checks how library songs are exported into the caches folder, how single files are imported, and
 * how media data is cut out of a movie. The export tests drive a SoundsFileConverter and read what
 * a recording delegate noted; since notices arrive through the main run loop, they run that loop
 * before looking at the events. The import and extraction tests call TSLibraryImport directly and
 * compare the name or reason of the exceptions it raises. Movies for the extraction are built byte
 * by byte, so that declared sizes can disagree with the data that follows.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "app/SoundProcessingUtils/SoundsFileConverter.h"
#include "app/SoundProcessingUtils/TSLibraryImport.h"
#include "app/SoundProcessingUtils/tests/SourcesFixture.h"
#include "kit/base/Exception.h"
#include "kit/media/library/AssetExportSession.h"
#include "kit/media/library/URLAsset.h"
#include "tests/support/ScopedRuntime.h"

using namespace tunavo;
using namespace tunavo::sourcestest;

namespace {

using Events = std::vector<std::string>;

// Gives each test a converter that is already connected to a recording delegate. Tests that loop
// over cases replace the delegate to start with an empty record, and converterReleased gives the
// converter up, so nothing may use it afterwards.
class LibraryExportTest : public SourcesTest {
protected:
    void SetUp() override {
        converter = SoundsFileConverter::create();
        converter->setDelegate(delegate);
    }

    // Exports the item and waits for the analysis (or a failure) to reach the delegate.
    void exportAndWait(const std::string& title) {
        auto song = item(title);
        ASSERT_TRUE(song);
        converter->exportMediaItem(*song);
        // Events carry details after their name, such as the file, so only the beginning is given
        // here. Accepting a failure as well ends the wait at once when an export goes wrong, and
        // the checks after it then show what happened. A failed assertion in this helper ends the
        // helper, not the test that called it.
        ASSERT_TRUE(waitFor([&] { return delegate->has("peaksArrayCreated") || delegate->has("failed"); }));
    }
    // True once nothing but the test holds the converter: no timer or task is left with it.
    bool converterReleased() {
        // The weak pointer watches the converter without keeping it alive. After the test drops
        // its own reference, whatever still holds one, such as a repeating timer, keeps the
        // pointer from expiring and makes the result false.
        std::weak_ptr<SoundsFileConverter> weak = converter;
        converter.reset();
        kit::RunLoop::main().runFor(1.0);
        // The exporter's thread lets go of the converter only once its completion has returned, which may
        // be after the last callback reached the main thread.
        return kit::RunLoop::main().runUntil([&] { return weak.expired(); }, 10.0);
    }

    // Created together with the fixture, so it already exists when SetUp hands it to the
    // converter.
    std::shared_ptr<RecordingConverterDelegate> delegate = std::make_shared<RecordingConverterDelegate>();
    std::shared_ptr<SoundsFileConverter> converter;
};

// One song to export: its file in the music folder, the title it is found by, the sound to make,
// and the name expected for the copy in caches.
struct FormatCase {
    const char* file;
    const char* title;
    SoundSpec spec;
    const char* copy;
};

}  // namespace

TEST_F(LibraryExportTest, SongsAreCopiedUnchangedIntoCachesUnderTheirTitle) {
    const FormatCase cases[] = {
        {"a.m4a", "Summer", m4a(44100 * 2), "Summer.m4a"},
        {"b.wav", "Rain", wav(44100), "Rain.wav"},
        {"c.aif", "Snow", aif(44100), "Snow.aif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        makeSound(music(c.file), c.spec, {c.title, "Artist"});
        { std::ofstream(caches(c.copy)) << "an earlier copy"; }
        // A new delegate for each case, as the events of the case before would satisfy the wait at
        // once.
        delegate = std::make_shared<RecordingConverterDelegate>();
        converter->setDelegate(delegate);
        exportAndWait(c.title);
        // Lets notices that are still queued arrive, so that the check of the last event also
        // proves nothing follows it.
        kit::RunLoop::main().runFor(0.01);

        const Events events = delegate->events();
        // The least a finished export reports is the final progress, the exported URL, the
        // conversion progress and the peaks. Stopping here also keeps back() off an empty list.
        ASSERT_GE(events.size(), 4u);
        EXPECT_EQ(events.back(), std::string("peaksArrayCreated ") + c.copy);
        EXPECT_EQ(std::count(events.begin(), events.end(), "exportProgress 1.00"), 1);
        EXPECT_NE(std::find(events.begin(), events.end(), std::string("soundExportedToURL ") + c.copy),
                  events.end());
        // Compares the audio packets instead of the file bytes, so a container written anew does
        // not count as a difference. It also proves that the earlier copy was replaced.
        EXPECT_EQ(audioPackets(caches(c.copy)), audioPackets(music(c.file)));
        ASSERT_TRUE(converter->peaksArray());
        EXPECT_FALSE(converter->peaksArray()->empty());
    }
}

TEST_F(LibraryExportTest, Mp3SongTravelsThroughAMovieAndKeepsItsFrames) {
    makeSound(music("tune.mp3"), mp3(44100 * 3), {"Tune", std::nullopt});
    exportAndWait("Tune");
    EXPECT_TRUE(delegate->has("peaksArrayCreated Tune.mp3"));
    // The movie is a stage on the way and must be gone once the copy exists.
    EXPECT_FALSE(std::filesystem::exists(caches("Tune.mov")));

    // The copy is the movie's media data: the source's mp3 frames, decoding to the same samples. The
    // source may carry a header frame that trims the encoder's delay; the raw copy does not.
    const auto source = decodeAll(music("tune.mp3"));
    const auto copy = decodeAll(caches("Tune.mp3"));
    // The search below reads the first 2000 samples of the source, so it needs at least that many,
    // and an empty decoding must not pass as equal.
    ASSERT_GT(source.size(), 10000u);
    ASSERT_GE(copy.size(), source.size());
    // Looks for the place in the copy where the source begins, probing with 2000 samples and
    // leaving the full comparison for the end. Steps of 2 keep the channels of interleaved stereo
    // paired. With 10 source and 14 copy samples, offsets 0, 2 and 4 would be tried; at 6 the
    // source no longer fits and the loop ends without a match.
    size_t offset = 0;
    while (offset + source.size() <= copy.size() &&
           !std::equal(source.begin(), source.begin() + 2000, copy.begin() + long(offset)))
        offset += 2;
    ASSERT_LE(offset + source.size(), copy.size()) << "the source's samples are not in the copy";
    EXPECT_TRUE(std::equal(source.begin(), source.end(), copy.begin() + long(offset)));
}

TEST_F(LibraryExportTest, ProgressTicksWhileExportingAndTheTimerEndsWithTheExport) {
    // The mp3 road drops its exporter, so its status reads 0 afterwards: the timer must stop regardless.
    makeSound(music("tune.mp3"), mp3(44100 * 3), {"Tune", std::nullopt});
    // The hook holds the export's thread at its first progress step until the test lets it go. What it
    // touches is shared with it, and the export is let go on every way out of the test (a failed assertion
    // included), so the thread never waits for ever or reaches into a finished test's frame.
    struct Gate {
        // Set by the hook and polled by the test, which learns from it that the export's thread is
        // being held.
        std::promise<void> reached;
        std::promise<void> release;
        // Initialised from release, so it has to be declared after it.
        std::shared_future<void> released = release.get_future().share();
        // The hook may run at many progress steps, but a promise can be set just once; the first
        // call takes this flag and later ones return at once.
        std::atomic<bool> first{true};
        std::atomic<bool> open{false};
        // May be called twice, by the test and again by the guard at its end. The exchange lets
        // the first call through, as setting the promise a second time would throw.
        void letGo() {
            if (!open.exchange(true)) release.set_value();
        }
    };
    auto gate = std::make_shared<Gate>();
    tunavo::testing::ScopedReplacement<kit::ExportProgressDidChange> hold(
        kit::AssetExportSession::staticClass(), [gate](kit::AssetExportSession&) {
            if (!gate->first.exchange(false)) return;
            gate->reached.set_value();
            gate->released.wait();
        });
    // The deleter opens the gate and frees nothing, because the shared pointer owns it. Being
    // declared after the replacement, this guard is destroyed first, so a waiting thread is let go
    // before the hook is taken away.
    const std::unique_ptr<Gate, void (*)(Gate*)> letGoOnExit(gate.get(), [](Gate* g) { g->letGo(); });
    // Taken before the export starts, and once only, since a promise gives out a single future.
    auto reachedFuture = gate->reached.get_future();
    converter->exportMediaItem(*item("Tune"));
    // Polls with a zero timeout instead of blocking, so the main run loop keeps running while the
    // export gets under way.
    ASSERT_TRUE(waitFor(
        [&] { return reachedFuture.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // The export stands still during this time, so what arrives comes from the timer. The count is
    // exact and depends on the interval: a tick every 0.1 s falls at 0.1, 0.2 and 0.3.
    kit::RunLoop::main().runFor(0.35);
    const Events ticks = delegate->events();
    ASSERT_EQ(ticks.size(), 3u);
    // Searching backwards from position 0 tests for a prefix. The leading "0." shows that no tick
    // claims completion while the export is held.
    for (const auto& tick : ticks) EXPECT_EQ(tick.rfind("exportProgress 0.", 0), 0u) << tick;

    gate->letGo();
    ASSERT_TRUE(waitFor([&] { return delegate->has("peaksArrayCreated"); }));
    kit::RunLoop::main().runFor(0.01);
    Events events = delegate->events();
    // Drops the three ticks checked above. What remains must match exactly, so a further tick
    // after the release would fail the comparison.
    events.erase(events.begin(), events.begin() + 3);
    EXPECT_EQ(events, (Events{"exportProgress 1.00", "soundExportedToURL Tune.mp3", "conversionProgress",
                              "peaksArrayCreated Tune.mp3"}));
    EXPECT_TRUE(converterReleased());
}

TEST_F(LibraryExportTest, RefusedLibraryURLsFailAtOnceWithoutATimer) {
    // The capital extension is what gets this song refused; the lower-case mp3 of the tests above
    // is exported.
    makeSound(music("loud.MP3"), mp3(44100), {"Loud", std::nullopt});
    auto song = item("Loud");
    ASSERT_TRUE(song);
    converter->exportMediaItem(*song);
    kit::RunLoop::main().runFor(0.01);
    // The whole list is compared, so a progress notice before or after the failure would be
    // noticed.
    EXPECT_EQ(delegate->events(), (Events{"failedToExportSoundWithError Invalid iPod Library URL: " +
                                          song->assetURL()->absoluteString()}));
    EXPECT_TRUE(converterReleased());

    // The first converter was given up by the check above, so the missing URL needs a new one.
    auto other = SoundsFileConverter::create();
    other->setDelegate(delegate);
    other->exportFileUrl(std::nullopt, "x");
    kit::RunLoop::main().runFor(0.01);
    EXPECT_TRUE(delegate->has("failedToExportSoundWithError nil assetURL"));
}

TEST_F(LibraryExportTest, UnsafeTitlesStayInsideCaches) {
    makeSound(music("song.m4a"), m4a(44100), {"placeholder", std::nullopt});
    // This is the file the first title points at. Its text is read again at the end to show that
    // no export wrote over it.
    const std::string outside = kit::Sandbox::join(kit::Sandbox::documentsPath(), "x.m4a");
    { std::ofstream(outside) << "keep me"; }
    struct TitleCase {
        std::optional<std::string> title;
        const char* copy;
    };
    // A slash or a NUL becomes "_", and so does a leading dot: "../../Documents/x" turns into
    // "_._.._Documents_x". An absent or empty title, "." and ".." name no usable file and become
    // "Untitled". The string with the NUL is given its length of 8, as it would otherwise end
    // after "nul".
    const TitleCase cases[] = {
        {"../../Documents/x", "_._.._Documents_x.m4a"},
        {"AC/DC", "AC_DC.m4a"},
        {std::nullopt, "Untitled.m4a"},
        {"", "Untitled.m4a"},
        {".", "Untitled.m4a"},
        {"..", "Untitled.m4a"},
        {std::string("nul\0byte", 8), "nul_byte.m4a"},
        {"Summer", "Summer.m4a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copy);
        delegate = std::make_shared<RecordingConverterDelegate>();
        converter->setDelegate(delegate);
        // The same song serves each case; the title passed here decides the name of the copy, not
        // the one stored in the file.
        converter->exportFileUrl(item("placeholder")->assetURL(), c.title);
        ASSERT_TRUE(waitFor([&] { return delegate->has("peaksArrayCreated") || delegate->has("failed"); }));
        EXPECT_TRUE(delegate->has(std::string("peaksArrayCreated ") + c.copy));
        EXPECT_TRUE(std::filesystem::exists(caches(c.copy)));
    }
    EXPECT_EQ(readBytes(outside), "keep me");
    // Walks the whole home folder, so a copy that landed in an unforeseen place is found too.
    // Files are expected under caches, the music folder and the preferences, besides the one
    // written above.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        if (!entry.is_regular_file()) continue;
        const std::string path = entry.path().string();
        const bool expected = path.rfind(kit::Sandbox::cachesPath(), 0) == 0 ||
                              path.rfind(musicFolder(), 0) == 0 || path == outside ||
                              path.rfind(kit::Sandbox::preferencesPath(), 0) == 0;
        EXPECT_TRUE(expected) << path;
    }
}

TEST_F(LibraryExportTest, ImportChecksItsArgumentsInOrder) {
    makeSound(music("song.m4a"), m4a(44100), {"Song", std::nullopt});
    const auto library = item("Song")->assetURL();
    const auto destination = kit::Url::fileUrl(caches("out.m4a"));
    { std::ofstream(caches("taken.m4a")) << "x"; }
    struct CheckCase {
        std::optional<kit::Url> asset;
        std::optional<kit::Url> destination;
        const char* name;
        std::string reason;
    };
    // Each case passes the checks that come before its own: first a missing URL on either side,
    // then an asset outside the library, then a destination that exists, and last a library URL
    // that leads to no asset.
    const CheckCase cases[] = {
        {std::nullopt, destination, "NSInvalidArgumentException", "nil url"},
        {library, std::nullopt, "NSInvalidArgumentException", "nil url"},
        {kit::Url::fileUrl(music("song.m4a")), destination, "NSInvalidArgumentException",
         "Invalid iPod Library URL: " + kit::Url::fileUrl(music("song.m4a")).absoluteString()},
        {library, kit::Url::fileUrl(caches("taken.m4a")), "TSFileExistsError",
         "File already exists at url: " + kit::Url::fileUrl(caches("taken.m4a")).absoluteString()},
        {kit::Url::parse("ipod-library://item/item.m4a?id=1"), destination, "TSUnknownError",
         "Couldn't create AVURLAsset with url: ipod-library://item/item.m4a?id=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        auto import = TSLibraryImport::create();
        try {
            import->importAsset(c.asset, c.destination, [](const std::shared_ptr<TSLibraryImport>&){});
            // Reached only when the import raised nothing. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const kit::Exception& exception) {
            EXPECT_EQ(exception.name(), c.name);
            EXPECT_EQ(exception.reason(), c.reason);
        }
    }
}

TEST_F(LibraryExportTest, TitledCopyWritesTheTitleAndReplacesTheDestination) {
    const std::string source = caches("ring.m4r");
    makeSound(source, m4a(44100));
    const std::string destination = kit::Sandbox::join(kit::Sandbox::documentsPath(), "Theme Song.m4r");
    { std::ofstream(destination) << "older"; }
    auto import = TSLibraryImport::create();
    // The completion refers to this local promise; waiting on its future below keeps the promise
    // alive until the status has been set.
    std::promise<int> ended;
    import->importAsset(kit::Url::fileUrl(source), kit::Url::fileUrl(destination), std::optional<std::string>("Theme Song"),
                        [&](const std::shared_ptr<TSLibraryImport>& done) { ended.set_value(done->status());
});
// Blocks without running the main run loop, so the completion must not depend on that loop.
EXPECT_EQ(ended.get_future().get(), kit::AVAssetExportSessionStatusCompleted);
auto asset = kit::URLAsset::create(kit::Url::fileUrl(destination));
ASSERT_TRUE(asset);
// Ends the test before front() could be called on an empty list.
ASSERT_FALSE(asset->commonMetadata().empty());
EXPECT_EQ(asset->commonMetadata().front().commonKey, "title");
EXPECT_EQ(asset->commonMetadata().front().stringValue, "Theme Song");
// Adding the title must leave the audio packets as they were.
EXPECT_EQ(audioPackets(destination), audioPackets(source));

const std::string capitals = caches("ring.M4R");
std::filesystem::copy_file(source, capitals);
// Expects the exception from the call itself, before any work starts, so the completion can be
// null.
const auto expectThrow = [&](std::optional<kit::Url> from, std::optional<kit::Url> to,
                             const std::string& reason) {
    try {
        import->importAsset(from, to, std::optional<std::string>("t"), nullptr);
        ADD_FAILURE() << "no exception for " << reason;
    } catch (const kit::Exception& exception) {
        EXPECT_EQ(exception.reason(), reason);
    }
};
// The content is that of the accepted source; the capital letters in the extension alone make the
// difference.
expectThrow(kit::Url::fileUrl(capitals), kit::Url::fileUrl(caches("copy.m4r")),
            "unrecognized file extension");
expectThrow(std::nullopt, kit::Url::fileUrl(caches("copy.m4r")), "nil url");
expectThrow(kit::Url::fileUrl(source), std::nullopt, "nil url");
}

// ---- 'mdat' extraction ----

namespace {

// Builds a QuickTime atom: four bytes of size, highest first, four of type, then the payload. The
// size counts the 8 header bytes, so "hello" needs 13. It is passed separately and not checked
// against the payload, which lets cases declare a wrong one.
std::string atom(uint32_t size, const char* type, const std::string& payload = "") {
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(char((size >> shift) & 0xFF));
    return bytes + std::string(type, 4) + payload;
}

// A size field of 1 announces that the real size follows the type in 8 bytes. The header is then
// 16 bytes long, so a payload of 5 needs 21.
std::string largeAtom(uint64_t size, const char* type, const std::string& payload) {
    std::string bytes = atom(1, type);
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(char((size >> shift) & 0xFF));
    return bytes + payload;
}

struct ExtractionCase {
    const char* name;
    std::string movie;
    std::optional<std::string> copy;  // absent: TSUnknownError with the reason
    const char* reason;
};

}  // namespace

TEST_F(SourcesTest, ExtractionCopiesTheMediaDataOrRaises) {
    const std::string payload(250000, 'p');  // more than two copy chunks
    // Size 0 means that the atom runs to the end of the file, so an "mdat" inside such a "free"
    // atom is not found. Sizes below the header, 4 against 8 and 12 against 16, could not lead
    // past their own atom and are refused. The cut-off case declares 108 - 8 = 100 bytes of data
    // but holds 10.
    const ExtractionCase cases[] = {
        {"empty media data", atom(8, "mdat"), "", ""},
        {"after atoms of 20 and 8",
         atom(20, "ftyp", std::string(12, 'f')) + atom(8, "wide") + atom(13, "mdat", "hello") +
             atom(8, "moov"),
         "hello", ""},
        {"large payload", atom(8, "free") + atom(uint32_t(8 + payload.size()), "mdat", payload), payload, ""},
        {"64-bit size", largeAtom(16 + 5, "mdat", "abcde") + "trailing", "abcde", ""},
        {"size 0 runs to the end", atom(8, "free") + atom(0, "mdat", payload), payload, ""},
        {"size 0 of another atom ends the scan", atom(0, "free", atom(13, "mdat", "hello")), std::nullopt,
         "Didn't find mdat chunk"},
        {"no media data", atom(16, "ftyp", "12345678") + atom(8, "moov"), std::nullopt,
         "Didn't find mdat chunk"},
        {"empty file", "", std::nullopt, "Didn't find mdat chunk"},
        {"size below its header", atom(4, "free") + atom(13, "mdat", "hello"), std::nullopt,
         "Atom size 4 is smaller than its header"},
        {"64-bit size below its header", largeAtom(12, "mdat", "abcde"), std::nullopt,
         "Atom size 12 is smaller than its header"},
        {"media data cut short", atom(108, "mdat", "only ten b"), std::nullopt, "Couldn't read source file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string movie = caches("movie.mov");
        const std::string copy = caches("copy.mp3");
        // Removes the copy of the previous case, which could otherwise be read as the result of
        // this one.
        std::filesystem::remove(copy);
        { std::ofstream(movie, std::ios::binary) << c.movie; }
        auto import = TSLibraryImport::create();
        try {
            import->extractQuicktimeMovie(kit::Url::fileUrl(movie), kit::Url::fileUrl(copy));
            // An optional with an empty string still counts as present, so the case with empty
            // media data expects a copy of no bytes, not an exception.
            ASSERT_TRUE(c.copy) << "no exception";
            EXPECT_EQ(readBytes(copy), *c.copy);
        } catch (const kit::Exception& exception) {
            // A case that expected a copy stops here and shows the message of the exception.
            ASSERT_FALSE(c.copy) << exception.what();
            EXPECT_EQ(exception.name(), "TSUnknownError");
            EXPECT_EQ(exception.reason(), c.reason);
        }
    }
}

TEST_F(SourcesTest, ExtractionRaisesForFilesItCannotOpenOrWrite) {
    const std::string movie = caches("movie.mov");
    { std::ofstream(movie, std::ios::binary) << atom(13, "mdat", "hello"); }
    // Each case fails one stage later than the one before: opening the source, opening the
    // destination, writing. /dev/full is a Linux device that can be opened but refuses writes for
    // lack of space. Five bytes may wait in a stream buffer, so that error may surface only when
    // the data is flushed.
    const struct {
        std::string from;
        std::string to;
        const char* reason;
    } cases[] = {
        {caches("missing.mov"), caches("copy.mp3"), "Couldn't open source file"},
        {movie, caches("no/such/folder/copy.mp3"), "Couldn't open destination file"},
        {movie, "/dev/full", "Couldn't write destination file"},  // a full disk
    };
    for (const auto& c : cases) {
        try {
            TSLibraryImport::create()->extractQuicktimeMovie(kit::Url::fileUrl(c.from),
                                                             kit::Url::fileUrl(c.to));
            ADD_FAILURE() << "no exception for " << c.reason;
        } catch (const kit::Exception& exception) {
            EXPECT_EQ(exception.name(), "TSUnknownError");
            EXPECT_EQ(exception.reason(), c.reason);
        }
    }
}
