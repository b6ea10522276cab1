// The navigation bar: a strip at the top of a navigation controller's view showing the top screen's
// title. Owned by its navigation controller; main thread.
#pragma once

#include <memory>
#include <string>

#include "kit/ui/View.h"

namespace kit::ui {

class Label;

class NavigationBar : public View {
    KIT_OBJECT(NavigationBar, View)
public:
    void setTitle(const std::string& title);
    const std::string& title() const;
    Label& titleLabel() { return *m_titleLabel; }
    std::vector<std::string> dumpTexts() const override { return {}; }
    static constexpr double Height = 44;

protected:
    void layoutSubviews() override;

    explicit NavigationBar(Rect frame = {});

private:
    std::shared_ptr<Label> m_titleLabel;
};

}  // namespace kit::ui
