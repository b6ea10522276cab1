/*
 * Asks the platform whether a slot's app is installed, judging by its two URL schemes.
 */
#include "app/Lumora/LMSlot.h"

#include "kit/ui/Application.h"

namespace tunavo {

KIT_DEFINE_CLASS(LMSlot, "LMSlot")

bool LMSlot::installedForSchemes(const std::optional<std::string>& schema,
                                 const std::optional<std::string>& additionalSchema) {
    const auto& application = kit::ui::Application::sharedApplicationFromAnyThread();
    for (const auto* scheme : {&schema, &additionalSchema}) {
        if (*scheme && !(*scheme)->empty() && application.canOpenURL(**scheme + "://")) return true;
    }
    return false;
}

bool LMSlot::installed() const {
    return installedForSchemes(stringValue("app_schema"), stringValue("app_additional_schema"));
}

}  // namespace tunavo
