// The wall's device commands: following a link of the web view in front, the URLs the application opened
// outside itself, and marking applications installed by their URL scheme.
#include <string>
#include <vector>

#include "kit/ui/Application.h"
#include "kit/ui/WebView.h"
#include "kit/ui/Window.h"
#include "tools/tunavo-device/DeviceSession.h"

namespace tunavo::device {

namespace {

kit::Error wallFailure(DeviceErrorCode code, std::string description) {
    return kit::Error{DeviceErrorDomain, code, std::move(description)};
}

// The last shown web view in drawing order below the view (the front-most one).
kit::ui::WebView* frontWebView(kit::ui::View& view) {
    if (!showsOnScreen(view)) return nullptr;
    kit::ui::WebView* found = dynamic_cast<kit::ui::WebView*>(&view);
    for (const auto& sub : view.subviews())
        if (auto* inner = frontWebView(*sub)) found = inner;
    return found;
}

}  // namespace

kit::ErrorOr<std::string> DeviceSession::link(const std::vector<std::string>& arguments) {
    KIT_TRY_VOID(requireTouchable("link"));
    kit::ui::WebView* web = nullptr;
    for (kit::ui::Window* window : kit::ui::Application::sharedApplication().windows())
        if (!window->isHidden())
            if (auto* found = frontWebView(*window)) web = found;
    if (!web) return kit::fail(wallFailure(NoSuchView, "no web view is shown"));
    if (!web->tapLink(arguments[0]))
        return kit::fail(wallFailure(TextNotShown, "the web view shows no link \"" + arguments[0] + "\""));
    settle();
    return "followed the link \"" + arguments[0] + "\"";
}

kit::ErrorOr<std::string> DeviceSession::opened(const std::vector<std::string>&) {
    std::string text;
    for (const auto& url : kit::ui::Application::sharedApplication().openedURLs()) text += url + "\n";
    if (!text.empty()) text.pop_back();
    return text;
}

kit::ErrorOr<std::string> DeviceSession::install(const std::vector<std::string>& arguments) {
    kit::ui::Application::sharedApplication().setApplicationInstalledForScheme(arguments[0], true);
    return "installed " + arguments[0];
}

kit::ErrorOr<std::string> DeviceSession::uninstall(const std::vector<std::string>& arguments) {
    kit::ui::Application::sharedApplication().setApplicationInstalledForScheme(arguments[0], false);
    return "uninstalled " + arguments[0];
}

}  // namespace tunavo::device
