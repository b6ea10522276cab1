// What the user was told is saved outlives the application's end without the background step: the
// simulated device runs the application in a child process on a kept device home, is killed (SIGKILL: no
// background, no archive on the way out) as soon as the saved dialog has been shown, and the next launch of
// the same home finds the saved ringtone in "Saved" and the saved theme in the themes list. A saved sound
// deleted before the kill stays deleted, and a ringtone whose file is in Documents when the kill comes is
// in "Saved" at the next launch whether or not its row had reached the archive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Catalogue/ListsBase.h"
#include "kit/foundation/system/FileManager.h"
#include "tests/support/TestFiles.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Bounds for states that come on a loaded machine; the scripts wait for their own states inside them.
constexpr double LaunchTimeout = 300;
constexpr auto PollInterval = std::chrono::milliseconds(50);

// The first launch saves a catalogue ringtone and waits on after the saved dialog, until it is killed.
constexpr const char* SaveRingtoneScript = R"(wait-for New 60
tap New
wait-for Gong 60
row 0
wait-for "'pauseButton'" 60
tap saveButton
wait-for "Ringtone was saved" 60
shot ringtone-saved
wait 600
)";

// The first launch makes a one-slot theme, names it, and waits on after the saved dialog.
constexpr const char* SaveThemeScript = R"(wait-for New 60
tap themeButton
wait-for Effects 60
row 0
wait-for Done 60
row 0
wait-for "'pauseButton'" 60
tap saveButton
wait-for Popular 60
tap saveButton
wait-for "TNV 01" 60
key return
wait-for "Theme was saved" 120
shot theme-saved
wait 600
)";

// The next launch: the script fails (and the device exits non-zero) unless the saved item is listed.
constexpr const char* FindRingtoneScript = R"(wait-for New 60
tap Saved
wait-for Gong 30
wait-for "'artistLabel'" 30
)";

constexpr const char* FindThemeScript = R"(wait-for New 60
tap themeButton
wait-for "'newButton'" 30
wait-for "TNV 01" 30
)";

// The first launch saves a catalogue ringtone, deletes it from "Saved" and waits on, until it is killed.
constexpr const char* SaveThenDeleteScript = R"(wait-for New 60
tap New
wait-for Gong 60
row 0
wait-for "'pauseButton'" 60
tap saveButton
wait-for "Ringtone was saved" 60
tap Done
back
wait-for-enabled Saved 30
tap Saved
wait-for "'artistLabel'" 30
swipe left 0
wait-for "'deleteButton'" 10
tap deleteButton 0
wait-for "No sounds saved yet" 30
shot ringtone-deleted
wait 600
)";

// The first launch saves a catalogue ringtone and waits on; it is killed once the file is in Documents.
constexpr const char* SaveRingtoneOnlyScript = R"(wait-for New 60
tap New
wait-for Gong 60
row 0
wait-for "'pauseButton'" 60
tap saveButton
wait 600
)";

constexpr const char* FindNothingSavedScript = R"(wait-for New 60
tap Saved
wait-for "No sounds saved yet" 30
shot nothing-saved
)";

class KilledAfterSaving : public ::testing::Test {
protected:
    kit::testing::TemporaryFolder work{"killed-after-saving"};
    std::string home = (fs::path(work.path()) / "home").string();
    std::string shots = (fs::path(work.path()) / "shots").string();

    std::string log(const std::string& name) const {
        return (fs::path(work.path()) / (name + ".log")).string();
    }

