// The help page's social links: "social://<command>?<name>=<value>&..." and "mailto" links become a mail
// (the composer over the wall, or a "mailto" address for the system when the device cannot send mail), the
// Twitter compose sheet, or the address to open next (Facebook, rating, gifting). Owned by its page
// controller; holds itself while its composer is up. Main thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kit/services/sharing/MailComposeViewController.h"
#include "kit/ui/ViewController.h"

namespace tunavo {

class LMSocialAgent : public kit::services::MailComposeViewControllerDelegate,
                      public std::enable_shared_from_this<LMSocialAgent> {
public:
    using Parameters = std::map<std::string, std::string>;

    explicit LMSocialAgent(const std::shared_ptr<kit::ui::ViewController>& maintained)
        : m_maintainedController(maintained) {}

    static bool isSocialURL(const std::string& url);
    // The address to continue with, or empty when the agent handled the link completely.
    std::optional<std::string> handleSocialURL(const std::string& url);
    // Opens the mail composer over the maintained controller (empty answer) when the device can send mail;
    // otherwise answers a "mailto" address for the system.
    std::optional<std::string> handleEmailCommand(const Parameters& parameters, bool isHTML);
    // The text appended to contact mails: application version, device, system, language, model.
    static std::string deviceDescription();
    std::shared_ptr<kit::ui::ViewController> maintainedController() const {
        return m_maintainedController.lock();
    }

    // The composer the agent opened is done: its host goes away and the agent stops holding itself.
    void mailComposeControllerDidFinish(kit::services::MailComposeViewController& controller,
                                        kit::services::MailComposeResult result,
                                        const std::optional<kit::Error>& error) override;

private:
    std::optional<std::string> handleFacebookCommand(const Parameters& parameters);
    std::optional<std::string> handleTwitterCommand(const Parameters& parameters);
    std::optional<std::string> handleContactUsCommand(Parameters parameters);

    // Set while a composer the agent opened is on screen, so the agent outlives its page controller's
    // replacement of it.
    std::shared_ptr<LMSocialAgent> m_strongSelf;
    std::weak_ptr<kit::ui::ViewController> m_maintainedController;
};

}  // namespace tunavo
