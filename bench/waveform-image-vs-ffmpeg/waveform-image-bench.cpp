// Renders the waveform image of one sound file through the renderer's entry (reading and drawing on a global
// queue, the completion on the main queue, the PNG written to Documents) and prints the picture's size.
// Usage: waveform-image-bench FILE
#include <cstdio>
#include <filesystem>

#include "app/Views/SoundProcessingViews/UIImageWaveForm.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Sandbox.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: waveform-image-bench FILE\n");
        return 2;
    }
    kit::markMainThread();
    const auto home = std::filesystem::temp_directory_path() / "waveform-image-bench-home";
    std::filesystem::create_directories(home / "Documents");
    kit::Sandbox::setHome(home.string());
    bool done = false;
    std::shared_ptr<kit::ui::Image> image;
    tunavo::UIImageWaveForm::initWithAudioURL(kit::Url::fileUrl(argv[1]), 100, 2,
                                              [&](std::shared_ptr<kit::ui::Image> result) {
                                                  image = std::move(result);
                                                  done = true;
                                              });
    kit::RunLoop::main().runUntil([&] { return done; }, 600);
    if (!image) {
        std::fprintf(stderr, "waveform-image-bench: no picture for %s\n", argv[1]);
        return 1;
    }
    std::printf("%.0f x %.0f points\n", image->size().width, image->size().height);
    return 0;
}