    // Starts the device on the kept home with the script; its output goes to <name>.log.
    pid_t launch(const std::string& name, const char* script) {
        const std::string scriptPath = (fs::path(work.path()) / (name + ".device")).string();
        kit::testing::writeText(scriptPath, script);
        std::vector<std::string> words = {
            TUNAVO_DEVICE_PROGRAM, "--home", home, "--shots", shots, "--script", scriptPath};
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        EXPECT_EQ(posix_spawn_file_actions_init(&actions), 0);
        const std::string output = log(name);
        EXPECT_EQ(posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                                   O_WRONLY | O_CREAT | O_TRUNC, 0644),
                  0);
        EXPECT_EQ(posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO), 0);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0) << "cannot start " << argv[0];
        return spawned == 0 ? pid : -1;
    }

    // Waits for the child to end by itself: its wait status, or none when the bound passed (it is then
    // killed).
    static std::optional<int> waitForExit(pid_t pid) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(LaunchTimeout);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            const pid_t ended = ::waitpid(pid, &status, WNOHANG);
            if (ended == pid) return status;
            if (ended < 0) return std::nullopt;
            std::this_thread::sleep_for(PollInterval);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return std::nullopt;
    }

    // Runs the script until the device has taken the shot, then kills it.
    void runUntilShotThenKill(const std::string& name, const char* script, const std::string& shot) {
        const pid_t pid = launch(name, script);
        ASSERT_GT(pid, 0);
        const fs::path picture = fs::path(shots) / (shot + ".png");
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(LaunchTimeout);
        bool shown = false;
        bool ended = false;
        while (!shown && !ended && std::chrono::steady_clock::now() < until) {
            shown = fs::exists(picture);
            ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
            if (!shown && !ended) std::this_thread::sleep_for(PollInterval);
        }
        if (!ended) {
            ASSERT_EQ(::kill(pid, SIGKILL), 0);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "killed, not ended";
        }
        ASSERT_TRUE(shown) << "the saved dialog never showed:\n" << kit::testing::readText(log(name));
    }

    // Runs the script until the condition holds (looked at while it runs), then kills it.
    void runUntilThenKill(const std::string& name, const char* script, const std::function<bool()>& condition,
                          const std::string& what) {
        const pid_t pid = launch(name, script);
        ASSERT_GT(pid, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(LaunchTimeout);
        bool held = false;
        bool ended = false;
        while (!held && !ended && std::chrono::steady_clock::now() < until) {
            held = condition();
            ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
            if (!held && !ended) std::this_thread::sleep_for(PollInterval);
        }
        if (!ended) {
            ASSERT_EQ(::kill(pid, SIGKILL), 0);
            ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
        }
        ASSERT_TRUE(held) << what << " never came:\n" << kit::testing::readText(log(name));
    }

    // The IDs of "Saved" in the home's archive as it is on disk; none when it cannot be read.
    std::optional<std::vector<int32_t>> archivedSavedIDs() const {
        auto bytes = kit::FileManager::readFile((fs::path(home) / "Documents" / ".baseArchive").string());
        if (!bytes) return std::nullopt;
        auto store = tunavo::ListsBase::fromArchivedData(*bytes);
        if (!store) return std::nullopt;
        auto saved = (*store)->collectionForTitle("Saved");
        auto ids = saved ? saved->soundsID() : nullptr;
        return ids ? std::vector<int32_t>(ids->begin(), ids->end()) : std::vector<int32_t>{};
    }

    // Runs the script to its end; it passes only when every line did.
    void runToEnd(const std::string& name, const char* script) {
        const pid_t pid = launch(name, script);
        ASSERT_GT(pid, 0);
        const auto status = waitForExit(pid);
        ASSERT_TRUE(status) << "the device did not end:\n" << kit::testing::readText(log(name));
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << kit::testing::readText(log(name));
    }
};

TEST_F(KilledAfterSaving, ARingtoneSavedBeforeTheKillIsInSavedAtTheNextLaunch) {
    runUntilShotThenKill("save-ringtone", SaveRingtoneScript, "ringtone-saved");
    EXPECT_TRUE(fs::exists(fs::path(home) / "Documents" / "Gong.m4r"));
    runToEnd("find-ringtone", FindRingtoneScript);
}

TEST_F(KilledAfterSaving, AThemeSavedBeforeTheKillIsListedAtTheNextLaunch) {
    runUntilShotThenKill("save-theme", SaveThemeScript, "theme-saved");
    runToEnd("find-theme", FindThemeScript);
}

// The delete reaches the archive soon, as a save does: once it is on disk (the saved dialog came only once
// the save was, so an empty "Saved" there is the delete's) the application is killed, and the next launch
// shows "Saved" empty.
TEST_F(KilledAfterSaving, ASavedSoundDeletedBeforeTheKillStaysDeletedAtTheNextLaunch) {
    const fs::path shot = fs::path(shots) / "ringtone-deleted.png";
    runUntilThenKill(
        "save-then-delete", SaveThenDeleteScript,
        [&] {
            if (!fs::exists(shot)) return false;
            auto ids = archivedSavedIDs();
            return ids && ids->empty();
        },
        "the delete on disk");
    EXPECT_FALSE(fs::exists(fs::path(home) / "Documents" / "Gong.m4r"));
    runToEnd("find-nothing", FindNothingSavedScript);
}

// Killed as the ringtone's file lands in Documents, before or after its row reached the archive: the next
// launch lists it in "Saved" exactly once.
TEST_F(KilledAfterSaving, ARingtoneWhoseFileIsInDocumentsWhenKilledIsInSavedAtTheNextLaunch) {
    const fs::path file = fs::path(home) / "Documents" / "Gong.m4r";
    runUntilThenKill(
        "save-only", SaveRingtoneOnlyScript, [&] { return fs::exists(file); }, "Gong.m4r");
    runToEnd("find-ringtone", FindRingtoneScript);
    const auto ids = archivedSavedIDs();
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->size(), 1u) << "listed once";
}

}  // namespace
