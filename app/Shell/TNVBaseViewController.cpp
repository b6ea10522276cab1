/*
 * Decides which interface file a screen loads and finishes the view once it is there. nibName asks
 * nibNameForClass about one class after another, from the screen's own upwards. The outlets
 * registered here deliver the marked buttons and constraints, which viewDidLoad then mirrors,
 * removes or resizes. The top constraint is set first from the screen's frames at load and
 * afterwards from the size class at each trait change.
 */
#include "app/Shell/TNVBaseViewController.h"

#include <cfloat>
#include <cmath>

#include "app/Shell/LocalizedText.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/Device.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Availability.h"
#include "kit/ui/InterfaceLoader.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Upright.h"

namespace tunavo {

using kit::ui::InterfaceLoader;
using kit::ui::LayoutConstraint;
using kit::ui::View;

namespace {

constexpr const char* TallPhoneSuffix = "-568";
constexpr const char* TabletSuffix = "-ipad";
constexpr const char* TallPhoneOldSystemSuffix = "-568~ios6";
constexpr const char* OldSystemSuffix = "~ios6";
constexpr const char* BaseScreenFirstModernSystem = "7.0";
constexpr const char* MirrorKeyPath = "transform.scale.x";
constexpr double TallPhoneHeight = 568;
constexpr double MediumPhoneSide = 667;
constexpr double LargePhoneSide = 736;
constexpr double CompactTopOffset = 0;
constexpr double RegularTopOffset = 20;

void registerBaseViewControllerOutlets(const kit::runtime::Class& cls) {
    using Self = TNVBaseViewController;
    InterfaceLoader::outletCollection<Self, LayoutConstraint>(
        cls, "constraintsToResize", [](Self& s, std::vector<std::shared_ptr<LayoutConstraint>> c) {
            s.setConstraintsToResize(std::move(c));
        });
    InterfaceLoader::outlet<Self, LayoutConstraint>(
        cls, "topConstraint",
        [](Self& s, const std::shared_ptr<LayoutConstraint>& c) { s.setTopConstraint(c); });
    InterfaceLoader::outletCollection<Self, View>(
        cls, "buttonsToTransform",
        [](Self& s, std::vector<std::shared_ptr<View>> v) { s.setButtonsToTransform(std::move(v)); });
    InterfaceLoader::outletCollection<Self, LayoutConstraint>(
        cls, "constraintsForFreeVersionbannerOffset",
        [](Self& s, std::vector<std::shared_ptr<LayoutConstraint>> c) {
            s.setConstraintsForFreeVersionbannerOffset(std::move(c));
        });
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(TNVBaseViewController, "TNVBaseViewController",
                              &registerBaseViewControllerOutlets)

bool systemVersionIsBelow(const std::string& version) {
    return !kit::ui::systemVersionAtLeast(version);
}

std::optional<std::string> TNVBaseViewController::nibNameForClass(const kit::runtime::Class& cls) {
    std::string name = cls.name();
    bool tallPhone = kit::ui::Screen::mainScreen().bounds().size.height == TallPhoneHeight;
    // The two suffixes are treated differently: the tall-phone one is added only when such a file
    // exists, the tablet one at once. On a tablet, a class that has just its plain file therefore
    // fails the last test and gives nothing.
    if (tallPhone && InterfaceLoader::nibExists(name + TallPhoneSuffix))
        name += TallPhoneSuffix;
    else if (kit::Device::current().idiom() == kit::InterfaceIdiom::Pad)
        name += TabletSuffix;
    if (systemVersionIsBelow(BaseScreenFirstModernSystem)) {
        if (tallPhone && InterfaceLoader::nibExists(name + TallPhoneOldSystemSuffix))
            name += TallPhoneOldSystemSuffix;
        else if (InterfaceLoader::nibExists(name + OldSystemSuffix))
            name += OldSystemSuffix;
    }
    if (!InterfaceLoader::nibExists(name)) return std::nullopt;
    return name;
}

std::optional<std::string> TNVBaseViewController::nibName() const {
    // A subclass without a file of its own shares its parent's; the walk ends when superclass()
    // gives null.
    for (const kit::runtime::Class* cls = &objectClass(); cls; cls = cls->superclass())
        if (auto name = nibNameForClass(*cls)) return name;
    return std::nullopt;
}

// The platform's own step runs first. The banner constraints are removed on every load, without
// any condition. An outlet left unconnected is an empty list or a null pointer, which the steps
// pass over.
void TNVBaseViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    if (interfaceLanguageIsRightToLeft()) mirrorMarkedButtons();
    view()->removeConstraints(m_constraintsForFreeVersionbannerOffset);
    resizeMarkedConstraints();
    placeBelowStatusBar();
    view()->setBackgroundColor(kit::ui::Color::blackColor());
}

void TNVBaseViewController::mirrorMarkedButtons() {
    // A horizontal scale of -1 flips the layer left to right. A failure is logged for that button
    // and the loop goes on to the next.
    for (auto& button : m_buttonsToTransform)
        if (auto result = button->layer().setValueForKeyPath(MirrorKeyPath, -1); !result)
            kit::logf("TNVBaseViewController: cannot mirror %s: %s", button->className().c_str(),
                      result.error().description.c_str());
}

// Phones are told apart by the screen's longer side, compared exactly; the factors are single precision.
void TNVBaseViewController::resizeMarkedConstraints() {
    kit::ui::Rect bounds = kit::ui::Screen::mainScreen().bounds();
    double longerSide = std::max(bounds.width(), bounds.height());
    float factor;
    if (std::fabs(longerSide - MediumPhoneSide) < DBL_EPSILON)
        factor = 1.3f;
    else if (std::fabs(longerSide - LargePhoneSide) < DBL_EPSILON)
        factor = 1.3f + 0.3f;
    else
        return;
    // The factor multiplies the constant in place, so this must run once per load: 100 becomes
    // about 130 on a 667-point phone and about 160 on a 736-point one, and a second run would
    // enlarge it again.
    for (auto& constraint : m_constraintsToResize)
        constraint->setConstant(static_cast<double>(static_cast<float>(constraint->constant()) * factor));
}

void TNVBaseViewController::placeBelowStatusBar() {
    if (!m_topConstraint) return;
    // Before 7.0 the system itself laid content out below the status bar, so no offset is wanted.
    if (systemVersionIsBelow(BaseScreenFirstModernSystem)) {
        m_topConstraint->setConstant(0);
        return;
    }
    // What the application frame leaves of the screen's height is the status bar: 568 - 548 gives
    // an offset of 20.
    auto& screen = kit::ui::Screen::mainScreen();
    m_topConstraint->setConstant(screen.bounds().height() - screen.applicationFrame().height());
}

void TNVBaseViewController::willTransitionToTraitCollection(const kit::ui::TraitCollection& collection) {
    // This overwrites the offset worked out at load. Compact height, as on a phone held sideways,
    // gets 0, otherwise 20.
    if (m_topConstraint)
        m_topConstraint->setConstant(collection.verticalSizeClass == kit::ui::SizeClass::Compact
                                         ? CompactTopOffset
                                         : RegularTopOffset);
    ViewController::willTransitionToTraitCollection(collection);
}

bool TNVBaseViewController::shouldAutorotateToInterfaceOrientation(
    kit::ui::InterfaceOrientation orientation) const {
    return kit::ui::turnsToPortraitOrientation(orientation);
}

}  // namespace tunavo
