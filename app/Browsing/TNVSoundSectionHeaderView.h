// The section header of the sound lists: one label with the section's title. Loaded from its interface
// file with the list screen as owner; owned by the table while shown; main thread.
#pragma once

#include <memory>

#include "kit/ui/Label.h"
#include "kit/ui/View.h"

namespace tunavo {

class TNVSoundSectionHeaderView : public kit::ui::View {
    KIT_OBJECT(TNVSoundSectionHeaderView, kit::ui::View)
public:
    static constexpr const char* InterfaceFileName = "TNVSoundSectionHeaderView";

    std::shared_ptr<kit::ui::Label> headerLabel() const { return m_headerLabel; }
    void setHeaderLabel(std::shared_ptr<kit::ui::Label> label) { m_headerLabel = std::move(label); }

protected:
    TNVSoundSectionHeaderView() : kit::ui::View(kit::ui::Rect{0, 0, 320, 22}) {}

private:
    std::shared_ptr<kit::ui::Label> m_headerLabel;
};

}  // namespace tunavo
