// The sharing framework's mail sharer, registered as "RLYMail": it presents the platform's mail composer
// from the framework's root screen with the item's title as subject, an HTML body (the text, the link and
// "Attached: <title or file name>", joined by "<br/><br/>") and the item's file and image attached. It
// can share, and counts as authorised, exactly while the device can send mail. Main thread.
#pragma once

#include <memory>
#include <string>

#include "kit/services/sharing/MailComposeViewController.h"
#include "kit/services/sharing/Sharer.h"

namespace kit::services::sharing {

class MailSharer : public Sharer, public MailComposeViewControllerDelegate {
    KIT_OBJECT(MailSharer, Sharer)
public:
    static constexpr const char* ClassName = "RLYMail";
    static constexpr const char* BodySeparator = "<br/><br/>";
    static constexpr const char* AttachedFormat = "Attached: %@";
    static constexpr const char* ImageFileName = "Image.jpg";

    std::string sharerTitle() const override;
    bool requiresAuthentication() const override { return true; }
    bool canShare() const override;
    bool isAuthorized() const override;

    // The HTML body for an item.
    static std::string htmlBody(const ShareItem& item);

    void mailComposeControllerDidFinish(MailComposeViewController& controller, MailComposeResult result,
                                        const std::optional<kit::Error>& error) override;

protected:
    MailSharer() = default;
    bool send() override;

private:
    std::shared_ptr<MailSharer> m_keepAlive;  // while the composer is up
};

}  // namespace kit::services::sharing
