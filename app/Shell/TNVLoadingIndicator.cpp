#include "app/Shell/TNVLoadingIndicator.h"

#include "kit/base/Thread.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(TNVLoadingIndicator, "TNVLoadingIndicator")

namespace {
std::shared_ptr<TNVLoadingIndicator>& sharedLoadingIndicator() {
    static std::shared_ptr<TNVLoadingIndicator> instance;
    return instance;
}
}  // namespace

TNVLoadingIndicator& TNVLoadingIndicator::sharedInstance() {
    KIT_ASSERT_MAIN_THREAD();
    auto& slot = sharedLoadingIndicator();
    if (!slot) slot = TNVLoadingIndicator::create();
    return *slot;
}

void TNVLoadingIndicator::resetSharedInstance() {
    KIT_ASSERT_MAIN_THREAD();
    sharedLoadingIndicator().reset();
}

void TNVLoadingIndicator::showLoadingIndicator() {
    auto& indicator = sharedInstance();
    if (indicator.m_overlay.isShown()) return;
    indicator.addIndicatorToWindow();
    indicator.m_overlay.fadeIn();
}

void TNVLoadingIndicator::hideLoadingIndicator() {
    sharedInstance().m_overlay.remove();
}

}  // namespace tunavo
