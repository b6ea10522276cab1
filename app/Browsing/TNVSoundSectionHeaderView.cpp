/*
 * Registers the header's label under the name "headerLabel", so that the interface loader can pass
 * it from the interface file to the view through setHeaderLabel.
 */
#include "app/Browsing/TNVSoundSectionHeaderView.h"

#include "kit/runtime/Class.h"
#include "kit/ui/InterfaceLoader.h"

namespace tunavo {

namespace {
void registerSectionHeaderOutlets(const kit::runtime::Class& cls) {
    kit::ui::InterfaceLoader::outlet<TNVSoundSectionHeaderView, kit::ui::Label>(
        cls, "headerLabel",
        [](TNVSoundSectionHeaderView& v, const std::shared_ptr<kit::ui::Label>& l) { v.setHeaderLabel(l); });
}
}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(TNVSoundSectionHeaderView, "TNVSoundSectionHeaderView",
                              &registerSectionHeaderOutlets)

}  // namespace tunavo
