// What the home screen needs of the cross-promotion wall's screen: its delegate (the home screen, held
// weakly), preloading its pages before it is shown, the selected page and closing. Implemented by the
// wall's module; main thread.
#pragma once

#include <functional>
#include <memory>

#include "kit/runtime/Object.h"

namespace tunavo {

class TNVWallScreen {
public:
    virtual ~TNVWallScreen() = default;
    virtual void setDelegate(std::weak_ptr<kit::Object> delegate) = 0;
    // The completion runs on the main queue once the pages are preloaded.
    virtual void preloadWithCompletion(std::function<void()> completion) = 0;
    virtual int selectedPageIndex() const = 0;
    virtual void setSelectedPageIndex(int index) = 0;
    virtual void closeBack() = 0;
};

}  // namespace tunavo
