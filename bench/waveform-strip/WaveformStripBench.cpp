// The trim strip's per-frame work on a 10-minute sound (1,620 peaks, as the editor analyses a long sound
// for the 375-point phone) in a 375-point strip:
// - PrescrollTick: one prescroll tick of the right pin held at the right edge, with the delegate's notice.
//   The delegate does what the editor's answer does on the view side: it reads the trim as fractions,
//   keeps them within 0..1 and formats the two trim labels' texts.
// - ScrollStep: one 5-point scroll step of the tiled waveform (moves layers, recycles at most one tile).
// - PreviewTick: one preview tick's move of the ribbon's play line.
// Goals: 1 ms or less for a prescroll tick, 0.1 ms or less for a scroll step and a preview tick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/Views/SoundProcessingViews/WaveformDraggerView.h"
#include "kit/base/Thread.h"
#include "kit/ui/Window.h"

namespace {

using namespace tunavo;

constexpr size_t kTenMinutePeaks = 1620;
constexpr double kTenMinutes = 600;

std::vector<float> tenMinutePeaks() {
    std::vector<float> peaks(kTenMinutePeaks);
    for (size_t i = 0; i < peaks.size(); ++i) peaks[i] = float((i * 37) % 100) / 100.0f;
    return peaks;
}

// The view side of the editor's answer to a trim change.
struct TrimLabels : WaveformDraggerViewDelegate {
    std::weak_ptr<WaveformDraggerView> strip;
    char left[16] = {};
    char right[16] = {};
    void soundOffsetsChanged() override {
        auto s = strip.lock();
        if (!s) return;
        float from = 0, to = 0;
        s->leftPinOffset(from, to);
        from = std::clamp(from, 0.0f, 1.0f);
        to = std::clamp(to, 0.0f, 1.0f);
        const auto format = [](char* out, double seconds) {
            const int whole = int(seconds);
            std::snprintf(out, 16, "%02d:%02d", whole / 60, whole % 60);
        };
        format(left, from * kTenMinutes);
        format(right, to * kTenMinutes);
    }
    void indicatorPointedAtPercent(float) override {}
};

struct Strip {
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create(kit::ui::Rect(0, 0, 375, 667));
    std::shared_ptr<WaveformDraggerView> strip = WaveformDraggerView::create();
    std::shared_ptr<TrimLabels> labels = std::make_shared<TrimLabels>();
    Strip() {
        strip->setFrame(kit::ui::Rect(0, 300, 375, 180));
        strip->setRibbonMaxStretch(108);  // 40 s of 600 in 1,620 peaks 2 points apart
        strip->setRibbonMinStretch(1);
        strip->setupWaveformWithPeaks(tenMinutePeaks());
        labels->strip = strip;
        strip->setDelegate(labels);
        window->addSubview(strip);
        strip->wantDragForOffset(*strip->rightPin(), 1000);  // the right pin on the right border
    }
};

void PrescrollTick(benchmark::State& state) {
    Strip s;
    auto& graph = *s.strip->graphView();
    for (auto _ : state) {
        s.strip->scrollWaveView(*s.strip->rightPin());
        // At the waveform's end, start over untimed, so every tick scrolls and notifies.
        if (graph.contentOffset() + 351 >= graph.contentWidth() - 5) {
            state.PauseTiming();
            for (int i = 0; i < 200 && graph.contentOffset() > -24; ++i) s.strip->dragWaveformForDistance(50);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(s.labels->left[0]);
    }
}
BENCHMARK(PrescrollTick)->Unit(benchmark::kMicrosecond);

void ScrollStep(benchmark::State& state) {
    auto graph = WaveformGraphView::create(kit::ui::Rect(0, 30, 375, 150), tenMinutePeaks(), 2.0f, 1.0f);
    float direction = -5;
    for (auto _ : state) {
        graph->scrollWithOffset(direction);
        if (graph->contentOffset() > graph->contentWidth() || graph->contentOffset() < -375)
            direction = -direction;
    }
}
BENCHMARK(ScrollStep)->Unit(benchmark::kMicrosecond);

void PreviewTick(benchmark::State& state) {
    Strip s;
    auto& ribbon = *s.strip->ribbonView();
    float percent = 0;
    for (auto _ : state) {
        percent += 1.0f / 600;
        if (percent > 1) percent = 0;
        ribbon.setStreamPercent(percent);
        benchmark::DoNotOptimize(ribbon.indicatorPosition());
    }
}
BENCHMARK(PreviewTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    kit::markMainThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
