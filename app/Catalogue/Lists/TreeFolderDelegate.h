// The screen's side of a tree list model (the catalogue browser, the themes list). Held weakly; the model
// calls it on the main thread. deleteThemeAtSection has an empty body: only the themes list shows it.
#pragma once

#include <cstdint>

namespace tunavo {

class TreeFolderDelegate {
public:
    virtual ~TreeFolderDelegate() = default;

    virtual void reloadData() = 0;
    // A new entry stands at the end of the tree.
    virtual void insertRow(int32_t row, int32_t section) = 0;
    // An entry already shown was stored again.
    virtual void updateRow(int32_t row, int32_t section) = 0;
    // A theme has left the list at this row.
    virtual void deleteThemeAtSection(int32_t /*section*/, int32_t /*row*/) {}
};

}  // namespace tunavo
