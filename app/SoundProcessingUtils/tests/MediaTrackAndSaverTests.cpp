#include <gtest/gtest.h>

#include <fstream>

#include "app/Catalogue/Lists/tests/ListsTestSupport.h"
#include "app/SoundProcessingUtils/MediaTrack.h"
#include "app/SoundProcessingUtils/SoundSaver.h"
#include "app/SoundProcessingUtils/tests/SourcesFixture.h"
#include "kit/foundation/data/UserDefaults.h"

using namespace tunavo;
using namespace tunavo::sourcestest;

namespace {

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
    EXPECT_EQ(track->rSampleRate(), 44100.0f);
    EXPECT_EQ(track->totalDuration(), 0);
    EXPECT_EQ(track->trackTitle(), std::nullopt);
}

TEST_F(SourcesTest, TrackOfALibraryItemReadsRateAndLengthOnly) {
    makeSound(music("Summer.m4a"), m4a(44100 * 7), {"Summer", "Artist"});
    auto track = MediaTrack::initWithMediaItem(item("Summer"));
    EXPECT_EQ(track->rSampleRate(), 44100.0f);
    EXPECT_EQ(track->totalDuration(), 7);
    EXPECT_EQ(track->trackTitle(), std::nullopt);
    ASSERT_TRUE(track->processedItem());
    EXPECT_EQ(track->processedItem()->persistentID(), item("Summer")->persistentID());
    track->cutFrom(12);
    track->cutTo(32);
    EXPECT_EQ(track->croppedTime(), 20);
}

class SoundSaverTest : public tunavo::testing::ListsTest {};

TEST_F(SoundSaverTest, MadeSoundsCountDownAndLandInSaved) {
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
    EXPECT_EQ(*store->collectionForTitle("Saved")->soundsID(), (SoundIDList{-2, -1}));
    EXPECT_FALSE(delegate->take().empty());

    // Saving again toggles the sound out of "Saved".
    saver->saveSound(first);
    turnMainLoop();
    EXPECT_EQ(*store->collectionForTitle("Saved")->soundsID(), (SoundIDList{-2}));
    EXPECT_EQ(saved->numberOfRowsForSection(0), 1);
}
