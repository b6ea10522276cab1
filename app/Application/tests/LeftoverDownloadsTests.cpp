// A sound's download killed midway (SIGKILL: no background step, no cancel) leaves its partial file in
// Caches; the next launch removes it. It removes only the partial files of the downloader's own naming that
// no transfer owns: a transfer under way in this run keeps its file, and other files stay whatever their
// names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/Application/ApplicationSetup.h"
#include "app/Application/tests/AppDelegateFixture.h"
#include "app/Browsing/SoundDownloader.h"
#include "kit/base/Log.h"
#include "kit/net/tests/LoopbackServer.h"

extern char** environ;

namespace tunavo::apptest {
namespace {

namespace fs = std::filesystem;

constexpr const char* ChildHomeVariable = "TUNAVO_KILLED_DOWNLOAD_HOME";
constexpr const char* ChildURLVariable = "TUNAVO_KILLED_DOWNLOAD_URL";
constexpr const char* ChildTest = "KilledDownloadChild.DISABLED_FetchesUntilKilled";
constexpr const char* KilledTitle = "Half a bell";
constexpr size_t BodySize = 400000;
constexpr double Patience = 60;  // real seconds for the child to write its first half

std::shared_ptr<Sound> soundOf(int32_t id, const std::string& title, const std::string& url) {
    auto sound = Sound::create();
    sound->setID(id);
    sound->setTitle(title);
    sound->setUrl(url);
    return sound;
}

// The child process: fetches a sound into the home it is given until it is killed. It runs only when the
// test below starts it.
TEST(KilledDownloadChild, DISABLED_FetchesUntilKilled) {
    const char* home = std::getenv(ChildHomeVariable);
    const char* url = std::getenv(ChildURLVariable);
    if (!home || !url) GTEST_SKIP() << "started only by the kill test";
    kit::Sandbox::setHome(home);
    auto downloader = SoundDownloader::create();
    downloader->downloadSound(soundOf(1, KilledTitle, url));
    kit::RunLoop::main().runUntil([] { return false; }, 2 * Patience);
}

class LeftoverDownloads : public AppDelegateFixture {
public:
    // "/half/<name>": a WAV body of which half comes at once and the rest never, until the test ends.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    kit::testing::LoopbackServer server{[stop = stop](httplib::Server& s) {
        s.Get(R"(/half/.*)", [stop](const httplib::Request&, httplib::Response& response) {
            std::string body(BodySize, '\x80');
            body.replace(0, 12, std::string("RIFF\0\0\0\0WAVE", 12));
            response.set_content_provider(BodySize, "audio/wav",
                                          [stop, body](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset == 0) return sink.write(body.data(), BodySize / 2);
                                              while (!*stop && sink.is_writable())
                                                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                              return false;
                                          });
        });
    }};
    ~LeftoverDownloads() override { *stop = true; }

    pid_t spawnChild() {
        std::string program = fs::read_symlink("/proc/self/exe").string();
        std::string filter = kit::format("--gtest_filter=%s", ChildTest);
        std::string disabled = kit::format("--gtest_also_run_disabled_tests");
        std::vector<char*> argv = {program.data(), filter.data(), disabled.data(), nullptr};
        std::vector<std::string> variables = {
            kit::format("%s=%s", ChildHomeVariable, home.path().c_str()),
            kit::format("%s=%s", ChildURLVariable, server.url("/half/bell.m4r").c_str())};
        // Not this run's GoogleTest shard: the child's one test would fall in another shard and never run.
        for (char** entry = environ; *entry; ++entry)
            if (!std::string_view(*entry).starts_with("GTEST_")) variables.emplace_back(*entry);
        std::vector<char*> envp;
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        // The child's report would only mix with this test's.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
};

TEST_F(LeftoverDownloads, TheNextLaunchRemovesWhatAKilledDownloadLeftAndNothingElse) {
    const std::string caches = kit::Sandbox::cachesPath();
    const std::string library = kit::Sandbox::libraryPath();
    const std::string killedFile = caches + "/" + KilledTitle + SoundDownloader::DownloadSuffix;
    const pid_t child = spawnChild();
    ASSERT_GT(child, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(Patience);
    std::error_code error;
    auto sizeOf = [](const std::string& path) {
        std::error_code missing;
        const auto size = fs::file_size(path, missing);
        return missing ? 0 : size;
    };
    while (sizeOf(killedFile) < BodySize / 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "killed midway, not ended";
    ASSERT_EQ(fs::file_size(killedFile, error), BodySize / 2) << "the child wrote its first half";

    // A transfer of this run, under way, and files that are not partial downloads of the downloader.
    auto downloader = SoundDownloader::create();
    downloader->downloadSound(soundOf(2, "Under way", server.url("/half/under-way.m4r")));
    const std::string underWay = caches + "/Under way" + SoundDownloader::DownloadSuffix;
    ASSERT_TRUE(
        kit::RunLoop::main().runUntil([&] { return fs::file_size(underWay, error) == BodySize / 2; }, 10));
    fs::create_directories(caches + "/Folder.download");
    fs::create_directories(kit::Sandbox::documentsPath());
    kit::testing::TemporaryFolder elsewhere("leftover-elsewhere");
    const std::string target = elsewhere.file("target.download");
    struct Planted {
        std::string path;
        bool removed;
    };
    const std::vector<Planted> planted = {
        {caches + "/Killed earlier.download", true},
        {caches + "/Empty.download", true},
        {library + "/Bell.m4r.partial", true},
        {caches + "/.download", false},
        {caches + "/notes.txt", false},
        {caches + "/Song.download.txt", false},
        {caches + "/Folder.download/inside.download", false},
        {library + "/Bell.m4r", false},
        {library + "/Bell.download", false},
        {kit::Sandbox::documentsPath() + "/Song.download", false},
        {target, false},
    };
    for (const auto& file : planted)
        kit::testing::writeText(file.path, file.path.ends_with("Empty.download") ? "" : "bytes");
    fs::create_symlink(target, caches + "/Link.download");

    prepareApplication();

    EXPECT_FALSE(fs::exists(killedFile)) << "the killed download's file";
    EXPECT_EQ(fs::file_size(underWay, error), BodySize / 2) << "the transfer under way keeps its file";
    for (const auto& file : planted) EXPECT_EQ(fs::exists(file.path), !file.removed) << file.path;
    EXPECT_TRUE(fs::is_symlink(caches + "/Link.download"));
    EXPECT_TRUE(fs::is_directory(caches + "/Folder.download"));
    downloader->stopDownload();
}

}  // namespace
}  // namespace tunavo::apptest
