// The overlay in which the user names what is about to be saved (a ringtone in the editor, a theme in the
// theme maker): a prompt, and a field that starts with a proposed name, refuses edits that would make the
// name longer than maxNameLength UTF-16 units, and on Return optionally checks the characters before its
// delegate decides. It never removes itself: the owner does when told (viewWasCanceled). Made only by
// newDialog() from its interface file; owned by its owner's view; main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/base/Weak.h"
#include "kit/ui/Label.h"
#include "kit/ui/TextField.h"
#include "kit/ui/View.h"

namespace tunavo {

class TNVNameDialog;

// The owner's side, held weakly; without an owner Return answers YES and cancelView only puts the
// keyboard away.
class TNVNameDialogProtocol {
public:
    virtual ~TNVNameDialogProtocol() = default;
    // The owner's verdict on the name, also the answer to the field's Return. An owner refusing a name
    // shows its own alert; one accepting it calls the dialog's cancelView first.
    virtual bool viewShouldDissmisWithName(TNVNameDialog& dialog, const std::string& name) = 0;
    // The dialog is done; the owner removes it from its superview.
    virtual void viewWasCanceled(TNVNameDialog& dialog) = 0;
};

class TNVNameDialog : public kit::ui::View, public kit::ui::TextFieldDelegate {
    KIT_OBJECT(TNVNameDialog, kit::ui::View)
public:
    static constexpr int32_t DefaultMaxNameLength = 50;
    // The characters allowed besides letters, combining marks and digits of every script.
    static constexpr const char* AllowedPunctuation = "' -_@#$%^!*()><";
    static constexpr const char* CancelSelector = "cancelView";

    // The dialog from the interface file named by nibName() (its last top-level object), or null
    // (logged) when the file cannot be loaded.
    static std::shared_ptr<TNVNameDialog> newDialog();
    static std::string nibName() { return "TNVNameDialog"; }

    // Letters, marks and digits (Unicode categories L, M, N) and AllowedPunctuation only; false without a
    // text; an empty text is valid.
    static bool isTextValid(const std::optional<std::string>& text);
    // The length the platform gives a string: UTF-16 code units (a character beyond the BMP counts 2).
    static size_t utf16Length(const std::string& text);

    void awakeFromNib() override;
    // Ends editing (the keyboard goes down), then tells the delegate.
    void cancelView();

    // TextFieldDelegate.
    std::optional<bool> textFieldShouldReturn(kit::ui::TextField& field) override;
    std::optional<bool> shouldChangeCharactersInRange(kit::ui::TextField& field, kit::ui::TextRange range,
                                                      const std::string& replacement) override;

    const std::shared_ptr<kit::ui::TextField>& nameField() const { return m_nameField; }
    // The dialog becomes the field's delegate.
    void setNameField(std::shared_ptr<kit::ui::TextField> field);
    const std::shared_ptr<kit::ui::Label>& titleLabel() const { return m_titleLabel; }
    void setTitleLabel(std::shared_ptr<kit::ui::Label> label) { m_titleLabel = std::move(label); }
    const std::optional<std::string>& defaultName() const { return m_defaultName; }
    // A new name is kept and put into the field as it is (the length rule does not judge it).
    void setDefaultName(const std::optional<std::string>& name);
    const std::optional<std::string>& title() const { return m_title; }
    // A new prompt is kept and put into the label; the same one again leaves the label alone.
    void setTitle(const std::optional<std::string>& title);
    kit::Weak<TNVNameDialogProtocol> delegate() const { return m_delegate; }
    void setDelegate(kit::Weak<TNVNameDialogProtocol> delegate) { m_delegate = std::move(delegate); }
    bool alphabeticNameValidation() const { return m_alphabeticNameValidation; }
    void setAlphabeticNameValidation(bool on) { m_alphabeticNameValidation = on; }
    int32_t maxNameLength() const { return m_maxNameLength; }
    void setMaxNameLength(int32_t length) { m_maxNameLength = length; }

protected:
    TNVNameDialog() = default;

private:
    std::shared_ptr<kit::ui::TextField> m_nameField;
    std::shared_ptr<kit::ui::Label> m_titleLabel;
    std::optional<std::string> m_defaultName;
    std::optional<std::string> m_title;
    kit::Weak<TNVNameDialogProtocol> m_delegate;
    bool m_alphabeticNameValidation = false;
    int32_t m_maxNameLength = 0;
};

}  // namespace tunavo
