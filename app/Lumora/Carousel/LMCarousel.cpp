/*
 * Shows a row of item views around a current index, loading those within reach of it and recycling
 * the rest. The data source supplies the item count and views, the delegate the item width and
 * layout options; both are held weakly. Each item sits in its own container view, which is what
 * gets placed and faded. Swipes, taps and scroll calls end in an index change or a selection, and
 * an index change reloads the reachable range before the delegate hears of it. Nothing appears
 * until reloadData, which setting the data source triggers, has read a count above zero.
 */
#include "app/Lumora/Carousel/LMCarousel.h"

#include <algorithm>
#include <cmath>

#include "kit/foundation/loop/RunLoop.h"
#include "kit/ui/Touch.h"

namespace tunavo {

KIT_DEFINE_CLASS(LMCarousel, "LMCarousel")

namespace {
// Horizontal travel, in the carousel's own coordinates, at which a touch stops being a tap.
constexpr double SwipeThreshold = 20;
}

LMCarousel::LMCarousel(kit::ui::Rect frame) : View(frame) {}

// Queries the new source at once, so it must be ready to answer. The carousel does not keep it
// alive.
void LMCarousel::setDataSource(std::weak_ptr<LMCarouselDataSource> dataSource) {
    m_dataSource = std::move(dataSource);
    reloadData();
}

double LMCarousel::option(LMCarouselOption which, double fallback) {
    auto delegate = m_delegate.lock();
    return delegate ? delegate->valueForOption(*this, which, fallback) : fallback;
}

int LMCarousel::visibleCount() {
    // Items on each side of the current one, as many as the width shows, plus the delegate's wish.
    const double spacing = option(LMCarouselOption::Spacing, 1.0);
    // The floor of 1 prevents a division by zero while the item width is still 0. With a width of
    // 375 and a step of 100, fits is ceil(3.75) + 2 = 6.
    const double step = std::max(1.0, m_itemWidth * spacing);
    const int fits = static_cast<int>(std::ceil(bounds().width() / step)) + 2;
    return static_cast<int>(option(LMCarouselOption::VisibleItems, fits));
}

// Drops the loaded views without adding them to the reuse pool, then rereads count and width,
// which loadVisibleItems depends on. The current index survives if it is still in range.
void LMCarousel::reloadData() {
    for (auto& [index, item] : m_itemViews)
        if (auto* container = item->superview()) container->removeFromSuperview();
    m_itemViews.clear();
    auto dataSource = m_dataSource.lock();
    m_numberOfItems = dataSource ? std::max(0, dataSource->numberOfItemsInCarousel(*this)) : 0;
    auto delegate = m_delegate.lock();
    m_itemWidth = delegate ? delegate->carouselItemWidth(*this) : 0;
    // The inner max keeps the upper bound from falling below 0 for an empty carousel, where
    // std::clamp would be undefined.
    m_currentIndex = std::clamp(m_currentIndex, 0, std::max(0, m_numberOfItems - 1));
    loadVisibleItems();
}

std::shared_ptr<kit::ui::View> LMCarousel::loadItem(int index, std::shared_ptr<kit::ui::View> reusing) {
    auto dataSource = m_dataSource.lock();
    if (!dataSource) return nullptr;
    auto item = dataSource->viewForItemAtIndex(*this, index, std::move(reusing));
    // A blank view stands in when the source returns none, so the index still gets a container.
    if (!item) item = kit::ui::View::create();
    auto container = kit::ui::View::create();
    container->addSubview(item);
    addSubview(container);
    // Must be stored before the refresh, which finds the item by its index.
    m_itemViews[index] = item;
    lm_refreshContainerViewForItemAtIndex(index);
    return item;
}

void LMCarousel::loadVisibleItems() {
    if (m_numberOfItems == 0) return;
    // A visible count of 6 gives a reach of 4, so at index 5 the items 1 to 9 are loaded.
    const int reach = visibleCount() / 2 + 1;
    const int first = std::max(0, m_currentIndex - reach);
    const int last = std::min(m_numberOfItems - 1, m_currentIndex + reach);
    // Views out of reach are kept for reuse.
    for (auto it = m_itemViews.begin(); it != m_itemViews.end();) {
        if (it->first < first || it->first > last) {
            if (auto* container = it->second->superview()) container->removeFromSuperview();
            // Detached from its old container too, because loadItem wraps a reused view in a new
            // one.
            it->second->removeFromSuperview();
            m_reusable.push_back(it->second);
            it = m_itemViews.erase(it);
        } else {
            ++it;
        }
    }
    for (int index = first; index <= last; ++index) {
        if (m_itemViews.count(index)) {
            // A loaded view is kept but moved, as its place and alpha depend on the current index.
            transformItemViewAtIndex(index);
            continue;
        }
        std::shared_ptr<kit::ui::View> reusing;
        if (!m_reusable.empty()) {
            reusing = m_reusable.back();
            m_reusable.pop_back();
        }
        loadItem(index, reusing);
    }
}

std::shared_ptr<kit::ui::View> LMCarousel::itemViewAtIndex(int index) const {
    auto it = m_itemViews.find(index);
    return it == m_itemViews.end() ? nullptr : it->second;
}

int LMCarousel::indexOfItemView(const kit::ui::View* view) const {
    for (const auto& [index, item] : m_itemViews)
        if (item.get() == view) return index;
    return -1;
}

// Returns the loaded views in index order, including those that lie beyond the edges.
std::vector<std::shared_ptr<kit::ui::View>> LMCarousel::visibleItemViews() const {
    std::vector<std::shared_ptr<kit::ui::View>> views;
    for (const auto& [index, item] : m_itemViews) views.push_back(item);
    return views;
}

void LMCarousel::setContentOffset(kit::ui::Size offset) {
    m_contentOffset = offset;
    for (const auto& [index, item] : m_itemViews) transformItemViewAtIndex(index);
}

// Places the container by its distance from the current index. It keeps the container's size, so
// that must be set first. With a width of 375, item width 100 and spacing 1, the item two ahead is
// centred at 187.5 + 200 = 387.5.
void LMCarousel::transformItemViewAtIndex(int index) {
    auto item = itemViewAtIndex(index);
    if (!item || !item->superview()) return;
    auto* container = item->superview();
    const double spacing = option(LMCarouselOption::Spacing, 1.0);
    const kit::ui::Rect box = container->bounds();
    const double centerX =
        bounds().width() / 2 + (index - m_currentIndex) * m_itemWidth * spacing + m_contentOffset.width;
    const double centerY = bounds().height() / 2 + m_contentOffset.height;
    container->setFrame({centerX - box.width() / 2, centerY - box.height() / 2, box.width(), box.height()});
    // Items away from the middle fade down to the minimum alpha.
    const double distance = std::abs(static_cast<double>(index - m_currentIndex));
    const double fadeMax = option(LMCarouselOption::FadeMax, 0);
    const double fadeRange = option(LMCarouselOption::FadeRange, 1);
    const double minAlpha = option(LMCarouselOption::FadeMinAlpha, 0);
    double alpha = 1;
    // With fadeMax 1 and fadeRange 4, an item three away gets 1 - 2 / 4 = 0.5. A range of 0 or
    // less turns fading off and avoids dividing by zero.
    if (fadeRange > 0 && distance > fadeMax) alpha = std::max(minAlpha, 1 - (distance - fadeMax) / fadeRange);
    container->setAlpha(alpha);
}

void LMCarousel::lm_refreshContainerViewForItemAtIndex(int index) {
    pushAnimationState(false);
    auto item = itemViewAtIndex(index);
    if (item && item->superview()) {
        auto* container = item->superview();
        const kit::ui::Size size = item->frame().size;
        const kit::ui::Rect old = container->bounds();
        // The container is at most one item width wide while the item keeps its size and is
        // centred: an item 120 wide in a container of 100 starts at -10.
        container->setBounds({old.origin.x, old.origin.y, std::min(m_itemWidth, size.width), size.height});
        const kit::ui::Rect inner = container->bounds();
        item->setFrame({inner.origin.x + (inner.width() - size.width) / 2,
                        inner.origin.y + (inner.height() - size.height) / 2, size.width, size.height});
        transformItemViewAtIndex(index);
    }
    popAnimationState();
}

// Does not check the range, so callers clamp first. Setting the same index again does nothing and
// notifies nobody.
void LMCarousel::setCurrentIndex(int index, bool notify) {
    if (index == m_currentIndex) return;
    m_currentIndex = index;
    loadVisibleItems();
    if (!notify) return;
    if (auto delegate = m_delegate.lock()) {
        delegate->carouselDidScroll(*this);
        delegate->carouselCurrentItemIndexDidChange(*this);
    }
}

void LMCarousel::scrollToItemAtIndex(int index, bool animated) {
    if (m_numberOfItems == 0) return;
    index = std::clamp(index, 0, m_numberOfItems - 1);
    // Makes pending steps of an earlier scroll stale, even if this call turns out to have nowhere
    // to go.
    ++m_scrollGeneration;
    if (!animated || !areAnimationsEnabled() || index == m_currentIndex) {
        setCurrentIndex(index, true);
        return;
    }
    // Passes every item in between, one step at a time over the scroll's duration.
    const int steps = std::abs(index - m_currentIndex);
    const int direction = index > m_currentIndex ? 1 : -1;
    const uint64_t generation = m_scrollGeneration;
    // Pending steps do not keep the carousel alive. shared_from_this needs it to be owned by a
    // shared_ptr already.
    std::weak_ptr<LMCarousel> weakSelf = std::static_pointer_cast<LMCarousel>(shared_from_this());
    for (int step = 1; step <= steps; ++step) {
        kit::RunLoop::main().performAfterDelay(
            ScrollDuration * step / steps, nullptr, "", [weakSelf, generation, direction] {
                auto self = weakSelf.lock();
                if (!self || self->m_scrollGeneration != generation) return;
                // Steps from wherever the index is now and clamps again, since the item count may
                // have changed since scheduling. Going from 2 to 5 runs three steps, at one third,
                // two thirds and the whole duration.
                const int next =
                    std::clamp(self->m_currentIndex + direction, 0, std::max(0, self->m_numberOfItems - 1));
                self->setCurrentIndex(next, true);
            });
    }
}

void LMCarousel::scrollByNumberOfItems(int count, bool animated) {
    scrollToItemAtIndex(m_currentIndex + count, animated);
}

// The data source must already include the new item, because the count is read back from it.
void LMCarousel::insertItemAtIndex(int index, bool /*animated*/) {
    auto dataSource = m_dataSource.lock();
    const int count = dataSource ? dataSource->numberOfItemsInCarousel(*this) : m_numberOfItems + 1;
    index = std::clamp(index, 0, std::max(0, count - 1));
    std::map<int, std::shared_ptr<kit::ui::View>> moved;
    // Built as a new map so shifted keys cannot overwrite each other. Inserting at 2 turns keys 0
    // to 4 into 0, 1, 3, 4, 5 and frees 2.
    for (auto& [i, item] : m_itemViews) moved[i >= index ? i + 1 : i] = item;
    m_itemViews = std::move(moved);
    const bool wasEmpty = m_numberOfItems == 0;
    m_numberOfItems = count;
    // Keeps the same item current when one is inserted at or before it; the delegate is not told.
    if (!wasEmpty && index <= m_currentIndex && m_currentIndex + 1 < m_numberOfItems) ++m_currentIndex;
    loadItem(index, nullptr);
    loadVisibleItems();
    setNeedsLayout();
}

// The data source must already have dropped the item. An index out of range is ignored.
void LMCarousel::removeItemAtIndex(int index, bool /*animated*/) {
    if (index < 0 || index >= m_numberOfItems) return;
    if (auto item = itemViewAtIndex(index)) {
        if (auto* container = item->superview()) container->removeFromSuperview();
        m_itemViews.erase(index);
    }
    std::map<int, std::shared_ptr<kit::ui::View>> moved;
    for (auto& [i, item] : m_itemViews) moved[i > index ? i - 1 : i] = item;
    m_itemViews = std::move(moved);
    auto dataSource = m_dataSource.lock();
    m_numberOfItems = dataSource ? dataSource->numberOfItemsInCarousel(*this) : m_numberOfItems - 1;
    if (index < m_currentIndex) --m_currentIndex;
    // Removing the current item makes its successor current; if it was the last, the clamp falls
    // back to the one before.
    m_currentIndex = std::clamp(m_currentIndex, 0, std::max(0, m_numberOfItems - 1));
    loadVisibleItems();
    setNeedsLayout();
}

// Each push needs a matching pop, so that nested calls restore the state around them.
void LMCarousel::pushAnimationState(bool enabled) {
    m_animationStates.push_back(enabled);
}

void LMCarousel::popAnimationState() {
    if (!m_animationStates.empty()) m_animationStates.pop_back();
}

void LMCarousel::layoutSubviews() {
    View::layoutSubviews();
    auto delegate = m_delegate.lock();
    // Read again on each layout; without a delegate the last width stays.
    if (delegate) m_itemWidth = delegate->carouselItemWidth(*this);
    loadVisibleItems();
}

kit::ui::View* LMCarousel::hitTest(kit::ui::Point point, const kit::ui::Event* /*event*/) {
    // The carousel takes every touch inside it: taps select items, swipes page.
    return bounds().contains(point) && !isHidden() && isUserInteractionEnabled() ? this : nullptr;
}

void LMCarousel::touchesBegan(const kit::ui::TouchSet& touches, const kit::ui::Event* /*event*/) {
    if (!touches.empty()) m_touchStart = touches.front()->locationInView(this);
}

void LMCarousel::touchesEnded(const kit::ui::TouchSet& touches, const kit::ui::Event* /*event*/) {
    if (touches.empty() || !m_touchStart) return;
    const kit::ui::Point end = touches.front()->locationInView(this);
    const double dx = end.x - m_touchStart->x;
    const kit::ui::Point start = *m_touchStart;
    // Cleared before acting, so an end without a new beginning is ignored.
    m_touchStart.reset();
    // Only horizontal travel counts: -20 is a swipe, while -19 is a tap at the point where the
    // touch began.
    if (std::abs(dx) >= SwipeThreshold)
        swipe(dx < 0 ? -1 : 1);
    else
        tapAtPoint(start);
}

void LMCarousel::swipe(int direction) {
    // A swipe to the left brings the next item.
    scrollByNumberOfItems(direction < 0 ? 1 : -1, true);
}

// Takes a point in the carousel's coordinates, like the container frames. Where containers
// overlap, the lowest index wins. Selecting does not scroll.
void LMCarousel::tapAtPoint(kit::ui::Point point) {
    for (const auto& [index, item] : m_itemViews) {
        auto* container = item->superview();
        if (!container || !container->frame().contains(point)) continue;
        if (auto delegate = m_delegate.lock()) delegate->didSelectItemAtIndex(*this, index);
        // Leaves right after the callback, so the loop does not go on over a map the delegate may
        // have changed.
        return;
    }
}

}  // namespace tunavo
