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

namespace {

class LogFlusher : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { kit::flushLog(); }
    void OnTestEnd(const ::testing::TestInfo&) override { kit::flushLog(); }
};

std::string& processTemporaryFolder() {
    static std::string folder;
    return folder;
}
pid_t g_folderOwner = 0;

// Run at exit after every static object made during the tests has ended (they were made after this was
// registered): what is left in the process's folder was left by a test.
// A child forked by a death test ends through here too, while the process that made the folder goes on.
void removeProcessTemporaryFolder() {
    if (::getpid() != g_folderOwner) return;
    const std::filesystem::path folder = processTemporaryFolder();
    std::error_code listing;
    bool left = false;
    for (std::filesystem::directory_iterator it(folder, listing), end; !listing && it != end;
         it.increment(listing)) {
        std::fprintf(stderr, "a test left %s behind in the temporary folder\n", it->path().c_str());
        left = true;
    }
    std::error_code ignored;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(folder, ignored);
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
    std::string pattern = (std::filesystem::temp_directory_path() / "tunavo-tests-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror(("cannot make the temporary folder " + pattern).c_str());
        std::exit(1);
    }
    processTemporaryFolder() = pattern;
    g_folderOwner = ::getpid();
    ::setenv("TMPDIR", pattern.c_str(), 1);
    ::setenv(FolderVariable, pattern.c_str(), 1);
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
