/*
 * Passes touches along a linked chain and tracks first-responder status in one file-level pointer.
 * Each touch phase moves on until an override keeps it or the chain ends, where it is dropped. The
 * status changes hands only after the current holder agrees to resign.
 */
#include "kit/ui/Responder.h"

#include "kit/base/Thread.h"
#include "kit/runtime/Class.h"

namespace kit::ui {

KIT_DEFINE_CLASS(Responder, "UIResponder")

namespace {
Responder* g_firstResponder = nullptr;
}

Responder::~Responder() {
    // The pointer does not own its responder, so it must be cleared here or it would dangle.
    if (g_firstResponder == this) g_firstResponder = nullptr;
}

void Responder::touchesBegan(const TouchSet& touches, const Event* event) {
    if (Responder* next = nextResponder()) next->touchesBegan(touches, event);
}
void Responder::touchesMoved(const TouchSet& touches, const Event* event) {
    if (Responder* next = nextResponder()) next->touchesMoved(touches, event);
}
void Responder::touchesEnded(const TouchSet& touches, const Event* event) {
    if (Responder* next = nextResponder()) next->touchesEnded(touches, event);
}
void Responder::touchesCancelled(const TouchSet& touches, const Event* event) {
    if (Responder* next = nextResponder()) next->touchesCancelled(touches, event);
}

bool Responder::becomeFirstResponder() {
    KIT_ASSERT_MAIN_THREAD();
    if (g_firstResponder == this) return true;
    if (!canBecomeFirstResponder()) return false;
    // An override that returns false keeps the status where it is, and this call fails.
    if (g_firstResponder && !g_firstResponder->resignFirstResponder()) return false;
    g_firstResponder = this;
    return true;
}

bool Responder::resignFirstResponder() {
    if (g_firstResponder == this) g_firstResponder = nullptr;
    return true;
}

bool Responder::isFirstResponder() const {
    return g_firstResponder == this;
}
Responder* Responder::currentFirstResponder() {
    return g_firstResponder;
}

}  // namespace kit::ui
