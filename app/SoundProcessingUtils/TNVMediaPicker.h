// The front over the music picker: presents it from its delegate screen with the application's prompt,
// one song at a time, and passes the choice or the cancel on. The screen dismisses the picker with
// removePicker. Owned by the presenting screen; main thread.
#pragma once

#include <memory>

#include "app/SoundProcessingUtils/TNVMediaPickerControllerWithRotation.h"
#include "app/SoundProcessingUtils/TNVMediaPickerDelegate.h"
#include "kit/runtime/Object.h"
#include "kit/ui/ViewController.h"

namespace tunavo {

class TNVMediaPicker : public kit::Object, public kit::ui::MediaPickerControllerDelegate {
    KIT_OBJECT(TNVMediaPicker, kit::Object)
public:
    void presentPicker();
    void removePicker();

    void mediaPickerDidPickMediaItems(kit::ui::MediaPickerController& picker,
                                      std::shared_ptr<kit::MediaItemCollection> collection) override;
    void mediaPickerDidCancel(kit::ui::MediaPickerController& picker) override;

    const std::shared_ptr<kit::ui::MediaPickerController>& picker() const { return m_picker; }
    void setPicker(std::shared_ptr<kit::ui::MediaPickerController> picker) { m_picker = std::move(picker); }
    // The presenting screen, which must also be a TNVMediaPickerDelegate.
    std::shared_ptr<kit::ui::ViewController> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<kit::ui::ViewController>& delegate) { m_delegate = delegate; }

protected:
    TNVMediaPicker() = default;

private:
    std::shared_ptr<TNVMediaPickerDelegate> pickerDelegate() const;

    std::shared_ptr<kit::ui::MediaPickerController> m_picker;
    kit::Weak<kit::ui::ViewController> m_delegate;
};

}  // namespace tunavo
