#include "app/Catalogue/Lists/ThemesTreeFolder.h"

#include <algorithm>

#include "app/Catalogue/CatalogueLock.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(ThemesTreeFolder, "ThemesTreeFolder")

std::shared_ptr<Theme> ThemesTreeFolder::themeForRow(int32_t row) const {
    auto tree = this->tree();
    auto list = tree ? tree->collectionsList() : nullptr;
    if (!list || row < 0 || static_cast<size_t>(row) >= list->size()) return nullptr;
    return kit::objectCast<Theme>((*list)[static_cast<size_t>(row)]);
}

// Several themes lists may be alive at once: the first to hear the notice takes the theme out of the
// store's tree; every one of them drops it from its own rows.
void ThemesTreeFolder::deleteTheme(const std::shared_ptr<Theme>& theme) {
    if (!theme) return;
    int64_t shownRow = kit::NotFound;
    {
        CatalogueLock::Guard guard;
        shownRow = workingIndexLocked(theme);
        auto current = m_tree ? m_tree->collectionsList() : nullptr;
        auto found =
            current ? std::find(current->begin(), current->end(), theme) : TreeEntryList::const_iterator{};
        const bool inTree = current && found != current->end();
        if (!inTree && shownRow == kit::NotFound) return;
        if (inTree) {
            if (shownRow == kit::NotFound) shownRow = found - current->begin();
            TreeEntryList remaining = *current;
            remaining.erase(remaining.begin() + (found - current->begin()));
            m_tree->setCollectionsList(std::move(remaining));
        }
        setupTreeListLocked();
    }
    if (auto delegate = this->delegate().lock())
        delegate->deleteThemeAtSection(0, static_cast<int32_t>(shownRow));
}

void ThemesTreeFolder::hardThemeDelete(const std::shared_ptr<Theme>& theme) {
    if (auto base = this->base()) base->deleteTheme(theme);
}

}  // namespace tunavo
