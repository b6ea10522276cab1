// The main of every test executable: the test runner's thread is the main thread. The log's buffer is
// written out around every test, so a test's lines stay beside its report and never land in another test's
// capture of stderr. A fault the application only logs and lives with (a broken interface file: kit/base/
// Fault.h) fails the test that meets it; a test that makes one on purpose takes it with a kit::FaultCapture.
#include <gtest/gtest.h>

#include "kit/base/Fault.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"

namespace {

class LogFlusher : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { kit::flushLog(); }
    void OnTestEnd(const ::testing::TestInfo&) override { kit::flushLog(); }
};

}  // namespace

int main(int argc, char** argv) {
    kit::markMainThread();
    kit::setFaultHandler([](const std::string& fault) { ADD_FAILURE() << "fault: " << fault; });
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new LogFlusher);
    return RUN_ALL_TESTS();
}
