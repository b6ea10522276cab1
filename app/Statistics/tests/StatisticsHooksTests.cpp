// The statistics hooks: fixture classes registered under the measured classes' names, installed by the
// front in their fixed order; instance hooks run the body then report, factory hooks report then return
// the body's result; subclasses inherit hooks; an inherited operation is hooked for the measured class
// only; a second installation changes nothing.
#include <gtest/gtest.h>

#include "app/Statistics/StatisticActions.h"
#include "app/Statistics/StatisticEvents.h"
#include "app/Statistics/StatisticScreens.h"
#include "app/Statistics/StatisticsSwap.h"
#include "app/Statistics/tests/StatisticsFixture.h"

using namespace tunavo;
using tunavo::testing::StatisticsTest;
namespace rt = kit::runtime;

namespace {

std::vector<std::string> g_installed;  // classes whose prepareToGatherStatistics ran, in order

// Writes to the same journal as the analytics events, so one sequence shows whether a body ran
// before or after its report.
void bodyRan(const char* what) {
    kit::services::Journal::shared().record("fixture", what);
}

void reportHome(const std::string& event) {
    StatisticCenter::logScreen(StatisticScreens::kHomeScreen(), StatisticActions::kButtonTap(), event);
}

// A screen base that is not measured; its operation is inherited by a measured class and a sibling.
class ScreenBase : public kit::Object {
    KIT_OBJECT(ScreenBase, kit::Object)
public:
};
using DisplayTypeList = rt::Op<ScreenBase, "displayTypeList", void()>;
using ExtDisplayTypeList = rt::Op<ScreenBase, "extDisplayTypeList", void()>;

// The home screen: two measured actions.
class Home : public ScreenBase {
    KIT_OBJECT(Home, ScreenBase)
public:
};
using NavigateToRingtoneMaker = rt::Op<ScreenBase, "navigateToRingtoneMaker", void()>;
using ExtNavigateToRingtoneMaker = rt::Op<ScreenBase, "extNavigateToRingtoneMaker", void()>;

// Has no methods of its own, so the action resolves to Home's implementation, and with it to
// Home's hook once that is installed.
class HomeSubclass : public Home {
    KIT_OBJECT(HomeSubclass, Home)
public:
};
// Replaces the action without calling the inherited one. The hook sits in Home's implementation,
// so this class's action is not reported even after installation.
class HomeOverriding : public Home {
    KIT_OBJECT(HomeOverriding, Home)
public:
};

// The catalogue browser only inherits displayTypeList; a sibling of it must stay unhooked.
class Browser : public ScreenBase {
    KIT_OBJECT(Browser, ScreenBase)
public:
};
class BrowserSibling : public ScreenBase {
    KIT_OBJECT(BrowserSibling, ScreenBase)
public:
};

// The screen factory: one measured class operation.
class Factory : public kit::Object {
    KIT_OBJECT(Factory, kit::Object)
};
using RingtonesCollectionController = rt::ClassOp<Factory, "ringtonesCollectionController", int()>;
using ExtRingtonesCollectionController = rt::ClassOp<Factory, "extRingtonesCollectionController", int()>;

// The other measured classes only note their installation; the saved screen must never be installed.
#define INSTALL_ONLY_CLASS(Type)      \
    class Type : public kit::Object { \
        KIT_OBJECT(Type, kit::Object) \
    };
INSTALL_ONLY_CLASS(ThemesList)
INSTALL_ONLY_CLASS(ThemePicker)
INSTALL_ONLY_CLASS(ThemeMaker)
INSTALL_ONLY_CLASS(SoundsList)
INSTALL_ONLY_CLASS(Favorites)
INSTALL_ONLY_CLASS(Saved)

void notePreparation(const rt::Class& cls) {
    // Only notes the class name and exchanges nothing, which is enough to check the installation
    // order.
    rt::addMethod<PrepareToGatherStatistics>(
        cls, [](const rt::Class& self) { g_installed.push_back(self.name()); });
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(ScreenBase, "FixtureScreenBase", [](const rt::Class& cls) {
    // The single body of this operation. Browser and BrowserSibling both inherit it, so changing
    // it here for Browser would make the sibling report as well.
    rt::addMethod<DisplayTypeList>(cls, [](ScreenBase&) { bodyRan("displayTypeList"); });
})

KIT_DEFINE_CLASS_WITH_METHODS(Home, "TNVViewController", [](const rt::Class& cls) {
    rt::addMethod<NavigateToRingtoneMaker>(cls, [](ScreenBase&) { bodyRan("navigateToRingtoneMaker"); });
    // The hook is registered under the Ext operation and does nothing until the swap puts it under
    // the plain one.
    rt::addMethod<ExtNavigateToRingtoneMaker>(cls, [](ScreenBase& self) {
        // This looks like recursion but is not once the pair is exchanged: the Ext operation then
        // leads to the original body. Before the swap the call would come straight back here
        // without end.
        rt::invoke<ExtNavigateToRingtoneMaker>(self);
        reportHome(StatisticEvents::kRingtoneMakerTransition());
    });
    rt::addMethod<PrepareToGatherStatistics>(cls, [](const rt::Class& self) {
        g_installed.push_back(self.name());
        // The swap is made on the class passed in, after its name has been noted, so g_installed
        // lists a class even when the swap is refused.
        instance_methods_swap<NavigateToRingtoneMaker, ExtNavigateToRingtoneMaker>(self);
    });
})
KIT_DEFINE_CLASS(HomeSubclass, "FixtureHomeSubclass")
KIT_DEFINE_CLASS_WITH_METHODS(HomeOverriding, "FixtureHomeOverriding", [](const rt::Class& cls) {
    // An implementation of its own, with its own journal name, so the trace can tell it from
    // Home's.
    rt::addMethod<NavigateToRingtoneMaker>(cls, [](ScreenBase&) { bodyRan("overridden"); });
})

KIT_DEFINE_CLASS_WITH_METHODS(Browser, "RingtoneCollectionViewController", [](const rt::Class& cls) {
    // Browser has the hook but no displayTypeList of its own. After the swap this Ext call has to
    // reach the body inherited from ScreenBase, while ScreenBase itself stays as it was.
    rt::addMethod<ExtDisplayTypeList>(cls, [](ScreenBase& self) {
        rt::invoke<ExtDisplayTypeList>(self);
        StatisticCenter::logScreen(StatisticScreens::kRingtoneCollectionScreen(),
                                   StatisticActions::kButtonTap(),
                                   StatisticEvents::kRingtoneCollectionViewByTypes());
    });
    rt::addMethod<PrepareToGatherStatistics>(cls, [](const rt::Class& self) {
        g_installed.push_back(self.name());
        instance_methods_swap<DisplayTypeList, ExtDisplayTypeList>(self);
    });
})
KIT_DEFINE_CLASS(BrowserSibling, "FixtureBrowserSibling")

KIT_DEFINE_CLASS_WITH_METHODS(Factory, "TNVControllersCreator", [](const rt::Class& cls) {
    rt::addMethod<RingtonesCollectionController>(cls, [](const rt::Class&) {
        bodyRan("ringtonesCollectionController");
        // An arbitrary result that actAll looks for, to show that the hook hands the body's value
        // on.
        return 7;
    });
    // Unlike the instance hooks this one reports first, because the body's result is returned
    // directly from the last statement. In the trace the report therefore stands before the body.
    rt::addMethod<ExtRingtonesCollectionController>(cls, [](const rt::Class& self) {
        reportHome(StatisticEvents::kRingtoneCollectionTransition());
        return rt::invokeClass<ExtRingtonesCollectionController>(self);
    });
    rt::addMethod<PrepareToGatherStatistics>(cls, [](const rt::Class& self) {
        g_installed.push_back(self.name());
        // A class operation needs the class variant of the swap; self is the class object here,
        // not an instance.
        class_methods_swap<RingtonesCollectionController, ExtRingtonesCollectionController>(self);
    });
})

KIT_DEFINE_CLASS_WITH_METHODS(ThemesList, "ThemesCollectionViewController", notePreparation)
KIT_DEFINE_CLASS_WITH_METHODS(ThemePicker, "ThemeSoundPickerViewController", notePreparation)
KIT_DEFINE_CLASS_WITH_METHODS(ThemeMaker, "ThemeMakerViewController", notePreparation)
KIT_DEFINE_CLASS_WITH_METHODS(SoundsList, "SoundsListViewController", notePreparation)
KIT_DEFINE_CLASS_WITH_METHODS(Favorites, "FavoritesViewController", notePreparation)
KIT_DEFINE_CLASS_WITH_METHODS(Saved, "SavedViewController", notePreparation)

namespace {

// Adds a readable trace of the journal and a fixed round of actions, so a test can run the same
// round before and after installation and compare the two.
class StatisticsHooks : public StatisticsTest {
protected:
    void SetUp() override {
        StatisticsTest::SetUp();
        // The list is a global and outlives the fixture object, so names from an earlier test
        // would otherwise remain in it.
        g_installed.clear();
    }
    // The journal's fixture bodies and analytics reports, in order, as "body:<op>" and "report:<event>".
    static std::vector<std::string> trace() {
        std::vector<std::string> out;
        for (const auto& entry : kit::services::Journal::shared().entries()) {
            if (entry.service == "fixture") out.push_back("body:" + entry.call);
            if (entry.service == kit::services::AnalyticsServiceName && entry.call == "event") {
                // Adds one line per param, in the form event name, slash, param value. The hooks
                // here send a single param whose key is the action, which the line leaves out: the
                // home hook gives "report:_Home View Action_/_Transition to Ringtone Maker View_".
                // An event without params would leave no line.
                for (const auto& [key, value] : entry.fields) {
                    if (key.starts_with("param."))
                        out.push_back("report:" + *entry.field("name").asString() + "/" + *value.asString());
                }
            }
        }
        return out;
    }
    // The order of these six actions is what the expected traces are written against, so a change
    // here has to be made in them too.
    static void actAll() {
        rt::invoke<NavigateToRingtoneMaker>(*Home::create());
        rt::invoke<NavigateToRingtoneMaker>(*HomeSubclass::create());
        rt::invoke<NavigateToRingtoneMaker>(*HomeOverriding::create());
        rt::invoke<DisplayTypeList>(*Browser::create());
        rt::invoke<DisplayTypeList>(*BrowserSibling::create());
        // Checked in every round, so the factory's result must be 7 with and without the hook.
        EXPECT_EQ(rt::invokeClass<RingtonesCollectionController>(Factory::staticClass()), 7);
    }
};

TEST_F(StatisticsHooks, NothingReportsBeforeInstallationAndEachHookReportsInItsPlaceAfter) {
    actAll();
    EXPECT_EQ(trace(),
              (std::vector<std::string>{"body:navigateToRingtoneMaker", "body:navigateToRingtoneMaker",
                                        "body:overridden", "body:displayTypeList", "body:displayTypeList",
                                        "body:ringtonesCollectionController"}));
    // Acting on the classes must not install anything by itself; only the front does.
    EXPECT_TRUE(g_installed.empty());

    StatisticCenter::touchCenter();
    // The order is part of the expectation, not just the set of names. The class registered as
    // "SavedViewController" is absent from it on purpose.
    EXPECT_EQ(g_installed,
              (std::vector<std::string>{"TNVViewController", "RingtoneCollectionViewController",
                                        "ThemesCollectionViewController", "ThemeSoundPickerViewController",
                                        "ThemeMakerViewController", "SoundsListViewController",
                                        "TNVControllersCreator", "FavoritesViewController"}));

    // Six bodies and four reports: Home and its plain subclass give two lines each, the overriding
    // class one, Browser two, its sibling one and the factory two, ten in all.
    const std::vector<std::string> hooked{
        "body:navigateToRingtoneMaker",
        "report:_Home View Action_/_Transition to Ringtone Maker View_",
        "body:navigateToRingtoneMaker",
        "report:_Home View Action_/_Transition to Ringtone Maker View_",
        "body:overridden",
        "body:displayTypeList",
        "report:_Ringtone Collection View Action_/_Ringtone Collection Viewed By Types_",
        "body:displayTypeList",
        "report:_Home View Action_/_Transition to Ringtone Collection View_",
        "body:ringtonesCollectionController"};
    // Drops the first round and whatever the start of the services journalled, so the trace holds
    // the second round only.
    kit::services::Journal::shared().reset();
    actAll();
    EXPECT_EQ(trace(), hooked);
    // The trace alone would not show a copy of the body placed on the sibling, so the class is
    // asked directly.
    EXPECT_FALSE(rt::hasOwnImplementation<DisplayTypeList>(BrowserSibling::staticClass()));

    // A second installation (the front's, or a class's own) changes nothing: each action still reports once.
    StatisticCenter::touchCenter();
    // Goes to the installation directly, without relying on touchCenter's one-time start.
    // Exchanging a pair twice would restore the original bodies and the reports would vanish,
    // which the unchanged trace rules out.
    StatisticCenter::swizzleStatisticMethods();
    kit::services::Journal::shared().reset();
    actAll();
    EXPECT_EQ(trace(), hooked);
}

TEST_F(StatisticsHooks, SwapRefusesAPairAlreadyExchangedAndAMissingHook) {
    const auto& home = Home::staticClass();
    // Expects true, so this relies on the hooks of an earlier test in the same process having been
    // undone.
    EXPECT_TRUE((instance_methods_swap<NavigateToRingtoneMaker, ExtNavigateToRingtoneMaker>(home)));
    EXPECT_FALSE((instance_methods_swap<NavigateToRingtoneMaker, ExtNavigateToRingtoneMaker>(home)));
    // The same pair named the other way round is refused as well; otherwise it would undo the
    // first exchange.
    EXPECT_FALSE((instance_methods_swap<ExtNavigateToRingtoneMaker, NavigateToRingtoneMaker>(home)));
    // Factory has neither of these operations, so there is nothing to exchange and the call
    // reports failure.
    EXPECT_FALSE(
        (instance_methods_swap<NavigateToRingtoneMaker, ExtDisplayTypeList>(Factory::staticClass())));
    // Shows that the refused attempts left the first exchange in force: one body, then one report.
    rt::invoke<NavigateToRingtoneMaker>(*Home::create());
    EXPECT_EQ(trace(),
              (std::vector<std::string>{"body:navigateToRingtoneMaker",
                                        "report:_Home View Action_/_Transition to Ringtone Maker View_"}));
}

}  // namespace
