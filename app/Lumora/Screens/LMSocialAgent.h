// The help page's social links: "social://<command>?<name>=<value>&..." and "mailto" links become a mail
// (composer over the wall, or a "mailto" address for the system when the device has no mail account), a
// tweet sheet, or the address to open next (Facebook, rating, gifting). Main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/ViewController.h"

namespace tunavo {

// A mail the agent wants composed.
struct LMMailRequest {
    std::vector<std::string> to, cc, bcc;
    std::string subject;
    std::string body;
    bool isHTML = false;
};

class LMSocialAgent : public std::enable_shared_from_this<LMSocialAgent> {
public:
    using Parameters = std::map<std::string, std::string>;
    // The sheets the agent presents over its controller. Each answers whether it presented one; an unset
    // presenter means the device has none (the mail then goes to the system as a "mailto" address).
    using MailPresenter = std::function<bool(const LMMailRequest&, kit::ui::ViewController& over)>;
    struct Tweet {
        std::string text;
        std::optional<std::string> url;
    };
    using TweetPresenter = std::function<bool(const Tweet&, kit::ui::ViewController& over)>;
    static void setMailPresenter(MailPresenter presenter);
    static void setTweetPresenter(TweetPresenter presenter);

    explicit LMSocialAgent(const std::shared_ptr<kit::ui::ViewController>& maintained)
        : m_maintainedController(maintained) {}

    static bool isSocialURL(const std::string& url);
    // The address to continue with, or empty when the agent handled the link completely.
    std::optional<std::string> handleSocialURL(const std::string& url);
    std::optional<std::string> handleEmailCommand(const Parameters& parameters, bool isHTML);
    // The text appended to contact mails: application version, device, system, language, model.
    static std::string deviceDescription();
    std::shared_ptr<kit::ui::ViewController> maintainedController() const {
        return m_maintainedController.lock();
    }

private:
    std::optional<std::string> handleFacebookCommand(const Parameters& parameters);
    std::optional<std::string> handleTwitterCommand(const Parameters& parameters);
    std::optional<std::string> handleContactUsCommand(Parameters parameters);

    std::weak_ptr<kit::ui::ViewController> m_maintainedController;
};

}  // namespace tunavo
