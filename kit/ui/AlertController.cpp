/*
 * Shows a panel of texts and action buttons over a dimmed background, and turns a tap into a
 * dismissal followed by the action's handler. loadView makes the background and an empty panel;
 * layoutPanel fills it at each viewWillAppear, so actions added while the panel is up don't show
 * until it appears again. Buttons and callers both go through tapAction, where m_acting admits one
 * tap per dismissal.
 */
#include "kit/ui/AlertController.h"

#include "kit/base/Log.h"
#include "kit/foundation/system/Device.h"
#include "kit/runtime/Class.h"
#include "kit/ui/AlertMetrics.h"
#include "kit/ui/Availability.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/Screen.h"

namespace kit::ui {

namespace {
constexpr const char* AlertControllerSystem = "8.0";
void registerAlertController(const kit::runtime::Class& cls) {
    cls.setAvailability([] { return systemVersionAtLeast(AlertControllerSystem); });
}
}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(AlertController, "UIAlertController", &registerAlertController)

namespace {
constexpr double PanelWidth = 270;
constexpr double SheetMargin = 8;
}  // namespace

AlertController::AlertController(std::string title, std::string message, AlertControllerStyle style) {
    setUp(std::move(title), std::move(message), style);
}

void AlertController::setUp(std::string title, std::string message, AlertControllerStyle style) {
    setTitle(std::move(title));
    m_message = std::move(message);
    m_style = style;
}

void AlertController::addAction(std::shared_ptr<AlertAction> action) {
    // Null actions are dropped here, which lets the loops over m_actions dereference entries
    // without a test.
    if (action) m_actions.push_back(std::move(action));
}

void AlertController::loadView() {
    auto dimming = View::create(Screen::mainScreen().bounds());
    dimming->setBackgroundColor(Color::white(0, 0.4));
    m_panel = View::create();
    m_panel->setBackgroundColor(Color::white(0.97));
    m_panel->layer().setCornerRadius(12);
    m_panel->setClipsToBounds(true);
    dimming->addSubview(m_panel);
    setView(dimming);
}

void AlertController::viewWillAppear(bool) {
    layoutPanel();
}

// Title, message and one row per action (cancel last in a sheet), placed for the style and device.
void AlertController::layoutPanel() {
    // The panel is refilled at each appearance, so the old rows must go first. The loop walks a
    // copy because removing a view changes the list of subviews.
    for (auto& s : std::vector(m_panel->subviews())) s->removeFromSuperview();
    Rect screen = view()->bounds();
    bool sheet = m_style == AlertControllerStyle::ActionSheet;
    double width = sheet ? std::min(screen.width() - 2 * SheetMargin, 359.0) : PanelWidth;
    double y = AlertPadding;
    for (auto [text, size, bold] : {std::tuple{title(), 17.0, true}, std::tuple{m_message, 13.0, false}}) {
        if (text.empty()) continue;
        auto label = Label::create();
        label->setText(text);
        label->setFont(bold ? Font::boldSystemFontOfSize(size) : Font::systemFontOfSize(size));
        label->setTextAlignment(TextAlignment::Center);
        label->setNumberOfLines(0);
        // The wrapping width has to be set before the intrinsic size is read, or the height would
        // not be that of the wrapped text.
        label->setPreferredMaxLayoutWidth(width - 2 * AlertPadding);
        double h = label->intrinsicContentSize().height;
        label->setFrame({AlertPadding, y, width - 2 * AlertPadding, h});
        m_panel->addSubview(label);
        y += h + 4;
    }
    y += AlertPadding / 2;
    // Sorting a copy leaves the order seen through actions() alone. In a sheet, Delete, Cancel,
    // Save becomes Delete, Save, Cancel; the stable partition keeps the others in the order they
    // were added.
    auto ordered = m_actions;
    if (sheet)
        std::stable_partition(ordered.begin(), ordered.end(),
                              [](auto& a) { return a->style() != AlertActionStyle::Cancel; });
    for (auto& action : ordered) {
        auto button = Button::buttonWithType(ButtonType::System);
        button->setTitle(action->title(), ControlStateNormal);
        if (action->style() == AlertActionStyle::Destructive)
            button->setTitleColor(Color::redColor(), ControlStateNormal);
        if (action->style() == AlertActionStyle::Cancel)
            button->titleLabel().setFont(Font::boldSystemFontOfSize(17));
        button->setEnabled(action->isEnabled());
        button->setFrame({0, y, width, AlertButtonHeight});
        std::weak_ptr<AlertAction> weakAction = action;
        button->addHandler(
            [this, weakAction](Control&) {
                if (auto a = weakAction.lock()) tapAction(a->title());
            },
            ControlEventTouchUpInside);
        m_panel->addSubview(button);
        y += AlertButtonHeight;
    }
    // By now y is the panel's full height. Two actions without title or message give 16 + 8 + 88 =
    // 112, so an alert on a 320 by 480 screen sits at (25, 184).
    Rect frame{(screen.width() - width) / 2, (screen.height() - y) / 2, width, y};
    if (sheet) {
        frame.origin.y = screen.height() - y - SheetMargin;
        if (kit::Device::current().idiom() == kit::InterfaceIdiom::Pad) {
            auto source = m_anchor.sourceView.lock();
            if (!source) {
                kit::logf(
                    "AlertController: a sheet on a tablet needs a popover anchor; \"%s\" is shown centred",
                    title().c_str());
                // Only the vertical position needs changing, as the frame is already centred
                // horizontally.
                frame.origin.y = (screen.height() - y) / 2;
            } else {
                Rect anchor = source->convertRectToView(m_anchor.sourceRect, nullptr);
                // The sheet goes 8 points below the source rectangle, centred on it, and is pushed
                // back from the right and bottom edges. With a screen 768 wide, a sheet of 359 and
                // an anchor centred at 700, x would be 520.5 and becomes 409. The inner max keeps
                // the upper bound from falling below zero, since std::clamp requires ordered
                // bounds.
                frame.origin = {
                    std::clamp(anchor.midX() - width / 2, 0.0, std::max(0.0, screen.width() - width)),
                    std::min(anchor.maxY() + SheetMargin, std::max(0.0, screen.height() - y))};
            }
        }
    }
    m_panel->setFrame(frame);
}

// Returns false when a dismissal is already under way or no enabled action has the title. True
// means that the dismissal was requested; the handler runs from its completion.
bool AlertController::tapAction(const std::string& title) {
    if (m_acting) return false;
    for (auto& action : m_actions) {
        if (action->title() != title || !action->isEnabled()) continue;
        m_acting = true;
        // The completion holds the controller and the action, so both outlive the dismissal even
        // if everyone else lets go of them.
        auto keep = std::static_pointer_cast<AlertController>(sharedFromThis());
        dismissViewControllerAnimated(true, [keep, action] {
            // Cleared before the handler runs, so that a handler which presents this controller
            // again finds it accepting taps.
            keep->m_acting = false;
            action->run();
        });
        return true;
    }
    return false;
}

}  // namespace kit::ui
