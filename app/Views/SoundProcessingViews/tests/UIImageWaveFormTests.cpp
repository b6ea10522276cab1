// The whole-file waveform image: column values of mono and stereo sounds, the gain that lifts a quiet
// sound, the frames per column of short and long sounds in their own time base, the picture at scale 2,
// and whole files through the entry (mp3, m4a, wav, silence, unreadable, too wide).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/Views/SoundProcessingViews/UIImageWaveForm.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/media/AudioFileEncoder.h"
#include "kit/ui/Image.h"
#include "tests/support/TestFiles.h"

using namespace tunavo;

namespace {

class WaveformImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Sandbox::setHome(home.path());
        std::filesystem::create_directories(kit::Sandbox::documentsPath());
    }
    void TearDown() override { kit::Device::current().reset(); }

    // A sound of `seconds` at 44.1 kHz whose sample is given per frame and channel.
    std::string writeSound(const std::string& name, const std::string& muxer, const std::string& codec,
                           int channels, double seconds,
                           const std::function<int16_t(uint32_t, int)>& sample) {
        const std::string path = home.path() + "/" + name;
        kit::AudioEncoderSettings settings{muxer, codec, 44100, channels};
        if (codec != "pcm_s16le") settings.bitRate = 128000;
        auto encoder = kit::AudioFileEncoder::create(path, settings);
        EXPECT_TRUE(encoder);
        const auto frames = uint32_t(seconds * 44100);
        std::vector<std::vector<int16_t>> planes(size_t(channels), std::vector<int16_t>(4096));
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = std::min<uint32_t>(4096, frames - done);
            std::vector<const int16_t*> pointers;
            for (int c = 0; c < channels; ++c) {
                for (uint32_t j = 0; j < n; ++j) planes[size_t(c)][j] = sample(done + j, c);
                pointers.push_back(planes[size_t(c)].data());
            }
            EXPECT_TRUE((*encoder)->write(pointers.data(), n));
            done += n;
        }
        EXPECT_TRUE((*encoder)->finish());
        return path;
    }

    // The entry, waited for on the main run loop.
    std::shared_ptr<kit::ui::Image> render(const std::string& path, float height = 100, float spacing = 2) {
        bool done = false;
        std::shared_ptr<kit::ui::Image> result;
        UIImageWaveForm::initWithAudioURL(kit::Url::fileUrl(path), height, spacing,
                                          [&](std::shared_ptr<kit::ui::Image> image) {
                                              result = std::move(image);
                                              done = true;
                                          });
        EXPECT_TRUE(kit::RunLoop::main().runUntil([&] { return done; }, 60));
        return result;
    }

    kit::testing::TemporaryFolder home{"tunavo-waveform-image"};
};

int16_t tone(uint32_t frame, int channel) {
    return int16_t(16000 * std::sin(frame * (0.05 + 0.01 * channel)));
}

TEST_F(WaveformImageTest, ColumnsAverageTheirFramesAndStereoPairs) {
    const struct {
        const char* what;
        std::vector<float> samples;
        int64_t channels, frames, stride;
        float max;
        float largest;
    } cases[] = {
        {"mono", {1, 3, 2, 2, 4}, 1, 5, 2, 4, 0.5f},  // the short last run still divides by the stride
        {"stereo: the mean of each pair", {1, 3, 3, 5}, 2, 2, 2, 4, 0.75f},
        {"a quiet column is raised to 0.001", {0, 0}, 1, 2, 1, 4, 0.001f},
        {"silence: maximum 0 gives 0.001, not 0/0", {0, 0, 0}, 1, 3, 1, 0, 0.001f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::ui::Path path;
        const float largest =
            UIImageWaveForm::createHalfPath(path, c.samples.data(), c.max, 2, c.stride, c.frames, c.channels);
        EXPECT_FLOAT_EQ(largest, c.largest);
        EXPECT_FALSE(path.isEmpty());
    }
}

// With the default spacing of 2 on a 375-point screen: a short sound fits the screen, a long one shows 40 s
// in three quarters of it. Seconds come from the duration's own time base: an mp3 counts 14,112,000 units
// a second, and reading them as samples would make a 10 s file 3,200 s long.
TEST_F(WaveformImageTest, FramesPerColumnFitTheScreenOrShowFortySeconds) {
    const struct {
        const char* what;
        kit::CMTime duration;
        int64_t frames;
        int64_t stride;
    } cases[] = {
        {"10 s in samples", {441000, 44100}, 220500, 1173},
        {"10 s of mp3", {141120000, 14112000}, 220500, 1173},
        {"40 s: still fits the screen", {1764000, 44100}, 2500, 14},
        {"41 s: 40 s in three quarters of the screen", {1808100, 44100}, 2500, 18},
        {"50 s", {2205000, 44100}, 2500, 15},
        {"a few frames", {44100, 44100}, 100, 1},
        {"nothing kept", {44100, 44100}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UIImageWaveForm::calculateStrideForTrack({}, c.duration, 2, c.frames, 44100), c.stride);
    }
}

TEST_F(WaveformImageTest, AQuietSoundIsLiftedToEightNinthsOfTheHalfHeight) {
    kit::Device::current().setScreenScale(1);
    const struct {
        float value;
        int topRow;  // first opaque row of a 90-point picture whose middle is row 45
    } cases[] = {{0.35f, 5}, {0.69f, 5}, {0.7f, 13}, {0.8f, 9}, {1.0f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::vector<float> samples(10, c.value);
        auto image = UIImageWaveForm::renderPeakSamples(samples.data(), 1, 10, 1, 1, 10, 90);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), (kit::ui::Size{375, 90})) << "at least the screen's width";
        // Column 2 stands at x = 20, two pixels wide.
        EXPECT_GT(image->pixelAt(19, c.topRow + 1).alpha, 0.99);
        EXPECT_GT(image->pixelAt(19, 89 - c.topRow - 1).alpha, 0.99);
        if (c.topRow > 1) {
            EXPECT_EQ(image->pixelAt(19, c.topRow - 2).alpha, 0.0);
        }
        EXPECT_EQ(image->pixelAt(25, 45).alpha, 0.0) << "between two columns";
    }
}

