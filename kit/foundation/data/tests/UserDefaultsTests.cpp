// User defaults: values survive a reopen, registered defaults stay in memory, suites are kept apart, an
// unreadable file is kept aside, another process's changes are neither missed nor overwritten.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include "kit/base/Log.h"
#include "kit/foundation/data/PropertyList.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/foundation/data/tests/PlainObject.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"
#include "tests/support/TestFiles.h"

namespace {

using kit::testing::PlainObject;

using kit::Array;
using kit::Data;
using kit::Dictionary;
using kit::UserDefaults;
using kit::Value;
using kit::testing::readText;

// Runs UserDefaults on real preference files in a temporary home folder and checks both what it
// answers and what is on disk. The fixture points Sandbox at that folder and clears the state kept
// for the whole process. Calling resetForTesting in the middle of a test makes the next handle
// load from the file, as after a restart. Handles on one suite share their values, and a
// successful set has reached the file when it returns, so tests read the file straight after. Some
// tests replace the file directly, as another process or a damaged disk would.
constexpr const char* GroupSuite = "group.com.tunavo.ringtones";

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Sandbox::setHome(m_home.path());
        // Drops suites that an earlier test loaded from its own home folder; without this their
        // values would still answer here.
        UserDefaults::resetForTesting();
    }
    void TearDown() override { UserDefaults::resetForTesting(); }

    // A suite's file is named after the suite, and that of the standard defaults after the bundle
    // identifier.
    static std::string preferencesFile(const std::string& name) {
        return kit::Sandbox::join(kit::Sandbox::preferencesPath(), name + ".plist");
    }
    // A file that cannot be read fails the test, but a null value is returned so that the caller
    // can go on. ASSERT cannot be used here, as it returns without a value.
    static Value fileContents(const std::string& path) {
        auto read = kit::PropertyList::readFile(path);
        EXPECT_TRUE(read) << read.error().toString();
        return read ? *read : Value();
    }
    static void writeFile(const std::string& path, const std::string& bytes) {
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(kit::FileManager::writeAtomically(path, bytes));
    }

    // Built before SetUp and destroyed after TearDown, so the folder still exists while the state
    // is being reset.
    kit::testing::TemporaryFolder m_home{"kit-defaults"};
};

TEST_F(UserDefaultsTest, EveryKindSurvivesAReopen) {
    // The date has half a second, which survives only in a file that keeps fractions; the XML form
    // stores whole seconds.
    const Dictionary values{
        {"text", "Bell"},
        {"empty", ""},
        {"count", int64_t{-3}},
        {"ratio", 0.25},
        {"flag", true},
        {"bytes", Data{0, 9, 255}},
        {"when", kit::Date::fromReferenceDate(5000.5)},
        {"list", Array{1, "two", Array{Data{1}}}},
        {"map", Dictionary{{"k", Dictionary{{"inner", false}}}}},
    };
    auto defaults = UserDefaults::standardUserDefaults();
    for (const auto& [key, value] : values) ASSERT_TRUE(defaults.setObject(value, key)) << key;

    // Without the reset the handle below would answer from memory and the test would prove nothing
    // about the file.
    UserDefaults::resetForTesting();
    auto reopened = UserDefaults::standardUserDefaults();
    for (const auto& [key, value] : values) EXPECT_EQ(reopened.objectForKey(key), value) << key;
    EXPECT_EQ(reopened.stringForKey("text"), "Bell");
    EXPECT_EQ(reopened.stringForKey("empty"), "") << "an empty string stays a string";
    EXPECT_EQ(reopened.stringForKey("missing"), std::nullopt);
    EXPECT_EQ(reopened.dataForKey("bytes"), (Data{0, 9, 255}));
    EXPECT_EQ(reopened.arrayForKey("list")->size(), 3u);
    EXPECT_TRUE(reopened.dictionaryForKey("map"));
    // Compares the whole file, so an extra key of the implementation's own would fail as well.
    EXPECT_EQ(fileContents(preferencesFile("com.tunavo.ringtones")), Value(values));
}

