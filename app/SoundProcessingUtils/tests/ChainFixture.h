// The audio engine of the application on the null output (2,048-frame blocks) under the manual clock,
// with what it plays captured, and sound files made for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/SoundProcessingUtils/SoundPlayer.h"
#include "app/SoundProcessingUtils/SoundRiflerDelegate.h"
#include "app/SoundProcessingUtils/TNVAudioManager.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/media/AudioFileWriter.h"
#include "kit/media/NullAudioOutput.h"
#include "kit/media/tests/MediaFixtures.h"
#include "tests/support/ScopedRuntime.h"

namespace tunavo {

namespace chaintest {

constexpr uint32_t kRate = 44100;

// Every notice of the offline render, in order.
struct RenderRecorder : SoundRiflerDelegate {
    std::vector<float> progress;
    std::vector<std::string> endings;
    void fileProcessed(const std::shared_ptr<void>&) override {}
    void fileRifled(const std::shared_ptr<SoundProcessor>&) override { endings.push_back("fileRifled"); }
    void rifleFailed(const std::shared_ptr<SoundProcessor>&) override { endings.push_back("rifleFailed"); }
    void processingProgress(float fraction) override { progress.push_back(fraction); }
    void convertedProgress(float) override {}
};

class ChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Clock::useManual(1.0e9);
        TNVAudioManager::start();
        engine = TNVAudioManager::controller();
        engine->nullOutput()->setBlockFrames(2048);
        engine->nullOutput()->setCapture([this](const kit::AudioBufferList& audio, uint32_t frames) {
            for (uint32_t i = 0; i < frames; ++i)
                for (int c = 0; c < 2; ++c)
                    heard[size_t(c)].push_back(static_cast<const int16_t*>(audio.mBuffers[c].mData)[i]);
        });
    }
    void TearDown() override {
        writerTap.reset();
        kit::GlobalQueue::waitIdle(30);
        kit::RunLoop::main().runFor(0.01);
        engine->stop();
        engine.reset();
        TNVAudioManager::resetForTests();
        kit::RunLoop::main().reset();
        kit::Clock::useReal();
    }

    // A stereo WAV file of `seconds` of the test tone (or of `sample`).
    std::string makeFile(const std::string& name, double seconds,
                         std::function<int16_t(uint32_t, int)> sample = mediatest::tone) {
        const auto path = folder.file(name);
        mediatest::writeWav(path, uint32_t(seconds * kRate), int(kRate), sample);
        return path;
    }

    // Renders to `target` and waits for the ending notice; the blocks handed to the writer are kept.
    void render(const std::shared_ptr<SoundProcessor>& chain, const std::string& target) {
        blocks = 0;
        rendered[0].clear(), rendered[1].clear();
        writerTap.emplace(kit::AudioFileWriter::staticClass(), [this](kit::AudioFileWriter& writer,
                                                                      const kit::AudioBufferList& audio,
                                                                      uint32_t frames) {
            ++blocks;
            for (uint32_t i = 0; i < frames; ++i)
                for (int c = 0; c < 2; ++c)
                    rendered[size_t(c)].push_back(static_cast<const int16_t*>(audio.mBuffers[c].mData)[i]);
            return writerTap->previous()(writer, audio, frames);
        });
        chain->setDelegate(recorder);
        chain->rifleSoundToPath(target);
        ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return !recorder->endings.empty(); }, 120));
        kit::GlobalQueue::waitIdle(30);
        kit::RunLoop::main().runUntil([] { return false; }, 0.02);
        writerTap.reset();
    }

    size_t heardFrames() const { return heard[0].size(); }

    mediatest::TempFolder folder;
    std::shared_ptr<kit::AudioEngine> engine;
    std::vector<int16_t> heard[2];
    std::shared_ptr<RenderRecorder> recorder = std::make_shared<RenderRecorder>();
    int blocks = 0;
    std::vector<int16_t> rendered[2];
    // The render's writer hands its blocks to `rendered` too while this lives.
    std::optional<tunavo::testing::ScopedReplacement<kit::AudioFileWriterAddAudio>> writerTap;
};

}  // namespace chaintest

}  // namespace tunavo
