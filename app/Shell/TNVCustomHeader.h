// Finds and loads a screen's header: the interface file "<class>~header" of the screen's class or of the
// nearest superclass that has one, loaded with the screen as owner. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/ui/View.h"

namespace kit::ui {
class ViewController;
}

namespace tunavo {

class TNVCustomHeader : public kit::ui::View {
    KIT_OBJECT(TNVCustomHeader, kit::ui::View)
public:
    // The last top-level object of the screen's header file, connected to the screen; null (logged with
    // the screen's class or the file) when there is none or it cannot be loaded.
    static std::shared_ptr<kit::ui::View> newHeaderForController(
        const std::shared_ptr<kit::ui::ViewController>& controller);
    static std::optional<std::string> findNibNameForClass(const kit::runtime::Class& cls);
    static std::optional<std::string> headerNibNameForClass(const kit::runtime::Class& cls);

    static constexpr const char* HeaderNibFormat = "%s~header";

protected:
    explicit TNVCustomHeader(kit::ui::Rect frame = {}) : kit::ui::View(frame) {}
};

}  // namespace tunavo