TEST_F(UserDefaultsTest, TypedReadsConvertNumbersAndDefaultToZero) {
    auto defaults = UserDefaults::standardUserDefaults();
    defaults.setInteger(7, "integer");
    defaults.setDouble(2.75, "real");
    defaults.setBool(true, "flag");
    ASSERT_TRUE(defaults.setObject("12", "text"));
    struct Case {
        const char* key;
        int64_t integer;
        double real;
        bool flag;
    };
    // A real read as an integer is cut, not rounded: 2.75 gives 2. Any of the stored numbers here
    // is non-zero and so reads as true. Text is not parsed, so "12" gives 0, 0.0 and false, the
    // same as a missing key.
    const Case cases[] = {
        {"integer", 7, 7.0, true}, {"real", 2, 2.75, true},    {"flag", 1, 1.0, true},
        {"text", 0, 0.0, false},   {"missing", 0, 0.0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(defaults.integerForKey(c.key), c.integer) << c.key;
        EXPECT_EQ(defaults.doubleForKey(c.key), c.real) << c.key;
        EXPECT_EQ(defaults.boolForKey(c.key), c.flag) << c.key;
    }
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerForMissingKeysAndAreNeverWritten) {
    auto defaults = UserDefaults::standardUserDefaults();
    // Registered values form a layer below the stored ones and are consulted only when a key has
    // no stored value.
    defaults.registerDefaults({{"runs", 1}, {"name", "TNV"}});
    EXPECT_EQ(defaults.integerForKey("runs"), 1);
    defaults.setInteger(5, "runs");
    EXPECT_EQ(defaults.integerForKey("runs"), 5);
    defaults.removeObjectForKey("runs");
    EXPECT_EQ(defaults.integerForKey("runs"), 1) << "removing a value uncovers the registered default";

    defaults.setBool(true, "written");
    // The file must hold this one key: neither the registered pairs nor the removed "runs" may be
    // in it.
    const Value onDisk = fileContents(preferencesFile("com.tunavo.ringtones"));
    EXPECT_EQ(onDisk, Value(Dictionary{{"written", true}}));

    // The reset also drops the registered layer, so a program has to register its defaults at each
    // start.
    UserDefaults::resetForTesting();
    EXPECT_TRUE(UserDefaults::standardUserDefaults().objectForKey("name").isNull());
}

TEST_F(UserDefaultsTest, SuitesAreKeptApart) {
    auto standard = UserDefaults::standardUserDefaults();
    UserDefaults group(GroupSuite);
    ASSERT_TRUE(standard.setObject("standard", "key"));
    // Stored in the group suite only, so that the standard defaults can be asked for a key they
    // never had.
    ASSERT_TRUE(group.setObject(Array{Data{1, 2}}, "addedSoundsListKey"));
    ASSERT_TRUE(group.setObject("group", "key"));
    EXPECT_EQ(standard.stringForKey("key"), "standard");
    EXPECT_EQ(UserDefaults(GroupSuite).stringForKey("key"), "group") << "two handles of one suite share it";
    EXPECT_TRUE(standard.objectForKey("addedSoundsListKey").isNull());
    EXPECT_TRUE(UserDefaults("another.suite").objectForKey("key").isNull());

    EXPECT_EQ(fileContents(preferencesFile(GroupSuite))["key"], Value("group"));
    EXPECT_EQ(fileContents(preferencesFile("com.tunavo.ringtones"))["key"], Value("standard"));

    // The identifier chooses the file behind standardUserDefaults, so after the change the same
    // call opens another, empty suite.
    UserDefaults::setBundleIdentifier("com.example.other");
    EXPECT_TRUE(UserDefaults::standardUserDefaults().objectForKey("key").isNull());
    // The identifier is shared by the whole process. It has to be put back because other tests
    // look for the file com.tunavo.ringtones.plist.
    UserDefaults::setBundleIdentifier("com.tunavo.ringtones");
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("key"), "standard");
}

TEST_F(UserDefaultsTest, NullRemovesAndRefusedValuesChangeNothing) {
    UserDefaults group(GroupSuite);
    ASSERT_TRUE(group.setObject("kept", "key"));
    // The object comes second, after an item that could be stored, so the check has to go through
    // the array's contents.
    auto refused = group.setObject(Array{"a", std::make_shared<PlainObject>()}, "key");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().description.find("key"), std::string::npos) << refused.error().description;
    // The refusal must come before anything changes: both memory and file still hold the old
    // value.
    EXPECT_EQ(group.stringForKey("key"), "kept");
    EXPECT_EQ(fileContents(preferencesFile(GroupSuite))["key"], Value("kept"));

    // Setting null is a removal and succeeds, although a property list cannot hold null. The reset
    // afterwards shows that the key is gone from the file too.
    ASSERT_TRUE(group.setObject(Value(), "key"));
    EXPECT_TRUE(group.objectForKey("key").isNull());
    UserDefaults::resetForTesting();
    EXPECT_TRUE(UserDefaults(GroupSuite).objectForKey("key").isNull());
}

