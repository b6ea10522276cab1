// The keyboard's keys other than typed text: Return, Delete and select-all, pressed in the field being
// edited.
#include "kit/ui/TextInput.h"
#include "tools/tunavo-device/DeviceSession.h"

namespace tunavo::device {

namespace {

kit::Error keyFailure(DeviceErrorCode code, std::string description) {
    return kit::Error{DeviceErrorDomain, code, std::move(description)};
}

}  // namespace

// Expects one word in arguments[0] and reads it without checking that it is there. An unknown word
// fails before any key is pressed.
kit::ErrorOr<std::string> DeviceSession::key(const std::vector<std::string>& arguments) {
    KIT_TRY_VOID(requireForeground("key"));
    const std::string& which = arguments[0];
    bool pressed = false;
    if (which == "return")
        pressed = kit::ui::pressReturn();
    else if (which == "delete")
        pressed = kit::ui::pressDelete();
    else if (which == "select-all")
        pressed = kit::ui::selectAllText();
    else
        return kit::fail(
            keyFailure(BadArguments, "key takes return, delete or select-all, not \"" + which + "\""));
    // A press that returns false becomes NoTextInput, so a script can tell a missing field from a
    // misspelt key, which gives BadArguments.
    if (!pressed) return kit::fail(keyFailure(NoTextInput, "nothing on screen is taking keys"));
    // Reached only after a press was taken, so the refused cases return without settling.
    settle();
    return "pressed " + which;
}

}  // namespace tunavo::device
