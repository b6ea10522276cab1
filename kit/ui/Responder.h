// The responder chain: touches a view does not handle go to its next responder (its view controller, then
// its superview, then the window and the application). First-responder status for text input. Main thread.
#pragma once

#include "kit/runtime/Object.h"
#include "kit/ui/Touch.h"

namespace kit::ui {

class Responder : public kit::Object {
    KIT_OBJECT(Responder, kit::Object)
public:
    virtual Responder* nextResponder() const { return nullptr; }

    // The default of every phase hands the touches to the next responder.
    virtual void touchesBegan(const TouchSet& touches, const Event* event);
    virtual void touchesMoved(const TouchSet& touches, const Event* event);
    virtual void touchesEnded(const TouchSet& touches, const Event* event);
    virtual void touchesCancelled(const TouchSet& touches, const Event* event);

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // The responder with first-responder status, or null.
    static Responder* currentFirstResponder();

protected:
    Responder() = default;
    ~Responder() override;
};

}  // namespace kit::ui
