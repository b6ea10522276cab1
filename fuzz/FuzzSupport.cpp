#include "fuzz/FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "kit/base/Thread.h"
#include "kit/foundation/system/Sandbox.h"

namespace tunavo::fuzz {

namespace {

std::string& homeFolder() {
    static std::string folder;
    return folder;
}

void removeHome() {
    std::error_code ignored;
    std::filesystem::remove_all(homeFolder(), ignored);
}

}  // namespace

void setUp() {
    static const bool done = [] {
        kit::markMainThread();
        std::string pattern = (std::filesystem::temp_directory_path() / "tunavo-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("tunavo fuzz: cannot make the sandbox home");
            std::abort();
        }
        homeFolder() = pattern;
        kit::Sandbox::setHome(pattern);
        std::atexit(removeHome);
        return true;
    }();
    (void)done;
}

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "tunavo fuzz: property failed: %s\n", what);
    std::abort();
}

}  // namespace tunavo::fuzz
