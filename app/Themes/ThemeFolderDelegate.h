// The theme maker screen's side of the theme edit model. Held weakly. The batch row changes, the mode
// switch and the rows of newly stored slots arrive on the main thread; reloadData and the row update of a
// slot edit on the caller's thread (the main thread).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/Catalogue/Lists/IndexPath.h"

namespace tunavo {

class ThemeFolder;

class ThemeFolderDelegate {
public:
    virtual ~ThemeFolderDelegate() = default;

    virtual void reloadData() = 0;
    virtual void insertRow(int32_t row, int32_t section) = 0;
    virtual void updateItemInSection(int64_t section, int64_t row) = 0;
    virtual void updateItemsInIndexPaths(const std::vector<IndexPath>& paths) = 0;
    virtual void deleteItemsInIndexPaths(const std::vector<IndexPath>& paths) = 0;
    virtual void insertItemsInIndexPaths(const std::vector<IndexPath>& paths) = 0;
    virtual void viewModeSwitched(const std::shared_ptr<ThemeFolder>& folder) = 0;
};

}  // namespace tunavo
