/*
 * Exercises error values, log capture, main-thread identity, allocation counting and the
 * uncaught-exception handler through their public calls. Captures and the handler are process-wide
 * state, so a test must undo what it installs, while allocation counts belong to one thread. Cases
 * that end the process run inside EXPECT_DEATH, whose child process dies in place of the runner
 * and whose stderr is matched.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <memory>
#include <thread>
#include <vector>

#include "kit/base/Error.h"
#include "kit/base/Exception.h"
#include "kit/base/Log.h"
#include "kit/base/NoAllocationGuard.h"
#include "kit/base/Thread.h"

namespace {

kit::ErrorOr<int> half(int value) {
    if (value % 2) return kit::fail("Test", 7, "odd value " + std::to_string(value));
    return value / 2;
}

TEST(ErrorOr, CarriesValueOrError) {
    EXPECT_EQ(half(8).value(), 4);
    auto odd = half(3);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().domain, "Test");
    EXPECT_EQ(odd.error().code, 7);
    EXPECT_EQ(odd.error().toString(), "Test 7: odd value 3");
}

TEST(Log, CaptureRecordsLinesFromAnyThreadAndNests) {
    kit::LogCapture outer;
    {
        // The active capture is shared by all threads, so the worker's line lands here and outer
        // does not see it.
        kit::LogCapture inner;
        std::thread([] { kit::logf("worker %d\n", 3); }).join();
        EXPECT_EQ(inner.lines(), std::vector<std::string>{"worker 3"});
    }
    // The end of inner's scope made outer the active capture again.
    kit::log("after");
    EXPECT_EQ(outer.lines(), std::vector<std::string>{"after"});
    EXPECT_EQ(kit::format("%s-%03d", "a", 7), "a-007");
}

TEST(Thread, MainThreadIsTheRunnersThread) {
    EXPECT_TRUE(kit::isMainThread());
    // Starts as true so that the check below passes only if the worker really stored false.
    bool onWorker = true;
    std::thread([&] { onWorker = kit::isMainThread(); }).join();
    EXPECT_FALSE(onWorker);
}

TEST(NoAllocationGuard, CountsAllocationsOnlyInsideTheGuardAndOnItsThread) {
    kit::NoAllocationGuard guard;
    int value = 0;
    value += 1;  // no allocation
    EXPECT_EQ(guard.allocations(), 0u);
    std::thread([] { auto p = std::make_unique<int>(1); }).join();  // another thread: not counted
    // Starting a thread may itself allocate on this thread, so a fresh baseline is taken here
    // instead of expecting zero.
    auto size = guard.allocations();
    auto p = std::make_unique<std::vector<int>>(100);
    EXPECT_GT(guard.allocations(), size);
    EXPECT_EQ(value, 1);
}

// Stores through a volatile pointer keep an allocation the optimiser would otherwise remove.
int* volatile g_keptAllocation = nullptr;

TEST(NoAllocationGuardDeathTest, StrictModeAbortsAtTheFirstAllocation) {
    EXPECT_DEATH(
        {
            kit::NoAllocationGuard guard(true);
            g_keptAllocation = new int(1);
        },
        "must not allocate");
}

// GCC announces AddressSanitizer with a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define BASE_TESTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BASE_TESTS_ASAN 1
#endif
#endif

#if defined(BASE_TESTS_ASAN)
// The guard counts through the sanitizer's hooks, so AddressSanitizer keeps its own operator new and
// delete and still reports an array released as a single object.
TEST(NoAllocationGuardDeathTest, AddressSanitizerStillReportsMismatchedNewAndDelete) {
    EXPECT_DEATH(
        {
            g_keptAllocation = new int[4];
            ::operator delete(g_keptAllocation);
        },
        "alloc-dealloc-mismatch");
}

// The hooks see C allocations as well as operator new.
TEST(NoAllocationGuard, CountsMallocThroughTheSanitizerHooks) {
    kit::NoAllocationGuard guard;
    // The volatile pointer keeps the optimiser from dropping the malloc and free pair, which would
    // leave the count at 0.
    void* volatile block = std::malloc(32);
    EXPECT_EQ(guard.allocations(), 1u);
    std::free(block);
}
#endif

// The terminate handler has to be set before the kit handler, because the first
// setUncaughtExceptionHandler call saves whatever is installed then; in the other order the hook
// itself would be replaced. GoogleTest runs suites named DeathTest first, so the test below has
// not yet installed the hook.
TEST(ExceptionDeathTest, UncaughtNamedExceptionReachesTheHandlerThenThePreviousTerminate) {
    EXPECT_DEATH(
        {
            std::set_terminate([] {
                std::fputs("previous terminate ran\n", stderr);
                std::abort();
            });
            kit::setUncaughtExceptionHandler([](const kit::Exception& e) {
                std::fprintf(stderr, "handler saw %s / %s\n", e.name().c_str(), e.reason().c_str());
            });
            std::thread([] { throw kit::Exception("TSLibraryImportException", "bad track"); }).join();
        },
        "handler saw TSLibraryImportException / bad track\nprevious terminate ran");
}

TEST(Exception, HandlerReplacementReturnsThePreviousOne) {
    int calls = 0;
    auto first = [&](const kit::Exception&) { ++calls; };
    kit::setUncaughtExceptionHandler(first);
    // The handler refers to the local counter, so it must leave the global slot before this test
    // returns.
    auto previous = kit::setUncaughtExceptionHandler(nullptr);
    ASSERT_TRUE(previous);
    previous(kit::Exception("A", "b"));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(kit::uncaughtExceptionHandler());
}

}  // namespace
