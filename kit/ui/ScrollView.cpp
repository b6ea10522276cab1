/*
 * Scrolls by moving the bounds origin, whether the change comes from code, a drag or an animation.
 * All of them end in the one-argument setContentOffset, which runs the subclass hook and then
 * tells the delegate. One display link at a time drives animation, so a new drag or offset change
 * with an explicit animated flag stops the running one first. A finished drag animates back into
 * range or to a page.
 */
#include "kit/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "kit/base/Log.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/runtime/Class.h"
#include "kit/ui/PanGestureRecognizer.h"

namespace kit::ui {

KIT_DEFINE_CLASS(ScrollView, "UIScrollView")

ScrollView::~ScrollView() {
    if (m_link) m_link->invalidate();
}

ScrollView::ScrollView(Rect frame) : View(frame) {
    setClipsToBounds(true);
    m_pan = PanGestureRecognizer::create();
    m_pan->addTarget(this, [this](GestureRecognizer&) { handlePan(); });
    addGestureRecognizer(m_pan);
}

void ScrollView::setScrollEnabled(bool enabled) {
    m_scrollEnabled = enabled;
    m_pan->setEnabled(enabled);
}

void ScrollView::setContentSize(Size size) {
    if (size == m_contentSize) return;
    m_contentSize = size;
    setNeedsLayout();
}

void ScrollView::setContentOffset(Point offset) {
    Rect b = bounds();
    // An unchanged offset notifies nobody, so the hook and delegate run only on real movement.
    if (b.origin == offset) return;
    b.origin = offset;
    setBounds(b);
    contentOffsetDidChange();
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

Point ScrollView::maximumContentOffset() const {
    // With height 400, content 1000 and a bottom inset of 50, the largest y is 650. Content
    // shorter than the view gives the negated top inset, so the maximum is never below the minimum
    // that clamped() passes to std::clamp.
    return {std::max(-m_contentInset.left, m_contentSize.width + m_contentInset.right - bounds().width()),
            std::max(-m_contentInset.top, m_contentSize.height + m_contentInset.bottom - bounds().height())};
}

Point ScrollView::clamped(Point offset) const {
    Point max = maximumContentOffset();
    return {std::clamp(offset.x, -m_contentInset.left, max.x),
            std::clamp(offset.y, -m_contentInset.top, max.y)};
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    if (!animated) {
        // A link left running would overwrite this offset on its next frame.
        if (m_link) m_link->invalidate();
        m_link.reset();
        setContentOffset(offset);
        return;
    }
    animateOffset(offset, false);
}

void ScrollView::animateOffset(Point target, bool decelerating) {
    if (m_link) m_link->invalidate();
    m_decelerating = decelerating;
    Point from = contentOffset();
    double start = kit::Clock::monotonicNow();
    // The view owns the link and the link holds this callback, so a strong pointer here would keep
    // the view alive in a cycle.
    std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(sharedFromThis());
    m_link = kit::DisplayLink::create([weak, from, target, start](const kit::DisplayLink&) {
        auto self = weak.lock();
        if (!self) return;
        double t = std::min(1.0, (kit::Clock::monotonicNow() - start) / ScrollAnimationDuration);
        // Eases in and out: a quarter of the time covers about 16% of the distance, half the time
        // covers 50%.
        double eased = t * t * (3 - 2 * t);
        self->setContentOffset({from.x + (target.x - from.x) * eased, from.y + (target.y - from.y) * eased});
        if (t >= 1) self->finishOffsetAnimation();
    });
}

void ScrollView::finishOffsetAnimation() {
    if (m_link) m_link->invalidate();
    m_link.reset();
    // The flag is copied and all state cleared before the delegate is called, so the delegate may
    // start another animation from the callback.
    bool decelerating = m_decelerating;
    m_decelerating = false;
    auto d = delegate();
    if (!d) return;
    if (decelerating)
        d->scrollViewDidEndDecelerating(*this);
    else
        d->scrollViewDidEndScrollingAnimation(*this);
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    Point offset = contentOffset();
    Size size = bounds().size;
    // A rectangle from y 450 to 550 in a 400 high view at offset 0 scrolls to 150.
    if (rect.minX() < offset.x)
        offset.x = rect.minX();
    else if (rect.maxX() > offset.x + size.width)
        offset.x = rect.maxX() - size.width;
    if (rect.minY() < offset.y)
        offset.y = rect.minY();
    else if (rect.maxY() > offset.y + size.height)
        offset.y = rect.maxY() - size.height;
    setContentOffset(clamped(offset), animated);
}

void ScrollView::handlePan() {
    auto d = delegate();
    switch (m_pan->state()) {
        case GestureState::Began:
            if (m_link) m_link->invalidate();
            m_link.reset();
            m_dragging = true;
            m_dragStartOffset = contentOffset();
            if (d) d->scrollViewWillBeginDragging(*this);
            // The first event also applies the translation it already carries.
            [[fallthrough]];
        case GestureState::Changed: {
            Point t = m_pan->translationInView(this);
            // Measured from the offset at the start of the drag, so nothing accumulates; dragging
            // up by 30 raises y by 30.
            Point offset{m_dragStartOffset.x - t.x, m_dragStartOffset.y - t.y};
            // An axis whose content fits the view keeps its offset.
            if (m_contentSize.width <= bounds().width()) offset.x = contentOffset().x;
            if (m_contentSize.height <= bounds().height()) offset.y = contentOffset().y;
            setContentOffset(m_bounces ? offset : clamped(offset));
            break;
        }
        case GestureState::Ended: {
            m_dragging = false;
            Point target = clamped(contentOffset());
            if (m_pagingEnabled) {
                Size page = bounds().size;
                if (page.width > 0) target.x = std::round(target.x / page.width) * page.width;
                if (page.height > 0) target.y = std::round(target.y / page.height) * page.height;
                // Rounding can pass the end: at x 500 with 320 wide pages the target is 640, which
                // 900 wide content limits to 580.
                target = clamped(target);
            }
            bool decelerate = target != contentOffset();
            // The delegate hears whether movement follows before the animation starts.
            if (d) d->scrollViewDidEndDragging(*this, decelerate);
            if (decelerate) animateOffset(target, true);
            break;
        }
        default:
            break;
    }
}

std::vector<std::string> ScrollView::dumpState() const {
    Point o = contentOffset();
    // The zero offset is left out of the dump.
    if (o == Point{}) return {};
    return {kit::format("offset=%g,%g", o.x, o.y)};
}

}  // namespace kit::ui
