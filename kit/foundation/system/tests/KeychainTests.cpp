// The keychain: items by service and key outlive a relaunch (they are read from the file on every call),
// removing one service's items leaves the others, an unreadable file is kept aside, concurrent writers
// lose nothing.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Keychain.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/foundation/system/tests/TempFolder.h"

namespace {

using kit::Keychain;

class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override { kit::Sandbox::setHome(m_home.path()); }
    kit::testing::TempFolder m_home;
};

TEST_F(KeychainTest, ItemsAreKeptPerServiceAndSurviveInTheLibraryFile) {
    ASSERT_TRUE(Keychain::setString("ann", "RLYUs", "TNVusername"));
    ASSERT_TRUE(Keychain::setString("key", "RLYTwitter", "accessKey"));
    ASSERT_TRUE(Keychain::setString("secret", "RLYTwitter", "accessSecret"));
    ASSERT_TRUE(Keychain::setString("bob", "RLYUs", "TNVusername"));  // replaces

    EXPECT_TRUE(
        kit::FileManager::fileExists(kit::Sandbox::join(kit::Sandbox::libraryPath(), "Keychain.plist")));
    EXPECT_EQ(Keychain::stringForKey("RLYUs", "TNVusername"), "bob");
    EXPECT_EQ(Keychain::stringForKey("RLYTwitter", "accessKey"), "key");
    EXPECT_EQ(Keychain::stringForKey("RLYUs", "accessKey"), std::nullopt);
    EXPECT_EQ(Keychain::keysForService("RLYTwitter"),
              (std::vector<std::string>{"accessKey", "accessSecret"}));

    ASSERT_TRUE(Keychain::removeItem("RLYTwitter", "accessKey"));
    ASSERT_TRUE(Keychain::removeItem("RLYTwitter", "never stored"));
    EXPECT_EQ(Keychain::stringForKey("RLYTwitter", "accessKey"), std::nullopt);
    EXPECT_EQ(Keychain::stringForKey("RLYTwitter", "accessSecret"), "secret");

    ASSERT_TRUE(Keychain::removeAllItems("RLYTwitter"));
    EXPECT_TRUE(Keychain::keysForService("RLYTwitter").empty());
    EXPECT_EQ(Keychain::stringForKey("RLYUs", "TNVusername"), "bob");
}

TEST_F(KeychainTest, AnotherDeviceHomeHasItsOwnItems) {
    ASSERT_TRUE(Keychain::setString("ann", "RLYUs", "TNVusername"));
    kit::testing::TempFolder other;
    kit::Sandbox::setHome(other.path());
    EXPECT_EQ(Keychain::stringForKey("RLYUs", "TNVusername"), std::nullopt);
    kit::Sandbox::setHome(m_home.path());
    EXPECT_EQ(Keychain::stringForKey("RLYUs", "TNVusername"), "ann");
}

TEST_F(KeychainTest, TextThatCannotBeStoredIsRefusedAndChangesNothing) {
    ASSERT_TRUE(Keychain::setString("ann", "RLYUs", "TNVusername"));
    EXPECT_FALSE(Keychain::setString(std::string("a\0b", 3), "RLYUs", "TNVusername"));
    EXPECT_FALSE(Keychain::setString("\xff", "RLYUs", "TNVusername"));
    EXPECT_EQ(Keychain::stringForKey("RLYUs", "TNVusername"), "ann");
}

TEST_F(KeychainTest, UnreadableFileIsKeptAsideAndTheKeychainStartsEmpty) {
    ASSERT_TRUE(kit::FileManager::writeAtomically(Keychain::path(), std::string("not a property list")));
    EXPECT_EQ(Keychain::stringForKey("RLYUs", "TNVusername"), std::nullopt);
    EXPECT_TRUE(kit::FileManager::fileExists(Keychain::path() + ".unreadable"));
    ASSERT_TRUE(Keychain::setString("ann", "RLYUs", "TNVusername"));
    EXPECT_EQ(Keychain::stringForKey("RLYUs", "TNVusername"), "ann");
}

TEST_F(KeychainTest, ConcurrentWritersLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i)
                EXPECT_TRUE(
                    Keychain::setString("v", "service" + std::to_string(t), "key" + std::to_string(i)));
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(Keychain::keysForService("service" + std::to_string(t)).size(), 10u);
}

}  // namespace
