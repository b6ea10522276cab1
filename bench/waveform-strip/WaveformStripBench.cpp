// The trim strip's per-frame work on a 10-minute sound (1,620 peaks, as the editor analyses a long sound
// for the 375-point phone) in the editor on the 375-point phone, built as the application builds it (its
// interface file, the waveform fed to its strip, its chain on the audio engine over a generated tone):
// - PrescrollTick: one prescroll tick of the right pin held at the right edge: a 5-point scroll of the
//   waveform and the editor's own answer to the notice (stop the preview, read the trim, write the two trim
//   labels and the trim length, set the chain's range and the track's cut).
// - ScrollStep: one 5-point scroll step of the tiled waveform (moves layers, recycles at most one tile).
// - PreviewTick: one tick of the editor's preview timer while the chain plays: the play line and the two
//   time labels follow the chain's position.
// Goals: 1 ms or less for a prescroll tick, 0.1 ms or less for a scroll step and a preview tick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Editor/SoundProcessingController.h"
#include "app/SoundProcessingUtils/TNVAudioManager.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/foundation/system/Url.h"
#include "kit/media/AudioFileEncoder.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Window.h"

namespace {

using namespace tunavo;

constexpr size_t kTenMinutePeaks = 1620;
constexpr int kToneRate = 22050;
constexpr uint32_t kTenMinuteFrames = 600 * kToneRate;

std::filesystem::path benchHome() {
    return std::filesystem::temp_directory_path() / "waveform-strip-bench";
}

// A mono 16-bit WAV tone of ten minutes, written once per run.
std::string tenMinuteTone() {
    const std::string path = (benchHome() / "tone.wav").string();
    if (std::filesystem::exists(path)) return path;
    auto encoder = kit::AudioFileEncoder::create(path, {"wav", "pcm_s16le", kToneRate, 1});
    if (!encoder) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<int16_t> block(65536);
    for (uint32_t done = 0; done < kTenMinuteFrames;) {
        const uint32_t n = std::min<uint32_t>(uint32_t(block.size()), kTenMinuteFrames - done);
        for (uint32_t i = 0; i < n; ++i) block[i] = int16_t(12000.0 * std::sin((done + i) * 0.01));
        const int16_t* channels[] = {block.data()};
        if (!(*encoder)->write(channels, n)) std::exit(1);
        done += n;
    }
    if (!(*encoder)->finish()) std::exit(1);
    return path;
}

std::shared_ptr<std::vector<float>> tenMinutePeaks() {
    auto peaks = std::make_shared<std::vector<float>>(kTenMinutePeaks);
    for (size_t i = 0; i < peaks->size(); ++i) (*peaks)[i] = float((i * 37) % 100) / 100.0f;
    return peaks;
}

// The editor over the ten-minute tone, pushed in a window of the phone's screen and shown.
struct Editor {
    std::shared_ptr<SoundProcessingController> screen = SoundProcessingController::create();
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create(kit::ui::Screen::mainScreen().bounds());
    std::shared_ptr<kit::ui::NavigationController> navigation;

    Editor() {
        auto track = MediaTrack::initWithAudioURL(kit::Url::fileUrl(tenMinuteTone()));
        screen->setPeaksArray(tenMinutePeaks());
        screen->setMediaTrack(track);
        screen->setTrackTitle(track->trackTitle());
        screen->setArtistTitle(track->artistTitle());
        screen->setTrackDuration(track->totalDuration());
        navigation = kit::ui::NavigationController::create(screen);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        window->layoutAll();
        kit::RunLoop::main().runFor(1.0);  // the push and the strip's fade-in settle
        if (!screen->waveformView() || !screen->audioPlayer()) {
            std::fprintf(stderr, "the editor has no strip or no chain (is the Resources folder built?)\n");
            std::exit(1);
        }
    }
    ~Editor() {
        screen->pauseSound();
        navigation->setViewControllers({}, false);
        window->setRootViewController(nullptr);
        kit::RunLoop::main().runFor(0.05);
    }
    WaveformDraggerView& strip() { return *screen->waveformView(); }
};

void PrescrollTick(benchmark::State& state) {
    Editor editor;
    auto& strip = editor.strip();
    auto& graph = *strip.graphView();
    auto& pin = *strip.rightPin();
    strip.wantDragForOffset(pin, 1000);  // the right pin on the right border
    const auto label = editor.screen->rightCropBoarderLabel();
    for (auto _ : state) {
        strip.scrollWaveView(pin);
        // At the waveform's end, start over untimed, so every tick scrolls and notifies.
        if (graph.contentOffset() + 351 >= graph.contentWidth() - 5) {
            state.PauseTiming();
            for (int i = 0; i < 200 && graph.contentOffset() > -24; ++i) strip.dragWaveformForDistance(50);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(label->text().data());
    }
}
BENCHMARK(PrescrollTick)->Unit(benchmark::kMicrosecond);

void ScrollStep(benchmark::State& state) {
    auto graph = WaveformGraphView::create(kit::ui::Rect(0, 30, 375, 150), *tenMinutePeaks(), 2.0f, 1.0f);
    float direction = -5;
    for (auto _ : state) {
        graph->scrollWithOffset(direction);
        if (graph->contentOffset() > graph->contentWidth() || graph->contentOffset() < -375)
            direction = -direction;
    }
}
BENCHMARK(ScrollStep)->Unit(benchmark::kMicrosecond);

void PreviewTick(benchmark::State& state) {
    Editor editor;
    auto& screen = *editor.screen;
    const auto label = screen.playbackTimerLabel();
    screen.playSound();
    for (auto _ : state) {
        screen.updatePlaybackIndicators();
        // The trim played out (the engine renders on its own thread): play it again untimed.
        if (!screen.audioPlayer()->playing()) {
            state.PauseTiming();
            screen.playSound();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(label->text().data());
    }
}
BENCHMARK(PreviewTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    kit::markMainThread();
    std::filesystem::remove_all(benchHome());
    std::filesystem::create_directories(benchHome());
    kit::Sandbox::setHome((benchHome() / "home").string());
    TNVAudioManager::start();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The engine's thread may still run: the process ends without an orderly teardown of it.
    std::filesystem::remove_all(benchHome());
    std::_Exit(0);
}
