// A scratch main bundle (interface files, string tables, pictures) and a reset device for the shell's
// tests; both are put back when the fixture ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/Statistics/TNVRateReviewEventChecker.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/ui/Application.h"
#include "kit/ui/Color.h"
#include "kit/ui/InterfaceLoader.h"

namespace tunavo::testing {

class ShellFixture : public ::testing::Test {
protected:
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("tunavo-shell-" + std::to_string(::getpid()) + "-" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::shared_ptr<kit::Bundle> previousMain = kit::Bundle::main();

    void SetUp() override {
        std::filesystem::create_directories(folder / kit::ui::InterfaceLoader::Folder);
        std::filesystem::create_directories(folder / "en.lproj");
        kit::Device::current().reset();
        kit::ui::Application::reset();
        // The saved-item dialog's Done reaches the rate-prompt trigger, which reads the user defaults.
        kit::Sandbox::setHome((folder / "home").string());
        useBundle();
    }
    void TearDown() override {
        if (previousMain) kit::Bundle::setMainBundlePath(previousMain->bundlePath());
        kit::Device::current().reset();
        kit::ui::Application::reset();
        TNVRateReviewEventChecker::resetForTesting();
        std::filesystem::remove_all(folder);
    }
    // A fresh bundle object, so cached tables are read again.
    void useBundle() { kit::Bundle::setMainBundlePath(folder.string()); }

    void writeInterfaceFile(const std::string& name, const std::string& text) {
        std::ofstream(folder / kit::ui::InterfaceLoader::Folder / (name + ".nib")) << text;
    }
    void writeStrings(const std::string& language, const std::map<std::string, std::string>& entries) {
        std::filesystem::create_directories(folder / (language + ".lproj"));
        std::ofstream out(folder / (language + ".lproj") / "Localizable.strings");
        for (auto& [key, value] : entries) out << "\"" << key << "\" = \"" << value << "\";\n";
        useBundle();
    }
    // Files of the application's own resources (relative to app/Resources), copied into the scratch bundle.
    void copyResources(std::initializer_list<std::string> names) {
        auto resources = std::filesystem::path(TUNAVO_SOURCE_DIR) / "app" / "Resources";
        for (auto& name : names) {
            std::filesystem::create_directories((folder / name).parent_path());
            std::filesystem::copy_file(resources / name, folder / name,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        useBundle();
    }
    // The application's own background picture, copied into the scratch bundle.
    void copyBackgroundPicture() {
        auto source = std::filesystem::path(TUNAVO_SOURCE_DIR) / "app" / "Resources" / "backGround.png";
        std::filesystem::copy_file(source, folder / "backGround.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
};

// Whether two colours match within the tolerance in every component (drawn pixels are rounded).
inline bool near(const kit::ui::Color& a, const kit::ui::Color& b, double tolerance = 0.05) {
    return std::fabs(a.red - b.red) < tolerance && std::fabs(a.green - b.green) < tolerance &&
           std::fabs(a.blue - b.blue) < tolerance && std::fabs(a.alpha - b.alpha) < tolerance;
}

}  // namespace tunavo::testing
