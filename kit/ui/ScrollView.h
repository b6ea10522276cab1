// A scroll view: its bounds origin is the content offset over a content size. A pan recogniser drags
// the content (and, with paging, settles on a page); animated offset changes run on the display link and
// tell the delegate of every frame. Its content size can come from the constraints of its subviews.
// Main thread.
#pragma once

#include <memory>

#include "kit/base/Weak.h"
#include "kit/ui/View.h"

namespace kit {
class DisplayLink;
}

namespace kit::ui {

class PanGestureRecognizer;
class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
};

class ScrollView : public View {
    KIT_OBJECT(ScrollView, View)
public:
    ~ScrollView() override;

    Size contentSize() const { return m_contentSize; }
    void setContentSize(Size size);
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset);
    void setContentOffset(Point offset, bool animated);
    EdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(EdgeInsets insets) { m_contentInset = insets; }
    bool isPagingEnabled() const { return m_pagingEnabled; }
    void setPagingEnabled(bool enabled) { m_pagingEnabled = enabled; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled);
    bool bounces() const { return m_bounces; }
    void setBounces(bool bounces) { m_bounces = bounces; }
    bool showsVerticalScrollIndicator() const { return m_showsIndicators; }
    void setShowsVerticalScrollIndicator(bool shows) { m_showsIndicators = shows; }
    void setShowsHorizontalScrollIndicator(bool shows) { m_showsIndicators = shows; }
    bool scrollsToTop() const { return m_scrollsToTop; }
    void setScrollsToTop(bool value) { m_scrollsToTop = value; }

    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const { return m_decelerating; }
    bool isTracking() const { return m_dragging; }
    // Scrolls the least needed so the rectangle (in content coordinates) is visible.
    void scrollRectToVisible(const Rect& rect, bool animated);
    // The largest offset the content allows.
    Point maximumContentOffset() const;

    PanGestureRecognizer& panGestureRecognizer() { return *m_pan; }
    void setDelegate(kit::Weak<ScrollViewDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<ScrollViewDelegate> delegate() const { return m_delegate.lock(); }

    std::vector<std::string> dumpState() const override;

    // Seconds an animated offset change takes.
    static constexpr double ScrollAnimationDuration = 0.3;

protected:
    // Every offset change passes here; the table view lays out its rows.
    virtual void contentOffsetDidChange() {}

    explicit ScrollView(Rect frame = {});

private:
    void handlePan();
    void animateOffset(Point target, bool decelerating);
    void finishOffsetAnimation();
    Point clamped(Point offset) const;

    Size m_contentSize;
    EdgeInsets m_contentInset;
    bool m_pagingEnabled = false;
    bool m_scrollEnabled = true;
    bool m_bounces = true;
    bool m_showsIndicators = true;
    bool m_scrollsToTop = true;
    bool m_dragging = false;
    bool m_decelerating = false;
    Point m_dragStartOffset;
    std::shared_ptr<PanGestureRecognizer> m_pan;
    std::shared_ptr<kit::DisplayLink> m_link;
    kit::Weak<ScrollViewDelegate> m_delegate;
};

}  // namespace kit::ui
