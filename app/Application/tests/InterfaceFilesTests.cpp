// Every interface file of the application's screens and cells loads: each names only classes, properties,
// outlets and objects that exist. A test that shows a screen loads its files too, but a file of a variant no
// test shows (a taller phone's, an older system's) would otherwise wait for a user to find an empty screen.
// The wall's own files (Lumora.bundle) are loaded by its tests, which set up the wall they need.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/base/Fault.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/runtime/Class.h"
#include "kit/ui/InterfaceLoader.h"

namespace {

using kit::ui::InterfaceLoader;

// The class of the object a file connects to as "owner" when the file does not name one itself: the
// screen before "~" of a header file, or the one that loads the view.
std::shared_ptr<kit::Object> ownerFor(const std::string& name) {
    static const std::pair<const char*, const char*> loadedBy[] = {
        {"TNVSoundSectionHeaderView", "SoundsListViewController"},
    };
    std::string owner;
    if (auto tilde = name.find('~'); tilde != std::string::npos) owner = name.substr(0, tilde);
    for (const auto& [file, loader] : loadedBy)
        if (name.starts_with(file)) owner = loader;
    if (owner.empty()) return nullptr;
    const kit::runtime::Class* cls = kit::runtime::classNamed(owner);
    EXPECT_TRUE(cls) << owner;
    return cls ? cls->makeInstance() : nullptr;
}

TEST(InterfaceFiles, EveryFileOfTheScreensAndCellsLoads) {
    auto main = kit::Bundle::main();
    ASSERT_TRUE(main);
    const auto folder = std::filesystem::path(main->bundlePath()) / InterfaceLoader::Folder;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".nib") names.push_back(entry.path().stem().string());
    EXPECT_FALSE(names.empty()) << folder;
    for (const auto& name : names) {
        kit::FaultCapture faults;  // each fault is reported once, below, with the file's name
        auto loaded = InterfaceLoader::loadNibNamed(name, ownerFor(name), main);
        EXPECT_TRUE(loaded) << name << ": " << loaded.error().description;
    }
}

}  // namespace
