// A carousel of item views side by side along the horizontal axis (linear layout), one page per item:
// a data source gives the number of items and each item's view (offered a view to reuse), a delegate gives
// the item width and option values and hears scrolling, current-item changes and taps. Items can be
// inserted and removed with animation; the content can be shifted by an offset. The current index is -1
// when there are no items. Item views sit in container views (each item view's superview). Main thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "kit/ui/View.h"

namespace tunavo {

class LMCarousel;

enum class LMCarouselOption {
    Wrap,
    ShowBackfaces,
    OffsetMultiplier,
    VisibleItems,
    Count,
    Arc,
    Angle,
    Radius,
    Tilt,
    Spacing,
    FadeMin,
    FadeMax,
    FadeRange,
    FadeMinAlpha
};

class LMCarouselDataSource {
public:
    virtual ~LMCarouselDataSource() = default;
    virtual int numberOfItemsInCarousel(LMCarousel& carousel) = 0;
    virtual std::shared_ptr<kit::ui::View> viewForItemAtIndex(LMCarousel& carousel, int index,
                                                              std::shared_ptr<kit::ui::View> reusing) = 0;
};

class LMCarouselDelegate {
public:
    virtual ~LMCarouselDelegate() = default;
    virtual double carouselItemWidth(LMCarousel& carousel) = 0;
    virtual double valueForOption(LMCarousel& /*carousel*/, LMCarouselOption /*option*/, double value) {
        return value;
    }
    virtual void carouselDidScroll(LMCarousel& /*carousel*/) {}
    virtual void carouselCurrentItemIndexDidChange(LMCarousel& /*carousel*/) {}
    virtual void didSelectItemAtIndex(LMCarousel& /*carousel*/, int /*index*/) {}
};

class LMCarousel : public kit::ui::View {
    KIT_OBJECT(LMCarousel, kit::ui::View)
public:
    static constexpr double ScrollDuration = 0.4;
    static constexpr double InsertRemoveDuration = 0.4;

    void setDataSource(std::weak_ptr<LMCarouselDataSource> dataSource);
    void setDelegate(std::weak_ptr<LMCarouselDelegate> delegate) { m_delegate = std::move(delegate); }
    // Settings (the carousel keeps them as given).
    void setPagingEnabled(bool enabled) { m_pagingEnabled = enabled; }
    bool isPagingEnabled() const { return m_pagingEnabled; }
    void setStopAtItemBoundary(bool stop) { m_stopAtItemBoundary = stop; }
    void setCenterItemWhenSelected(bool center) { m_centerItemWhenSelected = center; }
    void setScrollSpeed(double speed) { m_scrollSpeed = speed; }
    void setBounceDistance(double distance) { m_bounceDistance = distance; }
    void setDecelerationRate(double rate) { m_decelerationRate = rate; }

    void reloadData();
    int numberOfItems() const { return m_numberOfItems; }
    double itemWidth() const { return m_itemWidth; }
    int currentItemIndex() const { return m_numberOfItems == 0 ? -1 : m_currentIndex; }
    std::shared_ptr<kit::ui::View> currentItemView() const { return itemViewAtIndex(currentItemIndex()); }
    std::shared_ptr<kit::ui::View> itemViewAtIndex(int index) const;
    // -1 for a view that is not an item view.
    int indexOfItemView(const kit::ui::View* view) const;
    std::vector<std::shared_ptr<kit::ui::View>> visibleItemViews() const;
    kit::ui::Size contentOffset() const { return m_contentOffset; }
    void setContentOffset(kit::ui::Size offset);

    // Animated: the carousel passes every item in between, reporting each as current in turn.
    void scrollToItemAtIndex(int index, bool animated);
    void scrollByNumberOfItems(int count, bool animated);
    void insertItemAtIndex(int index, bool animated);
    void removeItemAtIndex(int index, bool animated);

    // Animations on and off, as a stack (the wall turns them off around a container refresh).
    void pushAnimationState(bool enabled);
    void popAnimationState();
    bool areAnimationsEnabled() const { return m_animationStates.empty() || m_animationStates.back(); }
    // The container of the item at the index takes the item view's size, capped along the axis at the
    // item width; the item view is centred in it.
    void lm_refreshContainerViewForItemAtIndex(int index);
    // Places the container of the item at the index for the present scroll position.
    void transformItemViewAtIndex(int index);

    void layoutSubviews() override;
    kit::ui::View* hitTest(kit::ui::Point point, const kit::ui::Event* event) override;
    void touchesBegan(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;
    void touchesEnded(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;
    // A swipe: left shows the next item, right the previous one.
    void swipe(int direction);
    // A tap at a point of the carousel: the item under it is selected.
    void tapAtPoint(kit::ui::Point point);

protected:
    explicit LMCarousel(kit::ui::Rect frame = {});

private:
    double option(LMCarouselOption which, double fallback);
    void loadVisibleItems();
    std::shared_ptr<kit::ui::View> loadItem(int index, std::shared_ptr<kit::ui::View> reusing);
    void setCurrentIndex(int index, bool notify);
    int visibleCount();

    std::weak_ptr<LMCarouselDataSource> m_dataSource;
    std::weak_ptr<LMCarouselDelegate> m_delegate;
    bool m_pagingEnabled = false;
    bool m_stopAtItemBoundary = false;
    bool m_centerItemWhenSelected = true;
    double m_scrollSpeed = 1;
    double m_bounceDistance = 1;
    double m_decelerationRate = 0.95;
    int m_numberOfItems = 0;
    int m_currentIndex = 0;
    double m_itemWidth = 0;
    kit::ui::Size m_contentOffset;
    // Item index to its view (inside its container).
    std::map<int, std::shared_ptr<kit::ui::View>> m_itemViews;
    std::vector<std::shared_ptr<kit::ui::View>> m_reusable;
    std::vector<bool> m_animationStates;
    uint64_t m_scrollGeneration = 0;
    std::optional<kit::ui::Point> m_touchStart;
};

}  // namespace tunavo
