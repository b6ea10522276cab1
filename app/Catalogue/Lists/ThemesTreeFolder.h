// The list model of the user's saved themes: a tree model over "UserThemes", whose entries are themes.
// Made by the folder dispatcher and owned by the themes list screen. A deleted theme leaves the tree here.
#pragma once

#include "app/Catalogue/Lists/TreeFolder.h"
#include "app/Catalogue/Theme.h"

namespace tunavo {

class ThemesTreeFolder : public TreeFolder {
    KIT_OBJECT(ThemesTreeFolder, TreeFolder)
public:
    // None at or beyond the end of the tree's list, and for a negative row.
    std::shared_ptr<Theme> themeForRow(int32_t row) const;
    // The store reports the theme deleted: it leaves the tree (when still there) and this model's rows,
    // and the delegate hears the row it had. Caller's thread.
    void deleteTheme(const std::shared_ptr<Theme>& theme);
    // Asks the store to delete the theme; its notice comes back through the dispatcher.
    void hardThemeDelete(const std::shared_ptr<Theme>& theme);

protected:
    ThemesTreeFolder() = default;
};

}  // namespace tunavo
