#include "kit/base/Thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace kit {
namespace {

std::atomic<std::thread::id> g_main{};

}  // namespace

void markMainThread() {
    g_main.store(std::this_thread::get_id());
}

std::thread::id mainThreadId() {
    std::thread::id none{};
    // The first thread to ask becomes the main thread when nobody marked one.
    g_main.compare_exchange_strong(none, std::this_thread::get_id());
    return g_main.load();
}

bool isMainThread() {
    return mainThreadId() == std::this_thread::get_id();
}

void assertMainThread(const char* what, const char* file, int line) {
    if (isMainThread()) return;
    std::fprintf(stderr, "%s:%d: %s must run on the main thread\n", file, line, what);
    std::abort();
}

}  // namespace kit
