// What every fuzz target shares: a set-up (once per process: the calling thread is the main thread, the
// sandbox home is a fresh temporary folder removed at exit; for each input: a limit on the processor time
// it may use), a check that stops the run when a property fails, and the input as text. The targets run
// one input at a time on the thread that calls them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/foundation/data/Value.h"

namespace tunavo::fuzz {

// The processor time one input may use. It is counted in processor time, not on the wall clock, so an
// input that only waits for a processor on a busy machine is never taken for one that runs away.
inline constexpr double ProcessorSecondsPerInput = 30;

// Every target calls it first, for each input: the process-wide set-up the first time, and the limit
// of ProcessorSecondsPerInput counted again from now.
void setUp();

// Counts `seconds` of the process's processor time (all its threads) from now; past them the process says
// so and aborts, so libFuzzer keeps the input as a crash and the replay fails. 0 lifts the limit.
void limitProcessorTime(double seconds);

// Prints what failed and aborts, so libFuzzer keeps the input as a crash and the replay fails.
void require(bool holds, const char* what);

inline std::string text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

inline kit::Data bytes(const uint8_t* data, size_t size) {
    return kit::Data(data, data + size);
}

}  // namespace tunavo::fuzz

// The entry point each target defines; libFuzzer or the replay driver calls it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
