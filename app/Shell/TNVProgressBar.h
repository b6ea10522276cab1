// The full-window progress panel: a track, a fill eased towards the reported progress by a display link,
// and a one-line subtitle. It can also fake progress on a 1-second timer while work of unknown length
// runs. One instance for the process, loaded from its interface file on first use. The display link and
// the timer exist only while the bar is shown. Main thread.
#pragma once

#include <memory>
#include <string>

#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/loop/Subscription.h"
#include "kit/ui/Label.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/View.h"

namespace tunavo {

class TNVProgressBar : public kit::ui::View {
    KIT_OBJECT(TNVProgressBar, kit::ui::View)
public:
    // The shared bar, null (logged) when its interface file cannot give one.
    static std::shared_ptr<TNVProgressBar> currentInstance();
    // The last top-level object of the interface file, when it is a bar.
    static std::shared_ptr<TNVProgressBar> newProgressBar();
    static void resetCurrentInstance();
    ~TNVProgressBar() override;

    void awakeFromNib() override;
    void show();
    void hide();
    // progress from 0 to 1; the target is progress + 0.07, at most 1.
    void setProgress(float progress, bool animated);
    void setSubtitle(const std::string& text);
    void displayFakeActivityWithTitle(const std::string& text);
    // One easing and drawing step (the display link's frame).
    void drawCallback();
    void setProperRotation() { setProperRotationAnimated(true); }
    void setProperRotationAnimated(bool animated);
    void startFakeProgressTimer();
    void stopFakeProgressTimer();
    void fakeProgressUpdate();

    float actualProgress() const { return m_actualProgress; }
    float displayingProgress() const { return m_displayingProgress; }
    bool hasDisplayLink() const { return m_displayLink != nullptr; }
    bool hasProgressTimer() const { return m_progressTimer != nullptr; }

    // Outlets.
    std::shared_ptr<kit::ui::View> backgroundOfProgressView() const { return m_backgroundOfProgressView; }
    void setBackgroundOfProgressView(std::shared_ptr<kit::ui::View> v) {
        m_backgroundOfProgressView = std::move(v);
    }
    std::shared_ptr<kit::ui::View> progressView() const { return m_progressView; }
    void setProgressView(std::shared_ptr<kit::ui::View> v) { m_progressView = std::move(v); }
    std::shared_ptr<kit::ui::View> progressBackground() const { return m_progressBackground; }
    void setProgressBackground(std::shared_ptr<kit::ui::View> v) { m_progressBackground = std::move(v); }
    std::shared_ptr<kit::ui::Label> subtitleLabel() const { return m_subtitleLabel; }
    void setSubtitleLabel(std::shared_ptr<kit::ui::Label> v) { m_subtitleLabel = std::move(v); }
    std::shared_ptr<kit::ui::LayoutConstraint> progressViewWidth() const {
        return m_progressViewWidth.lock();
    }
    void setProgressViewWidth(const std::shared_ptr<kit::ui::LayoutConstraint>& c) {
        m_progressViewWidth = c;
    }

    static constexpr const char* InterfaceFileName = "TNVProgressBar";
    static constexpr float EmptyFill = 0.07f;
    static constexpr double FakeProgressInterval = 1.0;
    static constexpr double ShowDuration = 0.1;
    static constexpr double RotationDuration = 0.3;

protected:
    explicit TNVProgressBar(kit::ui::Rect frame = {}) : kit::ui::View(frame) {}

private:
    void connectToDisplayLink();
    void disconnectionFromDisplayLink();
    void addSelfAsTopWindowSubview();
    void applyLooks();

    float m_actualProgress = EmptyFill;
    float m_displayingProgress = EmptyFill;
    std::shared_ptr<kit::ui::View> m_backgroundOfProgressView;
    std::shared_ptr<kit::ui::View> m_progressView;
    std::shared_ptr<kit::ui::View> m_progressBackground;
    std::shared_ptr<kit::ui::Label> m_subtitleLabel;
    std::shared_ptr<kit::Timer> m_progressTimer;
    std::shared_ptr<kit::DisplayLink> m_displayLink;
    std::weak_ptr<kit::ui::LayoutConstraint> m_progressViewWidth;
    kit::Subscription m_orientationObserver;
};

}  // namespace tunavo