TEST_F(UserDefaultsTest, UnreadableFileIsKeptAsideAndTheSuiteStartsEmpty) {
    const std::string file = preferencesFile(GroupSuite);
    // Has to be in place before the suite is first opened, so that loading meets the bad file.
    writeFile(file, "not a property list");
    kit::LogCapture log;
    UserDefaults group(GroupSuite);
    EXPECT_TRUE(group.objectForKey("anything").isNull());
    EXPECT_TRUE(log.contains(file + ".unreadable")) << "the move is reported";
    EXPECT_EQ(readText(file + ".unreadable"), "not a property list");

    group.setInteger(1, "after");
    EXPECT_EQ(readText(file + ".unreadable"), "not a property list") << "the next write leaves it alone";
    // The suite began empty, so its new file has nothing but the key set after the move.
    EXPECT_EQ(fileContents(file), Value(Dictionary{{"after", 1}}));

    // A second unreadable file does not replace the first one kept aside.
    writeFile(file, "<plist><dict>");
    // Makes the next handle load the file again and meet the second bad one. Names kept aside are
    // numbered as they are taken: ".unreadable", then ".unreadable.1", then ".unreadable.2".
    UserDefaults::resetForTesting();
    EXPECT_TRUE(UserDefaults(GroupSuite).objectForKey("after").isNull());
    EXPECT_EQ(readText(file + ".unreadable"), "not a property list");
    EXPECT_EQ(readText(file + ".unreadable.1"), "<plist><dict>");

    // A property list whose top level is not a dictionary cannot be a suite either.
    auto array = kit::PropertyList::write(Value(Array{1}));
    ASSERT_TRUE(array && kit::FileManager::writeAtomically(file, *array));
    UserDefaults::resetForTesting();
    EXPECT_TRUE(UserDefaults(GroupSuite).objectForKey("after").isNull());
    EXPECT_TRUE(kit::FileManager::fileExists(file + ".unreadable.2"));
}

// A binary suite file holding {"title": title}, with the first `from` in its bytes replaced by `to`.
Data patchedSuiteFile(const std::string& title, std::string_view from, std::string_view to) {
    // to must be no longer than from, and the same length where the layout matters: the bytes are
    // overwritten in place, and the offsets stored in the file are not adjusted. If write fails,
    // bytes is empty and the check below reports it.
    Data bytes = kit::PropertyList::write(Value(Dictionary{{"title", title}})).value_or(Data{});
    auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    EXPECT_NE(at, bytes.end());
    if (at != bytes.end()) std::copy(to.begin(), to.end(), at);
    return bytes;
}

TEST_F(UserDefaultsTest, StringsLibplistCannotHoldMakeTheFileUnreadableAndBrokenTextIsRepaired) {
    using namespace std::string_view_literals;
    const std::string file = preferencesFile(GroupSuite);
    // "ĀĀ" is written as UTF-16; its first unit becomes U+0000, on which libplist 2.2 aborts.
    const Data withNul = patchedSuiteFile("\u0100\u0100", "\x62\x01\x00"sv, "\x62\x00\x00"sv);
    ASSERT_TRUE(kit::FileManager::writeAtomically(file, withNul));
    {
        // The block ends the log capture and the first handle before the second half of the test
        // puts a new file in place.
        kit::LogCapture log;
        UserDefaults group(GroupSuite);
        EXPECT_TRUE(group.objectForKey("title").isNull());
        EXPECT_TRUE(log.contains(file + ".unreadable")) << "the move is reported";
        EXPECT_EQ(kit::FileManager::readFile(file + ".unreadable").value_or(Data{}), withNul);
    }

    // An ASCII string with a byte that is not UTF-8 reads repaired, and the file takes writes again.
    ASSERT_TRUE(kit::FileManager::writeAtomically(file, patchedSuiteFile("AB",
                                                                         "\x52"
                                                                         "A"sv,
                                                                         "\x52\xFF"sv)));
    UserDefaults::resetForTesting();
    UserDefaults group(GroupSuite);
    // The file has 0x52, an ASCII string of two bytes, with its A overwritten by FF. That byte
    // reads as U+FFFD and the B is kept.
    EXPECT_EQ(group.stringForKey("title"),
              "\xEF\xBF\xBD"
              "B");
    group.setInteger(1, "after");
    // The next write saves the repaired title along with the new key, so the bad byte is gone from
    // the file.
    EXPECT_EQ(fileContents(file), Value(Dictionary{{"title",
                                                    "\xEF\xBF\xBD"
                                                    "B"},
                                                   {"after", 1}}));
}

