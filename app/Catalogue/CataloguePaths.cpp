/*
 * Turns a folder and a file name into a path, or into nothing when the name is absent or unusable;
 * a refused name is logged, an absent one is not.
 */
#include "app/Catalogue/CataloguePaths.h"

#include <string_view>

#include "kit/base/Log.h"
#include "kit/foundation/system/Sandbox.h"

namespace tunavo {

namespace {

// Compares whole components between slashes, so "a/../b" is caught while "a..b" passes.
bool hasParentComponent(std::string_view name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return true;
        // Without a further slash, end is the size, so start becomes size + 1 and the loop ends.
        start = end + 1;
    }
    return false;
}

}  // namespace

std::optional<std::string> pathInsideFolder(const std::string& folder,
                                            const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    if (name->find('\0') != std::string::npos) {
        // The system would cut the path short at the NUL: "\0.m4r" would name the folder itself.
        kit::logf("No path for a file name holding a NUL character in %s", folder.c_str());
        return std::nullopt;
    }
    if (hasParentComponent(*name)) {
        kit::logf("No path for the file name \"%s\": it leads out of %s", name->c_str(), folder.c_str());
        return std::nullopt;
    }
    return kit::Sandbox::join(folder, *name);
}

}  // namespace tunavo
