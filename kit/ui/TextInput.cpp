/*
 * Passes keyboard actions to whichever object is first responder at the moment of the call, found
 * afresh each time. True means the action was delivered, not that the text changed: a text field's
 * delegate may still refuse it.
 */
#include "kit/ui/TextInput.h"

#include "kit/ui/Responder.h"

namespace kit::ui {

bool typeText(const std::string& text) {
    // The cast gives null both when there is no first responder and when it doesn't implement
    // TextInput.
    auto* input = dynamic_cast<TextInput*>(Responder::currentFirstResponder());
    if (!input) return false;
    input->insertText(text);
    return true;
}

bool pressReturn() {
    auto* input = dynamic_cast<TextInput*>(Responder::currentFirstResponder());
    if (!input) return false;
    input->returnKey();
    return true;
}

bool selectAllText() {
    auto* input = dynamic_cast<TextInput*>(Responder::currentFirstResponder());
    if (!input) return false;
    input->selectAll();
    return true;
}

bool pressDelete() {
    auto* input = dynamic_cast<TextInput*>(Responder::currentFirstResponder());
    if (!input) return false;
    input->deleteBackward();
    return true;
}

}  // namespace kit::ui
