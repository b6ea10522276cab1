// A list screen drawn frame after frame: a 320 x 568 window at scale 2 holding a table of 200 rows in the
// subtitle style (title and artist, Latin text, every third title too long for its row and cut with "…"),
// scrolled by a few points before each frame, so every frame lays out, measures, cuts and draws a
// screenful of labels. Prints the wall and main-thread CPU time per frame.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kit/base/Thread.h"
#include "kit/ui/Image.h"
#include "kit/ui/Label.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/TableView.h"
#include "kit/ui/Window.h"

namespace {

constexpr const char* RowIdentifier = "Row";
constexpr int Rows = 200;

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

class Titles : public kit::ui::TableViewDataSource {
public:
    Titles() {
        const char* words[] = {"Morning", "Bells", "Retro", "Phone", "Marimba", "Chimes", "Soft", "Beat"};
        for (int i = 0; i < Rows; ++i) {
            std::string title =
                "Track " + std::to_string(i + 1) + " " + words[i % 8] + " " + words[(i / 8) % 8];
            if (i % 3 == 0) title += " (Extended Remix for the Long Summer Evenings)";
            m_titles.push_back(title);
        }
    }
    int64_t numberOfRowsInSection(kit::ui::TableView&, int64_t) override { return Rows; }
    std::shared_ptr<kit::ui::TableViewCell> cellForRowAtIndexPath(kit::ui::TableView& table,
                                                                  const kit::ui::IndexPath& path) override {
        auto cell = table.dequeueReusableCellWithIdentifier(RowIdentifier, path);
        cell->textLabel()->setText(m_titles[static_cast<size_t>(path.row)]);
        cell->detailTextLabel()->setText("Artist " + std::to_string(path.row % 17));
        return cell;
    }

private:
    std::vector<std::string> m_titles;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace kit::ui;
    kit::markMainThread();
    const int frames = argc > 1 ? std::atoi(argv[1]) : 400;
    const char* lastFrame = argc > 2 ? argv[2] : nullptr;  // where to save the last frame as PNG
    auto window = Window::create(Rect{0, 0, 320, 568});
    window->makeKeyAndVisible();
    auto table = TableView::create(Rect{0, 0, 320, 568});
    window->addSubview(table);
    table->registerClass([] { return TableViewCell::create(TableViewCellStyle::Subtitle, RowIdentifier); },
                         RowIdentifier);
    auto titles = std::make_shared<Titles>();
    table->setDataSource(titles);
    window->layoutAll();
    const double range = table->contentSize().height - 568;
    auto frame = [&](int i) {
        table->setContentOffset({0, range > 0 ? double((i * 7) % int(range)) : 0});
        window->layoutAll();
        return Renderer::renderWindows(2);
    };
    for (int i = 0; i < 20; ++i) frame(i);  // warm-up: caches of faces and glyphs
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    size_t drawn = 0;
    std::shared_ptr<Image> last;
    for (int i = 0; i < frames; ++i) {
        last = frame(i);
        drawn += last ? 1 : 0;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = cpuSeconds() - cpuStart;
    std::printf("%d frames (%zu drawn): %.3f ms wall, %.3f ms CPU per frame\n", frames, drawn,
                wall * 1e3 / frames, cpu * 1e3 / frames);
    if (lastFrame && last && !Renderer::writePNG(*last, lastFrame)) {
        std::fprintf(stderr, "cannot write %s\n", lastFrame);
        return 1;
    }
    return drawn == size_t(frames) ? 0 : 1;
}
