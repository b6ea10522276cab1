/*
 * Keeps at most one row's delete button showing, with m_toggledCell as the record of which row
 * that is. initDeleteGestures switches the behaviour on; from then a swipe finds its row by
 * position, hides the button shown before and shows the new row's if that row allows deletion.
 */
#include "app/Shell/TNVTouchTable.h"

#include "app/Shell/TNVSoundCellRole.h"
#include "kit/runtime/Class.h"
#include "kit/ui/SwipeGestureRecognizer.h"

namespace tunavo {

KIT_DEFINE_CLASS(TNVTouchTable, "TNVTouchTable")

void TNVTouchTable::initDeleteGestures() {
    auto swipe = kit::ui::SwipeGestureRecognizer::create();
    swipe->setDirection(kit::ui::SwipeRight | kit::ui::SwipeLeft);
    // Each call adds another recognizer with its own target, so this is meant to run once per
    // table.
    swipe->addTarget(this, [this](kit::ui::GestureRecognizer& recognizer) { swipeTable(recognizer); });
    addGestureRecognizer(swipe);
    m_deleteGesturesAvailable = true;
}

void TNVTouchTable::swipeTable(kit::ui::GestureRecognizer& recognizer) {
    if (!m_deleteGesturesAvailable) return;
    kit::ui::TableViewCell* found = cellForTouch(recognizer.locationInView(this));
    // Taken before hideDeleteButtons, which resets m_toggledCell; the comparison below would
    // otherwise have nothing to compare with.
    auto previous = m_toggledCell;
    hideDeleteButtons();
    if (found == previous.get()) return;  // a second swipe over the same row only hides its button
    auto* role = dynamic_cast<TNVSoundCellRole*>(found);
    // A swipe outside the rows gives a null cell and so no role. An empty answer counts as delete
    // allowed.
    if (!role || role->isDeleteDisabled().value_or(false)) return;
    m_toggledCell = std::static_pointer_cast<kit::ui::TableViewCell>(found->sharedFromThis());
    role->toggleDeleteButton();
}

void TNVTouchTable::touchesEnded(const kit::ui::TouchSet& touches, const kit::ui::Event* event) {
    TableView::touchesEnded(touches, event);
    if (m_deleteGesturesAvailable) hideDeleteButtons();
}

kit::ui::TableViewCell* TNVTouchTable::cellForTouch(kit::ui::Point point) {
    for (int64_t section = 0; section < numberOfSections(); ++section)
        for (int64_t row = 0; row < numberOfRowsInSection(section); ++row)
            if (rectForRowAtIndexPath({section, row}).contains(point))
                return cellForRowAtIndexPath({section, row});
    return nullptr;
}

void TNVTouchTable::hideDeleteButtons() {
    if (auto* role = dynamic_cast<TNVSoundCellRole*>(m_toggledCell.get())) role->hideDeleteButton();
    m_toggledCell.reset();
}

}  // namespace tunavo
