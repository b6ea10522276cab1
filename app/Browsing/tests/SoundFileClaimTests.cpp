#include <gtest/gtest.h>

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

// A file found under a sound's plain name that the record does not hold (it came after the launch's
// adoption) is claimed before it is used, by the record's rule over the catalogue as the store holds it:
// taken only by the one sound that can own it, never from a ringtone of the user's, and left alone when
// two sounds of the title could have named it.
TEST(SoundFileClaims, AFileFoundIsTakenOnlyByTheSoundThatCanOwnIt) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, std::string>> sounds;
        std::string folder;  // where "Gong.m4r" is found
        std::map<int32_t, bool> onDevice;
        std::map<int32_t, std::string> stems;
    };
    const std::vector<Case> cases = {
        {"one sound of the title", {{5, "Gong"}}, "Library", {{5, true}}, {{5, "Gong"}}},
        {"two sounds of the title",
         {{5, "Gong"}, {9, "Gong"}},
         "Library",
         {{9, false}, {5, false}},
         {{5, "Gong ~5"}, {9, "Gong ~9"}}},
        {"a ringtone of the user's",
         {{-1, "Gong"}, {5, "Gong"}},
         "Documents",
         {{5, false}, {-1, true}},
         {{5, "Gong ~5"}, {-1, "Gong"}}},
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
        for (const auto& [id, expected] : c.onDevice)
            EXPECT_EQ(SoundDownloader::isSoundOnDevice(sounds[id]), expected) << id;
        for (const auto& [id, stem] : c.stems) EXPECT_EQ(sounds[id]->fileStem(), stem) << id;
        EXPECT_EQ(kit::testing::readText(home.path() + "/" + c.folder + "/Gong.m4r"), "found");
    }
}

}  // namespace
}  // namespace tunavo
