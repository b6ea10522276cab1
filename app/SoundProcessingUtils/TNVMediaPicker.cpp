/*
 * Shows the music picker from the delegate screen and passes its outcome back to that same screen,
 * which is held weakly and may be gone at any point. Presenting keeps the picker in a member so
 * that removePicker can dismiss it later. The two picker callbacks only pass on the result and
 * detach from the picker.
 */
#include "app/SoundProcessingUtils/TNVMediaPicker.h"

#include "kit/base/Log.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(TNVMediaPicker, "TNVMediaPicker")

namespace {
constexpr const char* kPromptKey = "Choose sound to process";
}

void TNVMediaPicker::presentPicker() {
    auto controller = TNVMediaPickerControllerWithRotation::create(kit::ui::MediaTypeAnyAudio);
    controller->setDelegate(std::static_pointer_cast<TNVMediaPicker>(shared_from_this()));
    controller->setAllowsPickingMultipleItems(false);
    controller->setPrompt(kit::Bundle::main()->localizedString(kPromptKey));
    m_picker = controller;
    auto presenter = delegate();
    // The picker is already stored in m_picker here, but without a screen it is not shown.
    if (!presenter) {
        kit::log("TNVMediaPicker: no screen to present the music picker");
        return;
    }
    presenter->presentViewController(controller, true);
}

void TNVMediaPicker::removePicker() {
    if (m_picker) m_picker->dismissViewControllerAnimated(true);
    m_picker = nullptr;
}

std::shared_ptr<TNVMediaPickerDelegate> TNVMediaPicker::pickerDelegate() const {
    // Null when the screen is gone or is not a TNVMediaPickerDelegate; the callbacks then drop the
    // result.
    return std::dynamic_pointer_cast<TNVMediaPickerDelegate>(delegate());
}

void TNVMediaPicker::mediaPickerDidPickMediaItems(kit::ui::MediaPickerController& picker,
                                                  std::shared_ptr<kit::MediaItemCollection> collection) {
    if (auto target = pickerDelegate()) target->pickerDidPickMediaItem(collection);
    picker.setDelegate({});
}

void TNVMediaPicker::mediaPickerDidCancel(kit::ui::MediaPickerController& picker) {
    if (auto target = pickerDelegate()) target->pickerDidCancel();
    picker.setDelegate({});
}

}  // namespace tunavo
