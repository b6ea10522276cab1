// The files behind the rows of the saved screen: each row's own file in Documents, whatever the titles.
// Deleting a row removes its file and no other row's: titles that repair to one text name files of their
// own, and a file that two rows name alike (two sounds of one title, or a name an earlier version gave two
// titles) stays while a row still lists it.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Browsing/SavedViewController.h"
#include "app/Browsing/tests/ListeningTestSupport.h"

using namespace tunavo;
using namespace listeningtest;

namespace {

namespace fs = std::filesystem;

class SavedFiles : public ListeningFixture {
public:
    // A sound of the store with the title, saved, its file in Documents holding `text`.
    std::shared_ptr<Sound> savedSound(int32_t id, const std::string& title, const std::string& text) {
        auto sound = browsingtest::makeSound(id, title, server.url("/sounds/none"));
        sound->setType(std::string(SoundType));
        store->addSound(sound);
        store->saveSound(sound);
        browsingtest::writeText(*sound->soundDocumentPath(), text);
        settle();  // the dispatcher hears of the sound
        return sound;
    }
    std::shared_ptr<SavedViewController> showSaved() {
        auto model = dispatcher->dispatchSingleCollectionFolderWithTitle(
            *ListsBase::listsBaseInnerEntitiesNameWithType(ListsBase::Saved));
        model->becameSavedFolder();
        auto saved = show<SavedViewController>(model);
        saved->viewWillAppear(false);
        window->layoutAll();
        return saved;
    }
    // Deletes the row of the sound and lets the file work queued on the main queue run.
    void deleteRowOf(SavedViewController& saved, const std::shared_ptr<Sound>& sound) {
        auto model = saved.collectionFolder();
        for (int64_t row = 0; row < model->numberOfRowsForSection(0); ++row) {
            if (model->itemForSection(0, row) != sound) continue;
            saved.deleteButtonPressed(
                *dynamic_cast<TNVSoundCell*>(saved.tView()->cellForRowAtIndexPath({0, row})));
            settle();
            window->layoutAll();
            return;
        }
        ADD_FAILURE() << "no row of sound " << sound->ID().value_or(0);
    }
    static std::string documents(const std::string& name) {
        return kit::Sandbox::join(kit::Sandbox::documentsPath(), name);
    }
};

TEST_F(SavedFiles, TitlesThatRepairAlikeKeepTheirOwnFilesAndADeleteTakesOnlyItsOwn) {
    auto plain = savedSound(1, "a_b", "plain");
    auto slashed = savedSound(2, "a/b", "slashed");
    auto control = savedSound(3, "a\tb", "control");
    EXPECT_EQ(browsingtest::readText(documents("a_b.m4r")), "plain");
    EXPECT_EQ(browsingtest::readText(documents("a_b ~2.m4r")), "slashed");
    EXPECT_EQ(browsingtest::readText(documents("a_b ~3.m4r")), "control");
    auto saved = showSaved();
    ASSERT_EQ(saved->collectionFolder()->numberOfRowsForSection(0), 3);

    deleteRowOf(*saved, slashed);
    EXPECT_FALSE(fs::exists(documents("a_b ~2.m4r")));
    EXPECT_EQ(browsingtest::readText(documents("a_b.m4r")), "plain");
    EXPECT_EQ(browsingtest::readText(documents("a_b ~3.m4r")), "control");

    deleteRowOf(*saved, plain);
    EXPECT_FALSE(fs::exists(documents("a_b.m4r")));
    EXPECT_EQ(browsingtest::readText(documents("a_b ~3.m4r")), "control");
}

// One file listed by two rows stays until the last of them goes: two sounds of one title that no record
// tells apart yet. (An earlier version's name that two titles share is no longer found by either: the
// launch gives it to no sound.)
TEST_F(SavedFiles, AFileTwoRowsNameStaysUntilTheLastOfThemIsDeleted) {
    struct Case {
        const char* name;
        std::string first, second;  // the titles
        std::string file;           // in Documents, the one both rows find
    };
    const std::vector<Case> cases = {
        {"one title", "Gong", "Gong", "Gong.m4r"},
    };
    int32_t id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        browsingtest::writeText(documents(c.file), "shared");
        auto first = savedSound(++id, c.first, "shared");
        auto second = savedSound(++id, c.second, "shared");
        ASSERT_EQ(first->soundDocumentPath(), documents(c.file));
        ASSERT_EQ(second->soundDocumentPath(), documents(c.file));
        auto saved = showSaved();
        deleteRowOf(*saved, first);
        EXPECT_EQ(browsingtest::readText(documents(c.file)), "shared") << "the other row's file";
        deleteRowOf(*saved, second);
        EXPECT_FALSE(fs::exists(documents(c.file))) << "the last row took it";
    }
}

}  // namespace
