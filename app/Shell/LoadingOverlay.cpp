/*
 * Builds the overlay's views once and reuses them for each showing. The caller adds the overlay
 * first and then fades the shade in, as addTo resets the shade to 0. The size is fixed at
 * construction, and adding it to another view does not change it.
 */
#include "app/Shell/LoadingOverlay.h"

#include "kit/base/Thread.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Animator.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"

namespace tunavo {

using kit::ui::View;

LoadingOverlay::LoadingOverlay() {
    KIT_ASSERT_MAIN_THREAD();
    auto* window = kit::ui::Application::sharedApplication().keyWindow();
    kit::ui::Rect bounds = window ? window->bounds() : kit::ui::Rect{};
    indicatorView = View::create(bounds);
    indicatorView->setBackgroundColor(kit::ui::Color::clearColor());
    indicatorShadow = View::create(bounds);
    indicatorShadow->setBackgroundColor(kit::ui::Color::blackColor());
    indicatorShadow->setAlpha(0);
    // The shade and the spinner are siblings, so the shade's alpha does not dim the spinner. The
    // shade goes in first and so lies beneath it.
    indicatorView->addSubview(indicatorShadow);
    auto spinner = kit::ui::ActivityIndicatorView::create(kit::ui::ActivityIndicatorStyle::WhiteLarge);
    spinner->sizeToFit();
    spinner->setCenter({bounds.width() / 2, bounds.height() / 2});
    spinner->startAnimating();
    indicatorView->addSubview(spinner);
}

void LoadingOverlay::addTo(View* parent) {
    KIT_ASSERT_MAIN_THREAD();
    indicatorShadow->setAlpha(0);
    if (!parent) parent = kit::ui::Application::sharedApplication().keyWindow();
    // With neither a parent nor a key window, nothing is added.
    if (parent && indicatorView->superview() != parent) parent->addSubview(indicatorView);
}

void LoadingOverlay::fadeIn() {
    kit::ui::Animator::animate(FadeInDuration, [this] { indicatorShadow->setAlpha(ShownShadeAlpha); });
}

void LoadingOverlay::remove() {
    KIT_ASSERT_MAIN_THREAD();
    kit::ui::Animator::animate(FadeOutDuration, [this] {
        indicatorShadow->setAlpha(0);
        indicatorView->removeFromSuperview();
    });
}

}  // namespace tunavo
