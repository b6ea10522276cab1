// A screen with a header loaded from its own interface file ("<class>~header", found up the class chain)
// into a container of the screen, mirrored for right-to-left interface languages before the base screen's
// load steps run. The catalogue browser, the lists and the theme screens derive from it. Main thread.
#pragma once

#include <memory>

#include "app/Shell/TNVBaseViewController.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableView.h"

namespace tunavo {

class BaseViewControllerWithCustomHeader : public TNVBaseViewController {
    KIT_OBJECT(BaseViewControllerWithCustomHeader, TNVBaseViewController)
public:
    // The header first, then the base screen's load steps.
    void viewDidLoad() override;
    // Places the header in headerContainer; without a header file nothing is placed (logged).
    virtual void setupHeader();

    // Outlets, set by the screen's own file or by its header file; held strongly.
    std::shared_ptr<kit::ui::View> headerContainer() const { return m_headerContainer; }
    void setHeaderContainer(std::shared_ptr<kit::ui::View> v) { m_headerContainer = std::move(v); }
    std::shared_ptr<kit::ui::TableView> tView() const { return m_tView; }
    void setTView(std::shared_ptr<kit::ui::TableView> v) { m_tView = std::move(v); }
    std::shared_ptr<kit::ui::Label> soundLabel() const { return m_soundLabel; }
    void setSoundLabel(std::shared_ptr<kit::ui::Label> v) { m_soundLabel = std::move(v); }
    std::shared_ptr<kit::ui::Label> durationLabel() const { return m_durationLabel; }
    void setDurationLabel(std::shared_ptr<kit::ui::Label> v) { m_durationLabel = std::move(v); }
    std::shared_ptr<kit::ui::Label> collectionLabel() const { return m_collectionLabel; }
    void setCollectionLabel(std::shared_ptr<kit::ui::Label> v) { m_collectionLabel = std::move(v); }
    std::shared_ptr<kit::ui::Button> saveButton() const { return m_saveButton; }
    void setSaveButton(std::shared_ptr<kit::ui::Button> v) { m_saveButton = std::move(v); }
    std::shared_ptr<kit::ui::LayoutConstraint> bottomConstraint() const { return m_bottomConstraint; }
    void setBottomConstraint(std::shared_ptr<kit::ui::LayoutConstraint> c) {
        m_bottomConstraint = std::move(c);
    }

    // The header placed by the last setupHeader, or null.
    std::shared_ptr<kit::ui::View> header() const { return m_header; }

protected:
    BaseViewControllerWithCustomHeader() = default;

private:
    std::shared_ptr<kit::ui::View> m_headerContainer;
    std::shared_ptr<kit::ui::TableView> m_tView;
    std::shared_ptr<kit::ui::Label> m_soundLabel;
    std::shared_ptr<kit::ui::Label> m_durationLabel;
    std::shared_ptr<kit::ui::Label> m_collectionLabel;
    std::shared_ptr<kit::ui::Button> m_saveButton;
    std::shared_ptr<kit::ui::LayoutConstraint> m_bottomConstraint;
    std::shared_ptr<kit::ui::View> m_header;
};

// Adds the visual-format constraints to the view; a format the layer refuses is logged with its reason.
void addVisualFormatConstraints(kit::ui::View& view, const std::string& format,
                                const std::map<std::string, double>& metrics,
                                const std::map<std::string, std::shared_ptr<kit::ui::View>>& views);

}  // namespace tunavo
