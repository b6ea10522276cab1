// The spectrum view's columns and their animation, and a host that streams a tone from a loopback
// server, analyses the played sound and shows it (the picture is saved under <build>/artifacts/screens/).
#include <gtest/gtest.h>
#include <httplib.h>

#include <cmath>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "app/Browsing/AudioStreamer.h"
#include "app/Browsing/StreamSpectrogramView.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/media/AudioFileEncoder.h"
#include "kit/ui/Color.h"
#include "kit/ui/Image.h"
#include "kit/ui/Renderer.h"

using namespace tunavo;

namespace {

using kit::ui::Color;
using kit::ui::Rect;

bool isGrey(const std::shared_ptr<kit::ui::View>& dash) {
    return dash->backgroundColor() == Color::grayColor();
}

// Dash indices painted grey, top to bottom.
std::vector<int> greyDashes(const SpectrColumnView& column) {
    std::vector<int> grey;
    for (size_t i = 0; i < column.dashes().size(); ++i)
        if (isGrey(column.dashes()[i])) grey.push_back(int(i));
    return grey;
}

TEST(SpectrumColumns, DashesAndTheirPainting) {
    // A 100-point column: 20 dashes, 3 points high, at y 2, 7, ... 97.
    auto column = SpectrColumnView::create(Rect(0, 0, 10, 100));
    ASSERT_EQ(column->dashes().size(), 20u);
    EXPECT_EQ(column->dashes().back()->frame().origin.y, 97);
    for (size_t i = 0; i < 20; ++i) {
        const Rect frame = column->dashes()[i]->frame();
        EXPECT_EQ(frame.origin.y, 2 + 5.0 * double(i));
        EXPECT_EQ(frame.size.height, 3);
        EXPECT_EQ(frame.size.width, 10);
    }
    struct Case {
        float shown;
        std::vector<int> grey;
    };
    const Case cases[] = {
        {0.5f, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {0.04f, {}},
        {0.06f, {19}},
        {1.5f,
         [] {
             std::vector<int> all(20);
             for (int i = 0; i < 20; ++i) all[size_t(i)] = i;
             return all;
         }()},
        {std::nanf(""), {}},
    };
    for (const auto& c : cases) {
        column->setDisplaingMagnitude(c.shown);
        column->tick(nullptr);
        EXPECT_EQ(greyDashes(*column), c.grey) << c.shown;
    }
}

TEST(SpectrumColumns, ClimbsPassesTheTargetAndSinks) {
    auto column = SpectrColumnView::create(Rect(0, 0, 10, 100));
    column->setMagnitude(1);
    for (int i = 1; i <= 416; ++i) column->tick(nullptr);
    EXPECT_LT(column->displaingMagnitude(), 1.0f);
    column->tick(nullptr);  // the 417th
    EXPECT_NEAR(column->displaingMagnitude(), 1.0008f, 1e-4);
    column->tick(nullptr);  // the 418th sinks
    EXPECT_NEAR(column->displaingMagnitude(), 0.9999f, 1e-4);
    // A target that is not a number counts as 0: the column sinks.
    column->setMagnitude(std::nanf(""));
    column->tick(nullptr);
    EXPECT_LT(column->displaingMagnitude(), 0.9999f);
}

TEST(SpectrumView, ColumnsTargetsAndReset) {
    auto view = SpectrogramView::create(Rect(0, 0, 202, 100));
    ASSERT_EQ(view->columnViews().size(), 20u);
    // 20 columns 2 points apart, the first 2 points in, each the view's full height.
    const double width = (202.0 - 2) / 20 - 2;
    for (size_t i = 0; i < 20; ++i) {
        const Rect frame = view->columnViews()[i]->frame();
        EXPECT_DOUBLE_EQ(frame.origin.x, 2 + double(i) * (width + 2));
        EXPECT_DOUBLE_EQ(frame.size.width, width);
        EXPECT_EQ(frame.origin.y, 0);
        EXPECT_EQ(frame.size.height, 100);
        if (i > 0) {
            const Rect previous = view->columnViews()[i - 1]->frame();
            EXPECT_DOUBLE_EQ(frame.origin.x - (previous.origin.x + previous.size.width), 2) << i;
        }
        EXPECT_EQ(view->subviews()[i], view->columnViews()[i]);
        EXPECT_EQ(view->columnViews()[i]->dashes().size(), 20u);
    }
    // Targets above 1 are taken as 1; those up to 1 as they are.
    const std::pair<float, float> targets[] = {{1.5f, 1.0f}, {1.0001f, 1.0f}, {1.0f, 1.0f}, {0.99f, 0.99f}};
    float bands[20] = {};
    for (size_t i = 0; i < std::size(targets); ++i) bands[i] = targets[i].first;
    view->updateWithSpectr(bands);
    for (size_t i = 0; i < std::size(targets); ++i) {
        EXPECT_EQ(view->columnViews()[i]->magnitude(), targets[i].second) << targets[i].first;
    }
    // From 0, a reset column climbs one step and sinks back to 0 at the fourth tick.
    auto fresh = SpectrogramView::create(Rect(0, 0, 202, 100));
    fresh->resetSpectr();
    const float expected[] = {0.0024f, 0.0015f, 0.0006f, 0.0f};
    for (float level : expected) {
        fresh->tick(nullptr);
        EXPECT_NEAR(fresh->columnViews()[0]->displaingMagnitude(), level, 1e-6);
    }
}

// ---- A host: streams a tone, analyses what is played, shows it ----

std::filesystem::path buildDir() {
#ifdef TUNAVO_BUILD_DIR
    return TUNAVO_BUILD_DIR;
#else
    return std::filesystem::current_path().parent_path().parent_path();  // tests run in <build>/app/Browsing
#endif
}

TEST(SpectrumHost, AStreamedToneLightsItsBand) {
    kit::ManualClockScope clock;
    // A tone on bin 102 of a 1,024-sample block (about 4,393 Hz): band 3's last bin.
    const double hz = 102.0 * 44100 / 1024;
    const auto path =
        std::filesystem::temp_directory_path() / ("spectrum-host-" + std::to_string(::getpid()) + ".aac");
    {
        kit::AudioEncoderSettings settings{"adts", "aac", 44100, 2, kit::kAACBitRate, ""};
        auto encoder = kit::AudioFileEncoder::create(path.string(), settings);
        ASSERT_TRUE(encoder.has_value());
        const uint32_t frames = 44100 * 4;
        std::vector<int16_t> tone(frames);
        for (uint32_t i = 0; i < frames; ++i)
            tone[i] = int16_t(12000 * std::sin(2 * std::numbers::pi * hz * i / 44100));
        const int16_t* planes[2] = {tone.data(), tone.data()};
        ASSERT_TRUE((*encoder)->write(planes, frames).has_value());
        ASSERT_TRUE((*encoder)->finish().has_value());
    }
    std::ifstream in(path, std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), {});
    httplib::Server server;
    server.Get("/tone.aac", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "audio/aac");
    });
    server.set_keep_alive_timeout(1);  // a connection left open holds the stop for this long
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::mutex mutex;
    std::vector<int16_t> played;
    kit::ScopedAudioQueuePCMTap tap([&](const int16_t* left, const int16_t*, uint32_t frames) {
        std::lock_guard lock(mutex);
        played.insert(played.end(), left, left + frames);
    });
    auto streamer = AudioStreamer::create();
    auto view = SpectrogramView::create(Rect(0, 0, 202, 100));
    view->setBackgroundColor(Color::blackColor());  // the host's colour behind the dashes
    streamer->setUrl(*kit::Url::parse("http://127.0.0.1:" + std::to_string(port) + "/tone.aac"));
    streamer->start();
    // The clock starts once the stream plays: the first buffers come in real time, and ticks taken before
    // they have (how many depends on the machine's speed) would play nothing.
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return streamer->isPlaying(); }, 20));
    int blocks = 0;
    std::vector<int16_t> block(1024);
    for (int frame = 0; frame < 60 * 3 && !(streamer->isIdle() && frame > 10); ++frame) {
        kit::RunLoop::main().runFor(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        while (true) {
            {
                std::lock_guard lock(mutex);
                if (played.size() < 1024) break;
                std::copy_n(played.begin(), 1024, block.begin());
                played.erase(played.begin(), played.begin() + 1024);
            }
            streamer->calculateSpectrogramForData(block.data(), 1024);
            view->updateWithSpectr(streamer->spectr());
            ++blocks;
        }
        view->tick(nullptr);
    }
    EXPECT_GT(blocks, 60);
    // Column 3 is lit highest: in the picture, its lowest grey dash reaches higher than any other column's.
    auto image = kit::ui::Renderer::renderView(*view, 1);
    ASSERT_TRUE(image);
    const auto shots = buildDir() / "artifacts" / "screens";
    std::filesystem::create_directories(shots);
    ASSERT_TRUE(kit::ui::Renderer::writePNG(*image, (shots / "spectrum-view.png").string()).has_value());
    auto litDashes = [&](int column) {
        const auto& c = *view->columnViews()[size_t(column)];
        const int x = int(c.frame().origin.x + c.frame().size.width / 2);
        int lit = 0;
        for (const auto& dash : c.dashes()) {
            const Color pixel = image->pixelAt(x, int(dash->frame().origin.y + 1));
            if (std::abs(pixel.red - 0.5) < 0.05) ++lit;
        }
        return lit;
    };
    const int column3 = litDashes(3);
    EXPECT_GT(column3, 0);
    for (int i = 0; i < 20; ++i)
        if (i != 3) {
            EXPECT_LT(litDashes(i), column3) << i;
        }
    streamer->stop();
    streamer.reset();
    server.stop();
    serving.join();
    std::filesystem::remove(path);
}

}  // namespace
