// The main thread. The first thread that asks (or the one that calls markMainThread) is the main thread;
// the application's entry, the simulated device and the test runner all mark it before anything else.
// UI objects, list models and the main run loop assert it.
#pragma once

#include <thread>

namespace kit {

// Makes the calling thread the main thread (tests and the launcher call this first).
void markMainThread();
bool isMainThread();
std::thread::id mainThreadId();

// Aborts with the caller's location when not on the main thread.
void assertMainThread(const char* what, const char* file, int line);

}  // namespace kit

#define KIT_ASSERT_MAIN_THREAD() ::kit::assertMainThread(__func__, __FILE__, __LINE__)
