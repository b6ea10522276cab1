// Small sound files made in the tests: WAV files of generated samples, and a temporary folder.
#pragma once

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "kit/media/AudioFileEncoder.h"
#include "tests/support/TestFiles.h"

namespace mediatest {

// A fresh "tunavo-media-XXXXXX" folder, removed with everything in it at the end.
struct TempFolder : kit::testing::TemporaryFolder {
    TempFolder() : TemporaryFolder("tunavo-media") {}
};

// A 16-bit stereo WAV file whose sample (frame, channel) is given by `sample`.
inline void writeWav(const std::string& path, uint32_t frames, int rate,
                     const std::function<int16_t(uint32_t frame, int channel)>& sample, int channels = 2) {
    auto encoder = kit::AudioFileEncoder::create(path, {"wav", "pcm_s16le", rate, channels});
    if (!encoder) std::abort();
    std::vector<std::vector<int16_t>> planes(size_t(channels), std::vector<int16_t>(65536));
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min<uint32_t>(65536, frames - done);
        std::vector<const int16_t*> pointers;
        for (int c = 0; c < channels; ++c) {
            for (uint32_t j = 0; j < n; ++j) planes[size_t(c)][j] = sample(done + j, c);
            pointers.push_back(planes[size_t(c)].data());
        }
        if (!(*encoder)->write(pointers.data(), n)) std::abort();
        done += n;
    }
    if (!(*encoder)->finish()) std::abort();
}

// A tone that differs per channel and never repeats within a few seconds, so misplaced frames show.
inline int16_t tone(uint32_t frame, int channel) {
    return int16_t(12000.0 * std::sin(frame * (0.01 + 0.003 * channel)) + 3000.0 * std::sin(frame * 0.0001));
}

}  // namespace mediatest
