/*
 * Loads a header, pins it to the edges of its container and only then lets the base screen's load
 * steps run. The container and the other outlets reach the screen through setters, which a
 * function passed to the class definition ties to outlet names. The layout formats go through a
 * helper that logs a refusal and carries on; the player bar and the child screens use the same
 * helper.
 */
#include "app/Shell/BaseViewControllerWithCustomHeader.h"

#include "app/Shell/LocalizedText.h"
#include "app/Shell/SwipeConstraints.h"
#include "app/Shell/TNVCustomHeader.h"
#include "kit/base/Log.h"
#include "kit/runtime/Class.h"
#include "kit/ui/InterfaceLoader.h"

namespace tunavo {

using kit::ui::InterfaceLoader;
using kit::ui::View;

namespace {

constexpr const char* HeaderBinding = "header";

// V is both the type asked of the loader and the setter's parameter type, so a setter for another
// view type does not compile.
template <class V>
void addOutlet(const kit::runtime::Class& cls, const char* name,
               void (BaseViewControllerWithCustomHeader::*setter)(std::shared_ptr<V>)) {
    InterfaceLoader::outlet<BaseViewControllerWithCustomHeader, V>(
        cls, name,
        [setter](BaseViewControllerWithCustomHeader& s, const std::shared_ptr<V>& v) { (s.*setter)(v); });
}

void registerCustomHeaderOutlets(const kit::runtime::Class& cls) {
    using Self = BaseViewControllerWithCustomHeader;
    addOutlet<View>(cls, "headerContainer", &Self::setHeaderContainer);
    addOutlet<kit::ui::TableView>(cls, "tView", &Self::setTView);
    addOutlet<kit::ui::Label>(cls, "soundLabel", &Self::setSoundLabel);
    addOutlet<kit::ui::Label>(cls, "durationLabel", &Self::setDurationLabel);
    addOutlet<kit::ui::Label>(cls, "collectionLabel", &Self::setCollectionLabel);
    addOutlet<kit::ui::Button>(cls, "saveButton", &Self::setSaveButton);
    addOutlet<kit::ui::LayoutConstraint>(cls, "bottomConstraint", &Self::setBottomConstraint);
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(BaseViewControllerWithCustomHeader, "BaseViewControllerWithCustomHeader",
                              &registerCustomHeaderOutlets)

void addVisualFormatConstraints(View& view, const std::string& format,
                                const std::map<std::string, double>& metrics,
                                const std::map<std::string, std::shared_ptr<View>>& views) {
    // A refused format adds nothing: the view keeps the constraints it had, and the caller is not
    // told.
    auto constraints = kit::ui::LayoutConstraint::constraintsWithVisualFormat(format, metrics, views);
    if (!constraints) {
        kit::logf("cannot add \"%s\" to %s: %s", format.c_str(), view.className().c_str(),
                  constraints.error().description.c_str());
        return;
    }
    view.addConstraints(*constraints);
}

void BaseViewControllerWithCustomHeader::viewDidLoad() {
    setupHeader();
    TNVBaseViewController::viewDidLoad();
}

void BaseViewControllerWithCustomHeader::setupHeader() {
    if (m_headerContainer) m_headerContainer->setBackgroundColor(kit::ui::Color::clearColor());
    m_header = TNVCustomHeader::newHeaderForController(sharedFromThis());
    if (!m_header) return;
    if (!m_headerContainer) {
        kit::logf("%s: a header but no container to put it in", className().c_str());
        return;
    }
    // Otherwise constraints derived from the autoresizing mask would compete with the edge
    // constraints below.
    m_header->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_headerContainer->addSubview(m_header);
    std::map<std::string, std::shared_ptr<View>> views{{HeaderBinding, m_header}};
    // The bars in the format stand for the header's superview, so the header fills the container
    // although the screen's view holds the constraints. The addSubview above therefore has to come
    // first.
    addVisualFormatConstraints(*view(), "H:|[header]|", {}, views);
    addVisualFormatConstraints(*view(), "V:|[header]|", {}, views);
    if (interfaceLanguageIsRightToLeft()) swipeLeadingAndTralling(*m_header);
}

}  // namespace tunavo
