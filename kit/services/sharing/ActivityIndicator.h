// The sharing framework's one shared activity overlay: a text with a spinner while something runs, "✓"
// over the text once it completed, "✗" once it failed; a completed or failed display hides itself after
// HideDelay seconds on the run loop's clock. Shown in the application's key window when there is one.
// Main thread.
#pragma once

#include <memory>
#include <string>

#include "kit/foundation/loop/RunLoop.h"
#include "kit/ui/View.h"

namespace kit::ui {
class Label;
}

namespace kit::services::sharing {

class ActivityIndicator : public kit::ui::View {
    KIT_OBJECT(ActivityIndicator, kit::ui::View)
public:
    static constexpr double HideDelay = 0.6;
    static constexpr const char* CompletedMark = "✓";
    static constexpr const char* FailedMark = "✗";

    static std::shared_ptr<ActivityIndicator> currentIndicator();

    void displayActivity(const std::string& text);
    void displayCompleted(const std::string& text);
    void displayFailed(const std::string& text);
    void hide();

    bool isShown() const { return m_shown; }
    const std::string& text() const { return m_text; }
    // "✓", "✗" or empty while an activity runs.
    const std::string& mark() const { return m_mark; }

    std::vector<std::string> dumpTexts() const override;

protected:
    ActivityIndicator();

private:
    void show(const std::string& text, const std::string& mark, bool hidesItself);

    bool m_shown = false;
    std::string m_text;
    std::string m_mark;
    std::shared_ptr<kit::ui::Label> m_markLabel;
    std::shared_ptr<kit::ui::Label> m_textLabel;
    std::shared_ptr<kit::Timer> m_hideTimer;
};

}  // namespace kit::services::sharing
