/*
 * Checks how a sound file or library item turns into a track description, how that track's trim
 * and fades are exported to a ringtone file, and how sounds made from a track are numbered and
 * saved. The track tests generate a file through the fixture and compare what the track reads from
 * it. The export test sets title, trim and fades before it calls process, waits for the session to
 * end and measures loudness in the decoded output. The saving test uses the list fixture instead
 * and turns the main loop before it looks at rows and stored ids.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "app/Catalogue/Lists/tests/ListsTestSupport.h"
#include "app/SoundProcessingUtils/MediaTrack.h"
#include "app/SoundProcessingUtils/SoundSaver.h"
#include "app/SoundProcessingUtils/tests/SourcesFixture.h"
#include "kit/foundation/data/UserDefaults.h"

using namespace tunavo;
using namespace tunavo::sourcestest;

namespace {

// One generated file and what its track must report. The duration is in whole seconds with the
// fraction dropped, so 463,050 frames at 44,100 give 10, not 11.
struct TrackCase {
    const char* name;
    SoundSpec spec;
    Tags tags;
    float sampleRate;
    int64_t duration;
    std::optional<std::string> title;
    std::optional<std::string> artist;
};

}  // namespace

TEST_F(SourcesTest, TrackDescriptionReadsRateLengthAndTitles) {
    // Without a title tag the file name serves as title, extension included. Underscores become
    // spaces in names and tags alike, and %20 in a tag is decoded. The artist has no such fallback
    // and stays empty.
    const TrackCase cases[] = {
        {"ten.wav", wav(441000), {}, 44100, 10, "ten.wav", std::nullopt},
        {"short.wav", wav(174195), {}, 44100, 3, "short.wav", std::nullopt},  // 3.95 s
        {"half.wav", wav(22050 * 5, 22050), {}, 22050, 5, "half.wav", std::nullopt},
        {"recorder_voice.caf",
         {"caf", "pcm_s16le", 44100, 1, 44100 * 4},
         {},
         44100,
         4,
         "recorder voice.caf",
         std::nullopt},
        {"tagged.m4a", m4a(44100 * 6), {"My%20Song", "The_Band"}, 44100, 6, "My Song", "The Band"},
        // mp3 counts its duration in 14,112,000 units a second, not in samples.
        {"long.mp3", mp3(463050), {"Tune", std::nullopt}, 44100, 10, "Tune", std::nullopt},  // 10.5 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = music(c.name);
        makeSound(path, c.spec, c.tags);
        auto track = MediaTrack::initWithAudioURL(kit::Url::fileUrl(path));
        EXPECT_EQ(track->rSampleRate(), c.sampleRate);
        EXPECT_EQ(track->totalDuration(), c.duration);
        EXPECT_EQ(track->trackTitle(), c.title);
        EXPECT_EQ(track->artistTitle(), c.artist);
        EXPECT_EQ(track->fileURL(), kit::Url::fileUrl(path));
    }
}

TEST_F(SourcesTest, TrackOfAFileThatIsNoSoundKeepsTheDefaults) {
    const std::string path = music("notes.txt");
    { std::ofstream(path) << "not a sound"; }
    kit::LogCapture log;
    auto track = MediaTrack::initWithAudioURL(kit::Url::fileUrl(path));
    // The default rate equals that of most test files, so the zero duration and the missing title
    // are what tell an unreadable file from a read one.
    EXPECT_EQ(track->rSampleRate(), 44100.0f);
    EXPECT_EQ(track->totalDuration(), 0);
    EXPECT_EQ(track->trackTitle(), std::nullopt);
}

TEST_F(SourcesTest, TrackOfALibraryItemReadsRateAndLengthOnly) {
    makeSound(music("Summer.m4a"), m4a(44100 * 7), {"Summer", "Artist"});
    auto track = MediaTrack::initWithMediaItem(item("Summer"));
    EXPECT_EQ(track->rSampleRate(), 44100.0f);
    EXPECT_EQ(track->totalDuration(), 7);
    // The file is tagged "Summer", yet the title stays unset on this road; a caller that needs one
    // must set it.
    EXPECT_EQ(track->trackTitle(), std::nullopt);
    ASSERT_TRUE(track->processedItem());
    EXPECT_EQ(track->processedItem()->persistentID(), item("Summer")->persistentID());
    // Both cuts lie past the end of the 7-second sound: the cropped time is the plain difference,
    // 32 - 12 = 20, and is not limited to the sound's length.
    track->cutFrom(12);
    track->cutTo(32);
    EXPECT_EQ(track->croppedTime(), 20);
}

namespace {

// The root mean square of the first channel's samples from `from` to `to` seconds of a stereo file.
double trackLoudness(const std::vector<int16_t>& stereo, double from, double to) {
    // Samples are interleaved, so size() / 2 is the frame count. The end is clamped to it; a range
    // wholly past the end leaves last at or below first and yields 0.
    const size_t first = size_t(from * 44100), last = std::min(size_t(to * 44100), stereo.size() / 2);
    double sum = 0;
    for (size_t frame = first; frame < last; ++frame) sum += double(stereo[2 * frame]) * stereo[2 * frame];
    return last > first ? std::sqrt(sum / double(last - first)) : 0;
}

}  // namespace

TEST_F(SourcesTest, ProcessExportsTheTrimWithItsVolumeRamps) {
    struct Case {
        const char* name;
        std::optional<std::string> title;
        int32_t fadeIn;
        int32_t fadeOut;
        const char* output;
        bool quietStart;
        bool quietEnd;
    };
    const Case cases[] = {
        {"both fades", "Fade me", 1, 3, "Fade me.m4r", true, true},
        {"fade-in only", "Fade me", 1, 0, "Fade me.m4r", true, false},
        {"fade-out only, no title", std::nullopt, 0, 3, "outputFile.m4r", false, true},
        {"no fades", std::nullopt, 0, 0, "outputFile.m4r", false, false},
    };
    const std::string source = music("six.wav");
    makeSound(source, wav(44100 * 6));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The title names the output, with outputFile.m4r when there is none. A text file already
        // sits at that path, so the decoding below works only if the export replaced it.
        const std::string output = caches(c.output);
        { std::ofstream(output) << "an older file of that name"; }
        auto track = MediaTrack::initWithAudioURL(kit::Url::fileUrl(source));
        track->setTrackTitle(c.title);
        track->cutFrom(1);
        track->cutTo(5);
        track->fadeIn(c.fadeIn);
        track->fadeOut(c.fadeOut);
        EXPECT_EQ(track->fadeInToSec(), c.fadeIn);
        EXPECT_EQ(track->fadeOutFromSec(), c.fadeOut);
        track->process();
        ASSERT_TRUE(track->assetExport());
        // In AVFoundation's order failed and cancelled come after completed, so the wait also ends
        // on those and the next assertion reports them at once instead of after a timeout.
        ASSERT_TRUE(waitFor(
            [&] { return track->assetExport()->status() >= kit::AVAssetExportSessionStatusCompleted; }));
        ASSERT_EQ(track->assetExport()->status(), kit::AVAssetExportSessionStatusCompleted);

        // Four seconds from the source's second one (AAC may add a frame of priming at either end).
        const auto samples = decodeAll(output);
        EXPECT_NEAR(double(samples.size() / 2), 4 * 44100, 2048);
        const double middle = trackLoudness(samples, 1.5, 2.5);
        ASSERT_GT(middle, 5000);
        // Levels are taken relative to the middle, so the encoder's overall gain drops out.
        // Between 0.1 and 0.2 s a one-second fade-in has reached about 0.15, under the 0.3 limit.
        // An unfaded edge must exceed 0.8, so a ratio between the limits fails either way.
        const double start = trackLoudness(samples, 0.1, 0.2) / middle;
        const double end = trackLoudness(samples, 3.8, 3.9) / middle;
        EXPECT_EQ(start < 0.3, c.quietStart) << start;
        EXPECT_EQ(end < 0.3, c.quietEnd) << end;
        EXPECT_TRUE(c.quietStart || start > 0.8) << start;
        EXPECT_TRUE(c.quietEnd || end > 0.8) << end;
        // Ramps are linear: halfway through the one-second fade-in the level is about half.
        const double halfway = trackLoudness(samples, 0.45, 0.55) / middle;
        EXPECT_TRUE(!c.quietStart || std::fabs(halfway - 0.5) < 0.15) << halfway;
    }
}

class SoundSaverTest : public tunavo::testing::ListsTest {};

TEST_F(SoundSaverTest, MadeSoundsCountDownAndLandInSaved) {
    // The id counter is kept in the user defaults under "uniqID"; a value left from before would
    // shift the -1 and -2 expected below.
    kit::UserDefaults::resetForTesting();
    auto saved = dispatcher->dispatchSingleCollectionFolderWithTitle("Saved");
    auto delegate = std::make_shared<tunavo::testing::RecordingCollectionDelegate>();
    saved->setDelegate(delegate);
    saved->becameSavedFolder();

    auto saver = SoundSaver::create();
    auto track = MediaTrack::create();
    track->setTrackTitle("My ringtone");
    track->cutFrom(12);
    track->cutTo(32);
    // Each call uses up an id, even for the same unchanged track, and counts down from zero.
    auto first = saver->soundForDescription(*track);
    auto second = saver->soundForDescription(*track);
    EXPECT_EQ(first->ID(), -1);
    EXPECT_EQ(second->ID(), -2);
    kit::UserDefaults::resetForTesting();  // read back from the file: written at once
    EXPECT_EQ(kit::UserDefaults::standardUserDefaults().integerForKey("uniqID"), -2);
    EXPECT_EQ(first->title(), "My ringtone");
    EXPECT_EQ(first->duration(), 20);
    EXPECT_EQ(first->type(), "s");
    EXPECT_EQ(first->url(), std::nullopt);

    saver->saveSound(first);
    saver->saveSound(second);
    turnMainLoop();
    EXPECT_EQ(saved->numberOfRowsForSection(0), 2);
    // The newest sound comes first: -2 was saved after -1.
    EXPECT_EQ(*store->collectionForTitle("Saved")->soundsID(), (SoundIDList{-2, -1}));
    EXPECT_FALSE(delegate->take().empty());

    // Saving again toggles the sound out of "Saved".
    saver->saveSound(first);
    turnMainLoop();
    EXPECT_EQ(*store->collectionForTitle("Saved")->soundsID(), (SoundIDList{-2}));
    EXPECT_EQ(saved->numberOfRowsForSection(0), 1);
}
