#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Browsing/SoundDownloader.h"
#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "kit/foundation/system/Sandbox.h"
#include "tests/support/TestFiles.h"

namespace tunavo {
namespace {

// A file found under a sound's name that the application did not write for it (it came after the launch's
// adoption) is no sound's by its name: neither the catalogue sound nor a ringtone of the user's of that
// title takes it, and it is left as it is. Asking costs no write of the record.
TEST(SoundFileClaims, AFileFoundUnderASoundsNameIsNotItsOwn) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, std::string>> sounds;
        std::string folder;  // where "Gong.m4r" is found
    };
    const std::vector<Case> cases = {
        {"one sound of the title", {{5, "Gong"}}, "Library"},
        {"two sounds of the title", {{5, "Gong"}, {9, "Gong"}}, "Library"},
        {"a ringtone of the user's", {{-1, "Gong"}, {5, "Gong"}}, "Documents"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::testing::TemporaryFolder home("sound-file-claims");
        kit::Sandbox::setHome(home.path());
        auto store = ListsBase::create();
        auto dispatcher = FolderDispatcher::create();
        dispatcher->setBase(store);
        std::map<int32_t, std::shared_ptr<Sound>> sounds;
        for (const auto& [id, title] : c.sounds) {
            sounds[id] = testing::makeSound(id, title);
            store->addSound(sounds[id]);
        }
        kit::testing::writeText(home.path() + "/" + c.folder + "/Gong.m4r", "found");
        for (const auto& [id, sound] : sounds) EXPECT_FALSE(SoundDownloader::isSoundOnDevice(sound)) << id;
        EXPECT_FALSE(std::filesystem::exists(home.path() + "/Library/" + SoundFileOwners::FileName));
        EXPECT_EQ(kit::testing::readText(home.path() + "/" + c.folder + "/Gong.m4r"), "found");
    }
}

}  // namespace
}  // namespace tunavo
