// Fixtures of the listening screens' tests: the kit's, the shell's and this module's classes registered,
// the application's own resources as the main bundle, a reset device, and a phone-sized window. The
// previous main bundle is put back at the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Device.h"
#include "kit/ui/Application.h"
#include "kit/ui/InterfaceLoader.h"
#include "kit/ui/TableView.h"
#include "kit/ui/Window.h"

namespace browsingtest {

// A row of a table screen (the catalogue's lists have an index path of their own).
using TablePath = kit::ui::IndexPath;

inline std::filesystem::path resourcesFolder() {
    return std::filesystem::path(TUNAVO_SOURCE_DIR) / "app" / "Resources";
}

class UIFixture {
public:
    UIFixture() {
        kit::Device::current().reset();
        kit::ui::Application::reset();
        kit::Bundle::setMainBundlePath(resourcesFolder().string());
    }
    ~UIFixture() {
        if (m_previous) kit::Bundle::setMainBundlePath(m_previous->bundlePath());
        kit::Device::current().reset();
        kit::ui::Application::reset();
    }

    // The first object of an interface file, as T; null when the load fails.
    template <class T>
    static std::shared_ptr<T> loadFirst(const std::string& name,
                                        const std::shared_ptr<kit::Object>& owner = nullptr) {
        auto objects = kit::ui::InterfaceLoader::loadNibNamed(name, owner);
        EXPECT_TRUE(objects.has_value()) << name << ": " << (objects ? "" : objects.error().description);
        if (!objects || objects->empty()) return nullptr;
        return std::dynamic_pointer_cast<T>(objects->front());
    }

private:
    std::shared_ptr<kit::Bundle> m_previous = kit::Bundle::main();
};

}  // namespace browsingtest
