// The main of every test executable: the test runner's thread is the main thread. The log's buffer is
// written out around every test, so a test's lines stay beside its report and never land in another test's
// capture of stderr. A fault the application only logs and lives with (a broken interface file: kit/base/
// Fault.h) fails the test that meets it; a test that makes one on purpose takes it with a kit::FaultCapture.
// Each test process has a temporary folder of its own (TMPDIR), which must be empty when it ends: a test
// that leaves a file or folder behind fails the process, and the folder goes with it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "kit/base/Fault.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "tests/support/TestFiles.h"

namespace {

class LogFlusher : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { kit::flushLog(); }
    void OnTestEnd(const ::testing::TestInfo&) override { kit::flushLog(); }
};

// Never destroyed by the exit itself: a child forked by a death test runs the exit handlers and static
// destructors too, while the process that made the folder goes on using it.
kit::testing::TemporaryFolder* g_folder = nullptr;
pid_t g_folderOwner = 0;

// Run at exit after every static object made during the tests has ended (they were made after this was
// registered): what is left in the process's folder was left by a test.
void removeProcessTemporaryFolder() {
    if (::getpid() != g_folderOwner) return;
    std::error_code listing;
    bool left = false;
    for (std::filesystem::directory_iterator it(g_folder->path(), listing), end; !listing && it != end;
         it.increment(listing)) {
        std::fprintf(stderr, "a test left %s behind in the temporary folder\n", it->path().c_str());
        left = true;
    }
    delete g_folder;
    if (left) {
        std::fflush(stderr);
        ::_exit(1);
    }
}

// The variable that names the folder to the processes a test program starts.
constexpr const char* FolderVariable = "TUNAVO_TESTS_TEMPORARY_FOLDER";

// A test program started by another (a death test's child that runs the program afresh, a child a test
// kills midway) keeps the folder of the one that started it, which checks it when it ends.
void useProcessTemporaryFolder() {
    if (const char* inherited = std::getenv(FolderVariable); inherited && *inherited) return;
    g_folder = new kit::testing::TemporaryFolder("tunavo-tests");
    g_folderOwner = ::getpid();
    ::setenv("TMPDIR", g_folder->path().c_str(), 1);
    ::setenv(FolderVariable, g_folder->path().c_str(), 1);
    std::atexit(removeProcessTemporaryFolder);
}

}  // namespace

int main(int argc, char** argv) {
    useProcessTemporaryFolder();
    kit::markMainThread();
    kit::setFaultHandler([](const std::string& fault) { ADD_FAILURE() << "fault: " << fault; });
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new LogFlusher);
    return RUN_ALL_TESTS();
}
