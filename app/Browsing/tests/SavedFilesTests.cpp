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
        noteWritten(*sound, *sound->soundDocumentPath());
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

// Two rows of one title: the file of the title's name is the first one's, proved by its bytes; the other
// names its file apart, and deleting its row never takes the first one's file.
TEST_F(SavedFiles, AFileOfOneRowStaysWhenAnotherOfItsTitleIsDeleted) {
    auto first = savedSound(11, "Gong", "first");
    auto second = savedSound(12, "Gong", "second");
    EXPECT_EQ(first->soundDocumentPath(), documents("Gong.m4r"));
    EXPECT_EQ(second->soundDocumentPath(), documents("Gong ~12.m4r"));
    auto saved = showSaved();
    deleteRowOf(*saved, second);
    EXPECT_EQ(browsingtest::readText(documents("Gong.m4r")), "first") << "the other row's file";
    EXPECT_FALSE(fs::exists(documents("Gong ~12.m4r")));
    deleteRowOf(*saved, first);
    EXPECT_FALSE(fs::exists(documents("Gong.m4r")));
}

}  // namespace
