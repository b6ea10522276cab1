// song-open-bench SONG: opens SONG as the ringtone editor does, in a fresh device home on the null output:
// the source screen's peak analysis of the file, then the editor screen, whose preview player decodes the
// whole song into memory. Prints one line: the frames the player holds, the decoded sound's bytes (16-bit
// stereo), the process's resident size before the song was touched and its peak (VmHWM), the processor
// time (user and system, every thread) and the wall time of the opening.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/Editor/SoundProcessingController.h"
#include "app/SoundProcessingUtils/SoundsFileConverter.h"
#include "bench/support/EditorProcess.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Window.h"

namespace {

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
long long statusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size())) * 1024;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SONG\n", argv[0]);
        return 2;
    }
    const bench::EditorProcess process("song-open-bench");
    auto window = kit::ui::Window::create(kit::ui::Screen::mainScreen().bounds());
    const long long before = statusBytes("VmRSS");
    const double cpuBefore = bench::processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();

    // The source screen: the peaks of the song, read block by block.
    auto converter = tunavo::SoundsFileConverter::create();
    converter->createPeaksArray(argv[1]);
    // The peaks reach the converter on the main queue: first an empty list, the full one at the end.
    kit::RunLoop::main().runUntil(
        [&] { return converter->peaksArray() != nullptr && !converter->peaksArray()->empty(); }, 600);
    auto peaks = converter->peaksArray();
    if (!peaks || peaks->empty()) {
        std::fprintf(stderr, "no peaks for %s\n", argv[1]);
        return 1;
    }

    // The editor screen: its view's loading makes the preview chain, which decodes the whole song.
    auto track = tunavo::MediaTrack::initWithAudioURL(kit::Url::fileUrl(argv[1]));
    auto editor = tunavo::SoundProcessingController::create();
    editor->setPeaksArray(peaks);
    editor->setMediaTrack(track);
    editor->setTrackTitle(track->trackTitle());
    editor->setTrackDuration(track->totalDuration());
    auto navigation = kit::ui::NavigationController::create(editor);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    editor->view();
    window->layoutAll();
    auto chain = editor->audioPlayer();
    if (!chain || !chain->player()) {
        std::fprintf(stderr, "the editor did not open %s\n", argv[1]);
        return 1;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = bench::processCpuSeconds() - cpuBefore;
    const uint32_t frames = chain->player()->lengthInFrames();
    std::printf("frames %u pcm %llu before %lld peak %lld cpu %.3f wall %.3f\n", frames,
                (unsigned long long)frames * 4, before, statusBytes("VmHWM"), cpu, wall);
    std::fflush(stdout);
    // The process ends here: the engine and the screens need no orderly teardown.
    std::_Exit(0);
}
