// What every fuzz target shares: a process-wide set-up (the calling thread is the main thread, the
// sandbox home is a fresh temporary folder removed at exit), a check that stops the run when a property
// fails, and the input as text. The targets run one input at a time on the thread that calls them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/foundation/data/Value.h"

namespace tunavo::fuzz {

// Idempotent; every target calls it first.
void setUp();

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
