// The executable's entry: chooses the device home, prepares the application, launches it with its
// delegate and runs the main loop until something stops it. The home is the folder named by the
// environment variable TUNAVO_HOME, or "tunavo-home" in the current folder.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Application/ApplicationSetup.h"
#include "app/Application/TNVAppDelegate.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/ui/Application.h"

namespace {

constexpr const char* HomeVariable = "TUNAVO_HOME";
constexpr const char* DefaultHome = "tunavo-home";

}  // namespace

int main() {
    kit::markMainThread();
    const char* home = std::getenv(HomeVariable);
    kit::Sandbox::setHome(std::filesystem::absolute(home && *home ? home : DefaultHome).string());
    tunavo::prepareApplication();
    kit::ui::Application::sharedApplication().launch(tunavo::TNVAppDelegate::create());
    kit::RunLoop::main().run();
    return 0;
}
