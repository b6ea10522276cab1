// What other threads may ask of the application and the screen: background tasks begun and ended on
// worker threads, which URLs can be opened, and the screen's fixed and native values.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kit/base/Thread.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Device.h"
#include "kit/ui/Application.h"
#include "kit/ui/Screen.h"

namespace kit::ui {
namespace {

// Calls the application from worker threads and checks the outcome on the test's own thread, which
// also runs the main loop. Workers reach it through sharedApplicationFromAnyThread, while the
// fixture holds a reference from sharedApplication. Threads are joined before their results are
// read, so plain vectors and a bool are enough for those. The application and device are shared by
// the whole process, so the fixture resets both after each test.
class AnyThreadServices : public ::testing::Test {
protected:
    void TearDown() override {
        Application::reset();
        kit::Device::current().reset();
    }
    Application& app = Application::sharedApplication();
};

TEST_F(AnyThreadServices, BackgroundTasksFromWorkerThreadsExpireOnTheMainThread) {
    kit::ManualClockScope clock;
    constexpr int Threads = 4;
    constexpr int TasksPerThread = 50;
    // One list per worker, all made up front: no two threads push into the same vector, and the
    // outer one never reallocates while they run.
    std::vector<std::vector<BackgroundTaskIdentifier>> kept(Threads);
    std::atomic<int> expiredOffMain{0};
    std::atomic<int> expired{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        // t is captured by value because the loop changes it while workers run; the rest may be
        // captured by reference since the workers are joined in this function.
        workers.emplace_back([&, t] {
            auto& shared = Application::sharedApplicationFromAnyThread();
            for (int i = 0; i < TasksPerThread; ++i) {
                auto task = shared.beginBackgroundTaskWithExpirationHandler([&] {
                    ++expired;
                    if (!kit::isMainThread()) ++expiredOffMain;
                });
                // Even values of i are ended at once and odd ones kept, so each worker leaves 25
                // of its 50 tasks running.
                if (i % 2 == 0) {
                    shared.endBackgroundTask(task);
                } else {
                    kept[t].push_back(task);
                }
            }
        });
    }
    for (auto& worker : workers) worker.join();
    std::vector<BackgroundTaskIdentifier> all;
    for (const auto& list : kept) all.insert(all.end(), list.begin(), list.end());
    // adjacent_find only sees neighbours, so duplicates must be sorted together first. The
    // comparison with runningBackgroundTasks also needs this ascending order.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "every identifier is new";
    EXPECT_EQ(app.runningBackgroundTasks(), all);

    // A task's expiry may end it from another thread while the device is still expiring the rest.
    BackgroundTaskIdentifier handedOff = BackgroundTaskInvalid;
    // Captured by reference and assigned after the call returns, so the handler sees the real
    // identifier when it runs later.
    handedOff = app.beginBackgroundTaskWithExpirationHandler([&] {
        // The main thread waits in join while the other thread ends the task. If the application
        // held a lock during its handlers that endBackgroundTask also needs, this would hang.
        std::thread([&] {
            Application::sharedApplicationFromAnyThread().endBackgroundTask(handedOff);
        }).join();
    });
    app.setApplicationState(ApplicationState::Background);
    kit::RunLoop::main().runFor(Application::BackgroundTimeLimit + 1);
    // 4 * 50 / 2 = 100: tasks that were ended do not expire, and the handed-off task does not
    // touch this counter.
    EXPECT_EQ(expired, Threads * TasksPerThread / 2);
    EXPECT_EQ(expiredOffMain, 0);
    EXPECT_TRUE(app.runningBackgroundTasks().empty());
}

TEST_F(AnyThreadServices, OnlyWebAddressesAndSchemesOfInstalledApplicationsOpen) {
    app.setApplicationInstalledForScheme("Tunavo", true);
    app.setApplicationInstalledForScheme("gone", true);
    app.setApplicationInstalledForScheme("gone", false);
    struct Case {
        const char* url;
        bool opens;
    };
    for (Case c : {Case{"http://example.com/", true}, Case{"HTTPS://example.com/a?b=c", true},
                   Case{"tunavo://open/1", true}, Case{"TUNAVO://open", true}, Case{"tunavo://", true},
                   Case{"gone://x", false}, Case{"other://x", false}, Case{"file:///etc/hosts", false},
                   Case{"mailto:a@example.com", false}, Case{"", false}, Case{"no scheme at all", false}}) {
        SCOPED_TRACE(c.url);
        bool fromWorker = false;
        std::thread([&] {
            fromWorker = Application::sharedApplicationFromAnyThread().canOpenURL(c.url);
        }).join();
        EXPECT_EQ(fromWorker, c.opens);
    }
}

TEST_F(AnyThreadServices, FixedBoundsStayPortraitAndNativeBoundsCountPixels) {
    auto& device = kit::Device::current();
    auto& screen = Screen::mainScreen();
    device.setScreenSize({414, 736});
    device.setScreenScale(3);
    // Landscape swaps the sides of bounds, so its width becomes 736, while the fixed bounds stay
    // 414 by 736.
    app.setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(screen.bounds().width(), 736);
    EXPECT_EQ(screen.fixedCoordinateSpaceBounds().width(), 414);
    EXPECT_EQ(screen.fixedCoordinateSpaceBounds().height(), 736);
    EXPECT_EQ(screen.nativeScale(), 3) << "the screen scale unless the device draws at another";
    EXPECT_EQ(screen.nativeBounds().width(), 1242);
    // Native pixels now follow this factor instead of the screen scale: 414 * 2.608 is about
    // 1079.7 and 736 * 2.608 about 1919.5, where a scale of 3 gave 1242 across. scale() itself
    // stays 3.
    device.setNativeScale(2.608);
    EXPECT_NEAR(screen.nativeBounds().width(), 1079.7, 0.1);
    EXPECT_NEAR(screen.nativeBounds().height(), 1919.5, 0.1);
    EXPECT_EQ(screen.scale(), 3);
}

}  // namespace
}  // namespace kit::ui