TEST_F(UserDefaultsTest, ChangesByAnotherProcessAreSeenAndNotOverwritten) {
    UserDefaults group(GroupSuite);
    // Loads and saves the suite first, so this process already holds a copy that the outside
    // change makes stale.
    ASSERT_TRUE(group.setObject("token", "deviceTokenKey"));
    // The extension writes the shared file behind this process's back.
    const Dictionary external{{"deviceTokenKey", "token"}, {"addedSoundsListKey", Array{Data{7}}}};
    auto bytes = kit::PropertyList::write(Value(external));
    // Replaces the whole file, which is why external repeats the token. No reset follows: the open
    // handle has to notice the change by itself.
    ASSERT_TRUE(bytes && kit::FileManager::writeAtomically(preferencesFile(GroupSuite), *bytes));

    EXPECT_EQ(group.arrayForKey("addedSoundsListKey"), (Array{Data{7}}));
    // A write based on the stale copy would lose addedSoundsListKey, so the new key has to be
    // added to what the file holds now.
    group.setBool(true, "seen");
    EXPECT_EQ(fileContents(preferencesFile(GroupSuite)),
              Value(Dictionary{
                  {"deviceTokenKey", "token"}, {"addedSoundsListKey", Array{Data{7}}}, {"seen", true}}));
}

TEST_F(UserDefaultsTest, FailedWriteIsReportedAndRetriedBySynchronize) {
    const std::string preferences = kit::Sandbox::preferencesPath();
    std::filesystem::remove_all(preferences);
    // With a plain file at the folder's path, nothing can be created below it, so the write fails
    // whatever rights the user running the test has.
    writeFile(preferences, "a file where the folder should be");
    kit::LogCapture log;
    auto defaults = UserDefaults::standardUserDefaults();
    defaults.setInteger(3, "uniqID");
    EXPECT_TRUE(log.contains("cannot write")) << "the failure is reported";
    EXPECT_EQ(defaults.integerForKey("uniqID"), 3) << "the value stays in memory";
    // The path is still blocked, so the retry fails too, and synchronize says so in its result.
    EXPECT_FALSE(defaults.synchronize());

    std::filesystem::remove(preferences);
    // The value set earlier was kept as unsaved, so clearing the path is enough; the folder is
    // created again on the way.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(fileContents(preferencesFile("com.tunavo.ringtones")), Value(Dictionary{{"uniqID", 3}}));
}

TEST_F(UserDefaultsTest, SuiteNameThatCannotNameAFileStaysInMemory) {
    kit::LogCapture log;
    // Joined to the preferences folder, this name would lead one level up, to the place checked at
    // the end of the test.
    UserDefaults odd("../escape");
    odd.setInteger(1, "key");
    EXPECT_EQ(odd.integerForKey("key"), 1);
    EXPECT_TRUE(log.contains("../escape"));
    EXPECT_FALSE(
        kit::FileManager::fileExists(kit::Sandbox::join(kit::Sandbox::libraryPath(), "escape.plist")));
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    constexpr int Threads = 4;
    constexpr int KeysEach = 40;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        workers.emplace_back([t] {
            UserDefaults group(GroupSuite);
            for (int i = 0; i < KeysEach; ++i) {
                // The thread number is part of the key, such as "k2-7", so no two threads write
                // the same one. A missing key then means that one writer saved over another's
                // work.
                const std::string key = "k" + std::to_string(t) + "-" + std::to_string(i);
                group.setInteger(i, key);
                EXPECT_EQ(group.integerForKey(key), i);
                // Uses a second suite at the same time, so the threads also meet in whatever the
                // suites have in common. The answer does not matter.
                UserDefaults::standardUserDefaults().boolForKey("unrelated");
            }
        });
    }
    // All threads must be finished before the reset, which would otherwise clear the state while
    // they use it.
    for (auto& worker : workers) worker.join();
    UserDefaults::resetForTesting();
    UserDefaults reopened(GroupSuite);
    for (int t = 0; t < Threads; ++t) {
        for (int i = 0; i < KeysEach; ++i) {
            // Read after the reset, so these 160 values, 4 threads with 40 keys each, come from
            // the file.
            EXPECT_EQ(reopened.integerForKey("k" + std::to_string(t) + "-" + std::to_string(i)), i);
        }
    }
}

}  // namespace
