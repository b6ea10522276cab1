/*
 * Loads the name overlay, checks what is typed into it and hands the outcome to a weakly held
 * delegate. Connecting the field outlet also makes the dialog the field's delegate; through that
 * link edits meet the length check and Return meets the optional character check before the owner
 * gives its verdict. The length limit is set in awakeFromNib, so an owner's own limit has to be
 * set after that.
 */
#include "app/Shell/TNVNameDialog.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/Shell/TNVAlertDialogMaker.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Action.h"
#include "kit/ui/InterfaceLoader.h"

namespace tunavo {

using kit::ui::InterfaceLoader;

namespace {

void registerMethods(const kit::runtime::Class& cls) {
    using Self = TNVNameDialog;
    InterfaceLoader::outlet<Self, kit::ui::TextField>(
        cls, "nameField", [](Self& s, const std::shared_ptr<kit::ui::TextField>& v) { s.setNameField(v); });
    InterfaceLoader::outlet<Self, kit::ui::Label>(
        cls, "titleLabel", [](Self& s, const std::shared_ptr<kit::ui::Label>& v) { s.setTitleLabel(v); });
    kit::ui::addAction(cls, TNVNameDialog::CancelSelector, kit::ui::bodyOf<Self>(&Self::cancelView));
}

bool isAllowedCodePoint(UChar32 c) {
    const uint32_t mask = U_GET_GC_MASK(c);
    if (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) return true;
    // The general category has already let letters, marks and numbers through, such as U+00E9.
    // What remains from 0x80 up is refused here, for example U+1F600, because the punctuation list
    // holds only ASCII.
    if (c >= 0x80) return false;
    for (const char* p = TNVNameDialog::AllowedPunctuation; *p; ++p)
        if (c == static_cast<unsigned char>(*p)) return true;
    return false;
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(TNVNameDialog, "TNVNameDialog", &registerMethods)

std::shared_ptr<TNVNameDialog> TNVNameDialog::newDialog() {
    KIT_ASSERT_MAIN_THREAD();
    const std::string name = nibName();
    auto objects = InterfaceLoader::loadNibNamed(name, nullptr);
    if (!objects) {
        kit::logf("TNVNameDialog: cannot load \"%s\": %s", name.c_str(), objects.error().description.c_str());
        return nullptr;
    }
    auto dialog = objects->empty() ? nullptr : std::dynamic_pointer_cast<TNVNameDialog>(objects->back());
    if (!dialog) kit::logf("TNVNameDialog: the last object of \"%s\" is not a name dialog", name.c_str());
    return dialog;
}

bool TNVNameDialog::isTextValid(const std::optional<std::string>& text) {
    if (!text) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text->data());
    const auto length = static_cast<int32_t>(text->size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // U8_NEXT moves i past one whole character and makes c negative for malformed UTF-8, so a
        // broken sequence makes the name invalid.
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !isAllowedCodePoint(c)) return false;
    }
    return true;
}

size_t TNVNameDialog::utf16Length(const std::string& text) {
    // Worked example: "a", U+00E9 and U+1F600 take 1 + 2 + 4 = 7 bytes, and their lead bytes add 1
    // + 1 + 2 = 4 units.
    size_t units = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte adds nothing
        units += byte >= 0xF0 ? 2 : 1;        // four-byte sequences lie beyond the BMP: a surrogate pair
    }
    return units;
}

void TNVNameDialog::awakeFromNib() {
    View::awakeFromNib();
    setBackgroundColor(kit::ui::Color::clearColor());
    if (m_nameField) {
        m_nameField->setReturnKeyType(kit::ui::ReturnKeyType::Done);
        m_nameField->becomeFirstResponder();
    }
    m_maxNameLength = DefaultMaxNameLength;
}

void TNVNameDialog::setNameField(std::shared_ptr<kit::ui::TextField> field) {
    m_nameField = std::move(field);
    // shared_from_this needs a dialog that a shared_ptr already owns, so this cannot run from the
    // constructor.
    if (m_nameField) m_nameField->setDelegate(std::static_pointer_cast<TNVNameDialog>(shared_from_this()));
}

void TNVNameDialog::setDefaultName(const std::optional<std::string>& name) {
    // The comparison is with the last default, not with the field, so setting the same name again
    // leaves the user's typing alone.
    if (name == m_defaultName) return;
    m_defaultName = name;
    if (m_nameField) m_nameField->setText(name.value_or(""));
}

void TNVNameDialog::setTitle(const std::optional<std::string>& title) {
    if (title == m_title) return;
    m_title = title;
    if (m_titleLabel) m_titleLabel->setText(title.value_or(""));
}

void TNVNameDialog::cancelView() {
    // The delegate may remove the dialog from its superview during the call and so drop the last
    // owner; this reference keeps the object alive until the method returns.
    auto keep = shared_from_this();
    endEditing(true);
    if (auto delegate = m_delegate.lock()) delegate->viewWasCanceled(*this);
}

std::optional<bool> TNVNameDialog::textFieldShouldReturn(kit::ui::TextField& field) {
    auto keep = shared_from_this();
    if (m_alphabeticNameValidation && !isTextValid(field.text())) {
        TNVAlertDialogMaker::showInvalidNameAlert();
        return false;
    }
    if (auto delegate = m_delegate.lock())
        return delegate->viewShouldDissmisWithName(*this, m_nameField ? m_nameField->text() : field.text());
    return true;
}

// Judged by the text the edit would leave, so a paste that would pass the limit is refused whole; a
// range the field hands over is in bytes and never splits a character.
std::optional<bool> TNVNameDialog::shouldChangeCharactersInRange(kit::ui::TextField& field,
                                                                 kit::ui::TextRange range,
                                                                 const std::string& replacement) {
    std::string text = field.text();
    // Subtracting instead of adding avoids overflow with a huge length. With 5 bytes of text and
    // location 3, a length above 2 is refused.
    if (range.location > text.size() || range.length > text.size() - range.location) return false;
    text.replace(range.location, range.length, replacement);
    // A negative limit counts as 0; cast directly, -1 would become a huge limit. With a limit of
    // 50 and 49 units present, replacing 2 units by 3 leaves 50 and passes, while replacing them
    // by 4 leaves 51 and is refused.
    return utf16Length(text) <= static_cast<size_t>(std::max<int32_t>(m_maxNameLength, 0));
}

}  // namespace tunavo
