// The device's microphone. There is no sound card input here: the simulated device (or a test) chooses a
// sound file, and whoever records reads it through a capture as a live input at the recording format
// (44,100 Hz, mono, 16-bit), then silence once the file's sound is over. One microphone for the process;
// the input is set on any thread (usually the main one); a capture belongs to the one thread reading it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/base/Error.h"

namespace kit {

class Microphone {
public:
    static constexpr double SampleRate = 44100;

    static Microphone& shared();

    // Decodes the whole file as the new input. On failure the previous input stays.
    ErrorOr<void> setInputFile(const std::string& path);
    // No input: captures hear silence.
    void clearInput();
    std::optional<std::string> inputFile() const;
    // Seconds of sound in the input; 0 without one.
    double inputDuration() const;

    // What a recorder hears from the moment it starts: the input from its beginning, then silence. A
    // later change of input does not reach a capture already started.
    class Capture {
    public:
        // Fills `frames` samples; returns how many of them came from the input (the rest are silence).
        uint32_t read(int16_t* samples, uint32_t frames);
        uint64_t position() const { return m_position; }
        bool reachedEndOfInput() const;

    private:
        friend class Microphone;
        explicit Capture(std::shared_ptr<const std::vector<int16_t>> input) : m_input(std::move(input)) {}
        std::shared_ptr<const std::vector<int16_t>> m_input;
        uint64_t m_position = 0;
    };
    Capture startCapture() const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const std::vector<int16_t>> m_samples;
    std::optional<std::string> m_path;
};

}  // namespace kit
