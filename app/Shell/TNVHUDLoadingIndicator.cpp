#include "app/Shell/TNVHUDLoadingIndicator.h"

#include "kit/base/Thread.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(TNVHUDLoadingIndicator, "TNVHUDLoadingIndicator")

namespace {
std::shared_ptr<TNVHUDLoadingIndicator>& sharedHUDLoadingIndicator() {
    static std::shared_ptr<TNVHUDLoadingIndicator> instance;
    return instance;
}
}  // namespace

TNVHUDLoadingIndicator& TNVHUDLoadingIndicator::sharedInstance() {
    KIT_ASSERT_MAIN_THREAD();
    auto& slot = sharedHUDLoadingIndicator();
    if (!slot) slot = TNVHUDLoadingIndicator::create();
    return *slot;
}

void TNVHUDLoadingIndicator::resetSharedInstance() {
    KIT_ASSERT_MAIN_THREAD();
    sharedHUDLoadingIndicator().reset();
}

void TNVHUDLoadingIndicator::showLoadingIndicator() {
    showLoadingIndicatorInView(nullptr);
}

void TNVHUDLoadingIndicator::showLoadingIndicatorInView(kit::ui::View* view) {
    auto& indicator = sharedInstance();
    indicator.m_overlay.addTo(view);
    indicator.m_overlay.fadeIn();
}

void TNVHUDLoadingIndicator::hideLoadingIndicator() {
    sharedInstance().m_overlay.remove();
}

}  // namespace tunavo
