// Reaching later modules' classes by name: a class that is registered but does not implement the interface
// the shell asks for is "not available" for every interface, nothing is made and nothing crashes; the share
// screen's class registered without the share screen's interface shares nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/Shell/ILMLumoraFacade.h"
#include "app/Shell/RLYProtocol.h"
#include "app/Shell/TNVBrowserScreen.h"
#include "app/Shell/TNVClassLookup.h"
#include "app/Shell/TNVListScreen.h"
#include "app/Shell/TNVThemeMakerScreen.h"
#include "app/Shell/TNVThemesListScreen.h"
#include "app/Shell/TNVWallScreen.h"
#include "kit/base/Log.h"

namespace tunavo {
namespace {

// A screen class that implements none of the shell's interfaces.
class PlainScreen : public kit::ui::ViewController {
    KIT_OBJECT(PlainScreen, kit::ui::ViewController)
public:
};

// The share screen's name taken by a class that is not a share screen.
class NotAShareScreen : public kit::ui::ViewController {
    KIT_OBJECT(NotAShareScreen, kit::ui::ViewController)
public:
};

class Presenter : public RLYProtocol {
public:
    void dismissSHAController() override {}
};

}  // namespace

KIT_DEFINE_CLASS(PlainScreen, "PlainScreen")
KIT_DEFINE_CLASS(NotAShareScreen, TNVShareScreen::ClassName)

namespace {

TEST(ClassLookup, ARegisteredClassWithoutTheInterfaceIsNotAvailableForEveryInterface) {
    struct Case {
        const char* interface;
        std::function<bool()> made;
    };
    const std::vector<Case> cases = {
        {"list screen", [] { return makeInstanceConformingTo<TNVListScreen>("PlainScreen") != nullptr; }},
        {"browser", [] { return makeInstanceConformingTo<TNVBrowserScreen>("PlainScreen") != nullptr; }},
        {"themes list",
         [] { return makeInstanceConformingTo<TNVThemesListScreen>("PlainScreen") != nullptr; }},
        {"theme maker",
         [] { return makeInstanceConformingTo<TNVThemeMakerScreen>("PlainScreen") != nullptr; }},
        {"wall", [] { return makeInstanceConformingTo<TNVWallScreen>("PlainScreen") != nullptr; }},
        {"wall facade", [] { return makeInstanceConformingTo<ILMLumoraFacade>("PlainScreen") != nullptr; }},
        {"share screen", [] { return makeInstanceConformingTo<TNVShareScreen>("PlainScreen") != nullptr; }},
    };
    for (const Case& c : cases) {
        kit::LogCapture log;
        EXPECT_FALSE(c.made()) << c.interface;
        EXPECT_TRUE(log.contains("PlainScreen is not available")) << c.interface;
    }
    // The same class asked for as a plain screen is made.
    EXPECT_TRUE(makeScreenOfClassNamed("PlainScreen"));
}

TEST(ClassLookup, AnAbsentClassIsNotAvailable) {
    kit::LogCapture log;
    EXPECT_FALSE(makeScreenOfClassNamed("NoSuchScreen"));
    EXPECT_FALSE(makeInstanceConformingTo<TNVListScreen>("NoSuchScreen"));
    EXPECT_TRUE(log.contains("NoSuchScreen is not available"));
}

TEST(ClassLookup, TheShareScreensNameWithoutTheShareScreenSharesNothing) {
    auto presenter = std::make_shared<Presenter>();
    kit::LogCapture log;
    EXPECT_FALSE(makeShareScreen(std::shared_ptr<Sound>{}, presenter));
    EXPECT_TRUE(log.contains("SHAViewController is not available"));
    EXPECT_TRUE(log.contains("No share screen is installed; nothing is shared"));
}

}  // namespace
}  // namespace tunavo
