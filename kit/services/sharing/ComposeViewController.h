// The platform's compose sheet stand-in, registered as "SLComposeViewController" (found by name from
// system 6.0 on), for Twitter only: it is available exactly while the device has a Twitter account
// (AccountStore). It takes an initial text, images and URLs, shows "Post" and "Cancel", and calls its
// completion handler on the main thread. Shown, it records `compose` {text, images, imageNames, urls} in
// the journal `twitter`; the user's choice records `result` {result}. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/Image.h"
#include "kit/ui/ViewController.h"

namespace kit::services {

inline constexpr const char* TwitterServiceName = "twitter";
inline constexpr const char* ServiceTypeTwitter = "com.apple.social.twitter";

enum class ComposeViewControllerResult { Cancelled = 0, Done = 1 };

class ComposeViewController : public kit::ui::ViewController {
    KIT_OBJECT(ComposeViewController, kit::ui::ViewController)
public:
    static constexpr const char* ClassName = "SLComposeViewController";
    static constexpr const char* FirstSystemVersion = "6.0";
    // The sheet's bar title; under the bar it shows the text and the links.
    static constexpr const char* SheetTitle = "Twitter";
    using CompletionHandler = std::function<void(ComposeViewControllerResult result)>;

    static bool isAvailableForServiceType(const std::string& serviceType);
    // Null for a service that is not available.
    static std::shared_ptr<ComposeViewController> composeViewControllerForServiceType(
        const std::string& serviceType);

    // NO once the sheet has been shown.
    bool setInitialText(std::string text);
    bool addImage(std::shared_ptr<kit::ui::Image> image);
    bool addURL(std::string url);
    void setCompletionHandler(CompletionHandler handler) { m_completion = std::move(handler); }
    const std::string& initialText() const { return m_text; }
    const std::vector<std::shared_ptr<kit::ui::Image>>& images() const { return m_images; }
    const std::vector<std::string>& urls() const { return m_urls; }

    // The user's buttons.
    void post();
    void cancel();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

protected:
    ComposeViewController() = default;

private:
    void finish(ComposeViewControllerResult result);
    std::string m_text;
    std::vector<std::shared_ptr<kit::ui::Image>> m_images;
    std::vector<std::string> m_urls;
    CompletionHandler m_completion;
    bool m_shown = false;
    bool m_finished = false;
};

}  // namespace kit::services