TEST_F(WaveformImageTest, ADoubleDensityScreenDoublesEveryPixelSize) {
    const struct {
        kit::InterfaceIdiom idiom;
        double scale;
        double pixelWidth;
        bool wideLine;  // 4-point lines on tablets, 2 on phones
    } cases[] = {
        {kit::InterfaceIdiom::Phone, 2, 1000, false},
        {kit::InterfaceIdiom::Pad, 2, 1000, true},
        {kit::InterfaceIdiom::Phone, 3, 500, false},  // only exactly 2 doubles
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.idiom) << " @" << c.scale);
        kit::Device::current().setIdiom(c.idiom);
        kit::Device::current().setScreenSize({375, 667});
        kit::Device::current().setScreenScale(c.scale);
        // 50 columns 10 points apart: wider than the screen, so the columns set the width.
        const std::vector<float> samples(50, 1.0f);
        auto image = UIImageWaveForm::renderPeakSamples(samples.data(), 1, 50, 1, 1, 10, 90);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->scale(), c.scale == 2 ? 2.0 : 1.0);
        EXPECT_EQ(cairo_image_surface_get_width(image->surface()), int(c.pixelWidth));
        if (c.scale == 2) {
            // Column 2 at 40 pixels: a 4-pixel line covers 38..41, an 8-pixel one 36..43.
            EXPECT_GT(image->pixelAt(39, 90).alpha, 0.99);
            EXPECT_EQ(image->pixelAt(37, 90).alpha > 0.99, c.wideLine);
        }
    }
}

TEST_F(WaveformImageTest, APictureTooWideForASurfaceGivesNothing) {
    const std::vector<float> samples(20000, 0.5f);
    EXPECT_FALSE(UIImageWaveForm::renderPeakSamples(samples.data(), 1, 20000, 1, 1, 2, 90));
}

TEST_F(WaveformImageTest, WholeFilesGiveTheScreenWidePictureAndItsFile) {
    const struct {
        const char* name;
        const char* muxer;
        const char* codec;
        int channels;
        double seconds;
        bool silent;
    } cases[] = {
        {"tone.mp3", "mp3", "libmp3lame", 2, 10, false},  // a time base of 14,112,000 a second
        {"tone.m4a", "ipod", "aac", 2, 10, false},
        {"tone.wav", "wav", "pcm_s16le", 1, 3, false},
        {"silence.wav", "wav", "pcm_s16le", 2, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(UIImageWaveForm::outputPath());
        const auto path = writeSound(c.name, c.muxer, c.codec, c.channels, c.seconds,
                                     c.silent ? [](uint32_t, int) { return int16_t(0); } : tone);
        auto image = render(path);
        ASSERT_TRUE(image);
        // At most 187 columns 2 points apart: the picture fits the 375-point screen.
        EXPECT_GE(image->size().width, 370);
        EXPECT_LE(image->size().width, 375);
        EXPECT_EQ(image->size().height, 100);
        EXPECT_EQ(image->scale(), 2.0);
        ASSERT_TRUE(std::filesystem::exists(UIImageWaveForm::outputPath()));
        auto saved = kit::ui::Image::imageWithContentsOfFile(UIImageWaveForm::outputPath());
        ASSERT_TRUE(saved);
        EXPECT_EQ(cairo_image_surface_get_width(saved->surface()), int(image->size().width * 2));
        // Something is drawn for a sound; silence is a flat line, no stroke reaching out of the middle.
        int opaque = 0;
        for (int x = 0; x < 740; x += 3)
            for (int y = 0; y < 200; y += 5) opaque += image->pixelAt(x, y).alpha > 0.5 ? 1 : 0;
        if (c.silent) {
            EXPECT_EQ(opaque, 0);
        } else {
            EXPECT_GT(opaque, 100);
        }
    }
}

TEST_F(WaveformImageTest, AFileThatCannotBeReadGivesNothingAndNoFile) {
    const std::string noise = home.path() + "/noise.mp3";
    std::ofstream(noise, std::ios::binary) << std::string(5000, '\x5a');
    for (const std::string& path : {noise, home.path() + "/missing.m4a"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(render(path));
        EXPECT_FALSE(std::filesystem::exists(UIImageWaveForm::outputPath()));
    }
}

}  // namespace
