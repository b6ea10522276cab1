// Analyses one sound file into waveform peaks on the calling thread, as the library road does after its
// copy, and prints the number of peaks. Usage: peaks-bench FILE
#include <cstdio>
#include <filesystem>

#include "app/SoundProcessingUtils/SoundsFileConverter.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Sandbox.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: peaks-bench FILE\n");
        return 2;
    }
    kit::markMainThread();
    const auto home = std::filesystem::temp_directory_path() / "peaks-bench-home";
    kit::Sandbox::setHome(home.string());
    auto converter = tunavo::SoundsFileConverter::create();
    converter->createPeaksArray(argv[1]);
    while (kit::RunLoop::main().runOnce(kit::Clock::now())) {
    }  // hands the peaks over
    const auto peaks = converter->peaksArray();
    std::printf("%zu peaks\n", peaks ? peaks->size() : size_t(0));
    return peaks && !peaks->empty() ? 0 : 1;
}
