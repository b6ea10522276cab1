/*
 * Drives the name dialog in a real window, through its text field, the keyboard's Return and its
 * cancel action. Each test gets a dialog from show(), which sets it up and puts it in the window,
 * and a recording owner that decides whether a name is taken. A name passes three gates in turn:
 * the length rule on each edit, the character check on Return, and then the owner. Alerts and the
 * main bundle are shared by the process, so the fixture clears the first and puts back the second
 * when a test ends. Time is manual, so letting an alert close costs no real waiting.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Shell/TNVAlertDialogMaker.h"
#include "app/Shell/TNVNameDialog.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Device.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"

using namespace tunavo;

namespace {

// The owner: records the names it is asked about and answers as told; removes the dialog when told.
class Owner : public TNVNameDialogProtocol {
public:
    // Called with the name when Return is accepted by the character check, or when that check is
    // off. The result becomes the answer to Return.
    bool viewShouldDissmisWithName(TNVNameDialog&, const std::string& name) override {
        asked.push_back(name);
        return answer;
    }
    // Taking the dialog off the window is the owner's job. Without an owner, cancelView leaves it
    // where it is.
    void viewWasCanceled(TNVNameDialog& dialog) override {
        ++canceled;
        dialog.removeFromSuperview();
    }
    std::vector<std::string> asked;
    bool answer = true;
    int canceled = 0;
};

class NameDialog : public ::testing::Test {
protected:
    NameDialog() {
        // The application's own resources serve as the main bundle, in place of a scratch folder.
        kit::Bundle::setMainBundlePath(
            (std::filesystem::path(TUNAVO_SOURCE_DIR) / "app" / "Resources").string());
        window->makeKeyAndVisible();
        TNVAlertDialogMaker::sharedInstance().reset();
    }
    ~NameDialog() override {
        // Closes the alerts from the top down. Each dismissal gets a second of manual time to
        // finish before the next alert is looked up, so none is left for the following test.
        while (auto* top = kit::ui::AlertView::topAlert()) {
            top->dismissWithClickedButtonIndex(0, false);
            kit::RunLoop::main().runFor(1);
        }
        TNVAlertDialogMaker::sharedInstance().reset();
        kit::Bundle::setMainBundlePath(previous->bundlePath());
    }
    // Sets everything before the dialog enters the window. Gives null when the dialog cannot be
    // made, so callers assert on the result first. The check here is an EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    std::shared_ptr<TNVNameDialog> show(const std::string& proposed, bool check = true) {
        auto dialog = TNVNameDialog::newDialog();
        EXPECT_TRUE(dialog);
        if (!dialog) return nullptr;
        dialog->setTitle(std::string("Enter name of your theme"));
        dialog->setDefaultName(proposed);
        dialog->setDelegate(owner);
        dialog->setAlphabeticNameValidation(check);
        window->addSubview(dialog);
        return dialog;
    }
    // What the field holds after the edit (the edit goes through the dialog's length rule).
    static std::string edit(TNVNameDialog& dialog, kit::ui::TextRange range, const std::string& replacement) {
        auto& field = *dialog.nameField();
        // An empty answer from the rule counts as consent, so only an explicit NO blocks the edit.
        if (dialog.shouldChangeCharactersInRange(field, range, replacement).value_or(true)) {
            std::string text = field.text();
            // The range is used here as byte offsets, while the length rule counts UTF-16 units.
            // The two agree because every starting text below is ASCII; only replacements hold
            // other characters.
            text.replace(range.location, range.length, replacement);
            field.setText(text);
        }
        return field.text();
    }
    static std::optional<std::string> alertTitle() {
        // Runs what is already due without moving the clock, so an alert that was just asked for
        // can appear before it is looked up.
        kit::RunLoop::main().runFor(0);
        auto* alert = kit::ui::AlertView::topAlert();
        if (!alert) return std::nullopt;
        return alert->title();
    }

    kit::ManualClockScope clock;
    // Read by the member initialiser, before the constructor's body changes the main bundle, so
    // the destructor can restore the earlier one.
    std::shared_ptr<kit::Bundle> previous = kit::Bundle::main();
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create(kit::ui::Rect{0, 0, 320, 480});
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
};

TEST_F(NameDialog, LoadsWithTheKeyboardUpAReturnKeyOfDoneAndFiftyUnits) {
    auto dialog = show("TNV 01");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->nameField());
    EXPECT_TRUE(dialog->nameField()->isFirstResponder());
    EXPECT_EQ(dialog->nameField()->returnKeyType(), kit::ui::ReturnKeyType::Done);
    EXPECT_EQ(dialog->maxNameLength(), 50);
    EXPECT_EQ(dialog->nameField()->text(), "TNV 01");
    EXPECT_EQ(dialog->titleLabel()->text(), "Enter name of your theme");
    // The same prompt again leaves the label alone.
    dialog->titleLabel()->setText("changed elsewhere");
    // The label no longer shows this prompt, yet it is left alone, so the dialog must be comparing
    // with the prompt it was last given and not with the label's text.
    dialog->setTitle(std::string("Enter name of your theme"));
    EXPECT_EQ(dialog->titleLabel()->text(), "changed elsewhere");
}

TEST_F(NameDialog, TheLengthRuleJudgesTheTextAnEditWouldLeave) {
    const std::string fortyNine(49, 'a');
    const std::string beyondBMP = "\xF0\x9D\x90\x80";  // U+1D400, a letter of two UTF-16 units
    // The limit applies to the length after the edit, in UTF-16 units: 49 + 1 = 50 passes and 49 +
    // 2 = 51 does not. Two Cyrillic letters take four bytes but two units, so 48 + 2 passes.
    // Deleting one of 60 leaves 59 and is still refused, while replacing all 60 with "Calm" leaves
    // 4.
    struct Case {
        const char* name;
        std::string start;
        kit::ui::TextRange range;
        std::string replacement;
        bool accepted;
    } cases[] = {
        {"the 50th character", fortyNine, {49, 0}, "b", true},
        {"the 51st character", fortyNine + "b", {50, 0}, "c", false},
        {"60 characters pasted into an empty field", "", {0, 0}, std::string(60, 'p'), false},
        {"a letter beyond the BMP counts two", fortyNine, {49, 0}, beyondBMP, false},
        {"two Cyrillic letters count two", std::string(48, 'a'), {48, 0}, "Жю", true},
        {"a deletion in a 60-character proposed name", std::string(60, 'x'), {59, 1}, "", false},
        {"select all of it and type a new name", std::string(60, 'x'), {0, 60}, "Calm", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = show(c.start);
        ASSERT_TRUE(dialog);
        std::string expected = c.start;
        // A refused edit must leave the starting text whole, with no part of the replacement taken
        // in.
        if (c.accepted) expected.replace(c.range.location, c.range.length, c.replacement);
        EXPECT_EQ(edit(*dialog, c.range, c.replacement), expected);
        dialog->removeFromSuperview();
    }
}

TEST_F(NameDialog, TheCharacterCheckAllowsLettersMarksDigitsAndAFewSigns) {
    // An empty text is valid but a missing one is not. The full stop, slash, double quote, colon
    // and emoji are refused, and so is a byte that is not valid UTF-8.
    struct Case {
        std::optional<std::string> text;
        bool valid;
    } cases[] = {
        {std::string("Ringtone #1"), true},
        {std::string("Rock'n'Roll (live)"), true},
        {std::string("Мелодия звонка"), true},
        {std::string("着信音"), true},
        {std::string("Cafe\xCC\x81"), true},  // a combining mark
        {std::string("<a_b> @$%^!*-"), true},
        {std::string(""), true},
        {std::string("Tone.m4r"), false},
        {std::string("A/B"), false},
        {std::string("Hi \xF0\x9F\x98\x80"), false},
        {std::string("say \"hi\""), false},
        {std::string("a:b"), false},
        {std::string("bad\xFF"), false},
        {std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TNVNameDialog::isTextValid(c.text), c.valid) << c.text.value_or("(none)");
}

TEST_F(NameDialog, ReturnShowsTheInvalidNameAlertOrAsksTheOwner) {
    // The character check runs first, so a case expects either the alert or a question to the
    // owner, never both. An empty name passes the check, which leaves the owner to refuse it.
    struct Case {
        const char* name;
        std::string text;
        bool check;
        bool ownerAnswer;
        bool answer;
        bool alert;
        bool ownerAsked;
    } cases[] = {
        {"a refused character", "Tone.m4r", true, true, false, true, false},
        {"a valid name the owner takes", "Calm", true, true, true, false, true},
        {"a name the owner refuses", "Calm", true, false, false, false, true},
        {"an empty name reaches the owner", "", true, false, false, false, true},
        {"without the check any text reaches the owner", "A/B", false, true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The owner is shared by all cases. Without this, front() would still give the name from
        // an earlier one.
        owner->asked.clear();
        owner->answer = c.ownerAnswer;
        auto dialog = show(c.text, c.check);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->textFieldShouldReturn(*dialog->nameField()), c.answer);
        EXPECT_EQ(alertTitle() == std::optional<std::string>("Invalid name"), c.alert);
        EXPECT_EQ(!owner->asked.empty(), c.ownerAsked);
        if (c.ownerAsked) {
            EXPECT_EQ(owner->asked.front(), c.text);
        }
        EXPECT_EQ(dialog->nameField()->text(), c.text) << "the dialog keeps the text";
        // An alert left open would be read as the result of the next case.
        while (auto* top = kit::ui::AlertView::topAlert()) {
            top->dismissWithClickedButtonIndex(0, false);
            kit::RunLoop::main().runFor(1);
        }
        dialog->removeFromSuperview();
    }
}

TEST_F(NameDialog, TheKeyboardsReturnAndCancelReachTheOwner) {
    auto dialog = show("TNV 01");
    ASSERT_TRUE(dialog);
    // Goes through the keyboard and not the dialog's own method, so it also shows that the field
    // has the focus.
    EXPECT_TRUE(kit::ui::pressReturn());
    EXPECT_EQ(owner->asked, std::vector<std::string>{"TNV 01"});

    dialog->cancelView();
    EXPECT_EQ(owner->canceled, 1);
    EXPECT_FALSE(dialog->superview()) << "the owner removed it";
    EXPECT_FALSE(dialog->nameField()->isFirstResponder()) << "the keyboard went down";

    // Without an owner Return answers YES and cancel only puts the keyboard away.
    auto lone = show("Alone");
    ASSERT_TRUE(lone);
    lone->setDelegate({});
    EXPECT_EQ(lone->textFieldShouldReturn(*lone->nameField()), true);
    lone->cancelView();
    // Still in the window, because only an owner removes the dialog.
    EXPECT_TRUE(lone->superview());
}

}  // namespace
