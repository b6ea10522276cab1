// editor-save-bench SONG: the ringtone editor's work for a ringtone of 240-280 s of SONG with both fades and
// +6 semitones, the same job render-ringtone does from the song file: opening the song in the editor (its
// description and the screen, whose chain loads the song) and the save, from the name dialog's Return to the
// ringtone filed in Documents (the saved dialog's 1.0-second delay is not counted). What lies between, the
// screen settling and the settings, is not timed. Prints the wall and the CPU seconds (every thread of the
// process) of the two timed parts together. The editor runs in a fresh device home on the null output.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/Editor/SoundProcessingController.h"
#include "app/Editor/SoundProcessingControllerSaving.h"
#include "bench/support/EditorProcess.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/media/NullAudioOutput.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Window.h"

namespace {

using bench::processCpuSeconds;

// Wall and CPU seconds of the timed parts, added up.
struct Stopwatch {
    double wall = 0, cpu = 0;
    std::chrono::steady_clock::time_point wallStart;
    double cpuStart = 0;
    void start() {
        wallStart = std::chrono::steady_clock::now();
        cpuStart = processCpuSeconds();
    }
    void stop() {
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        cpu += processCpuSeconds() - cpuStart;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SONG\n", argv[0]);
        return 2;
    }
    const bench::EditorProcess process("editor-save-bench");

    Stopwatch timed;
    timed.start();
    auto track = tunavo::MediaTrack::initWithAudioURL(kit::Url::fileUrl(argv[1]));
    if (track->totalDuration() < 280) {
        std::fprintf(stderr, "%s is shorter than 280 s\n", argv[1]);
        return 1;
    }
    auto editor = tunavo::SoundProcessingController::create();
    editor->setPeaksArray(std::make_shared<std::vector<float>>(243, 0.5f));
    editor->setMediaTrack(track);
    editor->setTrackTitle(track->trackTitle());
    editor->setTrackDuration(track->totalDuration());
    auto window = kit::ui::Window::create(kit::ui::Screen::mainScreen().bounds());
    auto navigation = kit::ui::NavigationController::create(editor);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    editor->view();
    timed.stop();
    if (!editor->audioPlayer() || !editor->audioPlayer()->player()) {
        std::fprintf(stderr, "the editor could not load %s\n", argv[1]);
        return 1;
    }
    window->layoutAll();
    kit::RunLoop::main().runFor(0.5);

    // The job of render-ringtone: 240-280 s, both fades, +6 semitones (the trim set on the chain after the
    // save button has stopped the preview).
    for (int step = 0; step < 6; ++step) editor->incPitchShifting();
    editor->save();
    const double total = double(track->totalDuration());
    auto chain = editor->audioPlayer();
    chain->setLeftBoarderPercent(float(240 / total));
    chain->setRightBoarderPercent(float(280 / total));
    chain->setFadeIn(true);
    chain->setFadeOut(true);
    auto& saving = editor->saving();
    auto dialog = saving.themeNameDialog();
    if (!dialog) return 1;
    timed.start();
    saving.viewShouldDissmisWithName(*dialog, "Bench");
    const bool filed = kit::RunLoop::main().runUntil([&] { return saving.rifledSound() != nullptr; }, 600);
    timed.stop();
    const bool inDocuments =
        std::filesystem::exists(kit::Sandbox::join(kit::Sandbox::documentsPath(), "Bench.m4r"));
    if (!filed || !inDocuments) {
        std::fprintf(stderr, "the save did not file Bench.m4r in Documents\n");
        return 1;
    }
    std::printf("%.3f %.3f\n", timed.wall, timed.cpu);
    std::fflush(stdout);
    // The process ends here: the engine and the screens need no orderly teardown.
    std::_Exit(0);
}
