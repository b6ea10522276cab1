#include "app/Shell/tests/NavigationFixture.h"

#include "app/Shell/TNVBrowserScreen.h"
#include "app/Shell/TNVThemeMakerScreen.h"
#include "app/Shell/TNVThemesListScreen.h"

namespace tunavo::testing {

bool& standInScreensShown() {
    static bool shown = false;
    return shown;
}

// The fixture empties this before and after each test, since a hook left set would run for the
// next test's screens too.
std::function<void()>& standInMadeHook() {
    static std::function<void()> hook;
    return hook;
}

namespace {

// What a stand-in's didCreate() does: names its kind, notes the step and runs the test's hook.
template <class Screen>
void noteStandInMade(Screen& screen, const std::string& kind, const std::string& step) {
    screen.kind = kind;
    // The step is noted before the hook runs, so the hook finds its own screen's "made" entry at
    // the end of the list.
    factorySteps().push_back(step);
    if (auto& hook = standInMadeHook()) hook();
}

// The class is found by name only while a navigation test shows the stand-ins.
template <class Screen>
const kit::runtime::Class& hiddenUnlessShown() {
    // The class is returned only so that a namespace-level reference can be initialised from the
    // call, which makes the condition take effect during static initialisation.
    const auto& cls = Screen::staticClass();
    cls.setAvailability([] { return standInScreensShown(); });
    return cls;
}

}  // namespace

KIT_DEFINE_CLASS(StandInListScreen, "StandInListScreen")
KIT_DEFINE_CLASS(StandInTreeScreen, "StandInTreeScreen")

void StandInListScreen::setCollectionFolder(std::shared_ptr<CollectionFolder> model) {
    // The text is built before the move, because a moved-from shared_ptr is null and the step
    // would read "none" for every folder.
    factorySteps().push_back(kind + " folder " + (model ? "set" : "none"));
    folder = std::move(model);
}

// Asking for the delegate is itself recorded, so a test can tell when the factory connects the
// folder to the screen. The screen hands out itself, inheriting the recording delegate.
kit::Weak<CollectionFolderDelegate> StandInListScreen::collectionFolderDelegate() {
    factorySteps().push_back(kind + " delegate");
    return std::static_pointer_cast<StandInListScreen>(shared_from_this());
}

// The list screens under their three names.
#define STAND_IN_LIST_SCREEN(Type, Name)                                                \
    class Type : public StandInListScreen {                                             \
        KIT_OBJECT(Type, StandInListScreen)                                             \
        void didCreate() { noteStandInMade(*this, Name, std::string(Name) + " made"); } \
    };                                                                                  \
    KIT_DEFINE_CLASS(Type, Name)                                                        \
    [[maybe_unused]] const auto& Type##Hidden = hiddenUnlessShown<Type>();

// The name serves three purposes: it is the class name the factory looks up, the screen's kind and
// the start of its steps. A test can therefore compare kind with the factory's class name
// constant.
STAND_IN_LIST_SCREEN(StandInSoundsList, TNVControllersCreator::SoundsListClassName)
STAND_IN_LIST_SCREEN(StandInSaved, TNVControllersCreator::SavedClassName)
STAND_IN_LIST_SCREEN(StandInFavorites, TNVControllersCreator::FavoritesClassName)

class StandInBrowser : public StandInTreeScreen, public TNVBrowserScreen {
    KIT_OBJECT(StandInBrowser, StandInTreeScreen)
public:
    void didCreate() { noteStandInMade(*this, "browser", "browser made"); }
    void setTypeFolder(std::shared_ptr<TreeFolder> f) override {
        // As in the list screens, the title is read before the pointer is moved away.
        factorySteps().push_back("browser type " + titleOf(f));
        typeFolder = std::move(f);
    }
    void setCategoryFolder(std::shared_ptr<TreeFolder> f) override {
        factorySteps().push_back("browser category " + titleOf(f));
        // The base class must be named here, because this class has a method called categoryFolder
        // that hides the base's field of the same name.
        StandInTreeScreen::categoryFolder = std::move(f);
    }
    void setDispatcher(std::shared_ptr<FolderDispatcher> d) override {
        factorySteps().push_back(std::string("browser dispatcher ") + (d ? "set" : "none"));
        dispatcher = std::move(d);
    }
    void resetCurrentFolderWith(const std::shared_ptr<TreeFolder>& f) override {
        factorySteps().push_back("browser current " + titleOf(f));
        current = f;
        // The browser makes itself the delegate of the folder it shows, and a null folder is
        // recorded as "none" and gets no delegate.
        if (f) f->setDelegate(std::static_pointer_cast<StandInTreeScreen>(shared_from_this()));
    }
    std::shared_ptr<TreeFolder> categoryFolder() const override { return StandInTreeScreen::categoryFolder; }
    void openCollectionWithTitle(const std::optional<std::string>& title) override {
        factorySteps().push_back("browser open " + title.value_or("none"));
    }
};
KIT_DEFINE_CLASS(StandInBrowser, TNVControllersCreator::BrowserClassName)
[[maybe_unused]] const auto& browserHidden = hiddenUnlessShown<StandInBrowser>();

// Defined here and not in the header because noteStandInMade() is visible only inside this source
// file.
void StandInThemesList::didCreate() {
    noteStandInMade(*this, "themes", "themes made");
}
KIT_DEFINE_CLASS(StandInThemesList, TNVControllersCreator::ThemesListClassName)
[[maybe_unused]] const auto& themesListHidden = hiddenUnlessShown<StandInThemesList>();

class StandInThemeMaker : public StandInTreeScreen, public TNVThemeMakerScreen {
    KIT_OBJECT(StandInThemeMaker, StandInTreeScreen)
public:
    void didCreate() { noteStandInMade(*this, "maker", "maker made"); }
    // The theme maker keeps neither its folder nor its dispatcher; it records only that they were
    // handed over, and in which order.
    void setFolder(std::shared_ptr<DispatchedThemeFolder> f) override {
        factorySteps().push_back(std::string("maker folder ") + (f ? "set" : "none"));
    }
    void setDispatcher(std::shared_ptr<FolderDispatcher>) override {
        factorySteps().push_back("maker dispatcher");
    }
    void becomeDelegateOfFolder(DispatchedThemeFolder&) override {
        factorySteps().push_back("maker delegate");
    }
};
KIT_DEFINE_CLASS(StandInThemeMaker, TNVControllersCreator::ThemeMakerClassName)
[[maybe_unused]] const auto& themeMakerHidden = hiddenUnlessShown<StandInThemeMaker>();

}  // namespace tunavo::testing
