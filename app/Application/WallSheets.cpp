/*
 * Builds the mail and tweet sheets that LMSocialAgent asks for, through two presenter functions
 * handed to it by installWallSheets. Each presenter returns false when its service has no sheet to
 * offer, and true once the sheet has been presented over the given screen. Closing happens later,
 * in callbacks that look up the presenting controller and dismiss through it.
 */
#include "app/Application/WallSheets.h"

#include <memory>

#include "app/Lumora/Screens/LMBaseViewController.h"
#include "app/Lumora/Screens/LMChild.h"
#include "app/Lumora/Screens/LMSocialAgent.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/services/sharing/ComposeViewController.h"
#include "kit/services/sharing/MailComposeViewController.h"

namespace tunavo {

namespace {

// Closes the composer's host when the user is done; keeps itself alive until then.
class MailSheetDelegate : public kit::services::MailComposeViewControllerDelegate,
                          public std::enable_shared_from_this<MailSheetDelegate> {
public:
    explicit MailSheetDelegate(std::weak_ptr<kit::ui::ViewController> host) : m_host(std::move(host)) {}
    // Needs an existing shared_ptr to this object, so it cannot be called from the constructor.
    void hold() { m_self = shared_from_this(); }
    void mailComposeControllerDidFinish(kit::services::MailComposeViewController&,
                                        kit::services::MailComposeResult,
                                        const std::optional<kit::Error>&) override {
        if (auto host = m_host.lock())
            if (auto* presenter = host->presentingViewController())
                presenter->dismissViewControllerAnimated(true);
        // Ends the self-ownership and may destroy this object, so no member may be used after it.
        m_self.reset();
    }

private:
    // Weak, so that the self-held delegate does not keep the host's screen alive.
    std::weak_ptr<kit::ui::ViewController> m_host;
    std::shared_ptr<MailSheetDelegate> m_self;
};

bool presentMail(const LMMailRequest& mail, kit::ui::ViewController& over) {
    using kit::services::MailComposeViewController;
    if (!MailComposeViewController::canSendMail()) return false;
    auto composer = MailComposeViewController::create();
    composer->setSubject(mail.subject);
    composer->setMessageBody(mail.body, mail.isHTML);
    auto host = LMOrientedViewController::create();
    // The delegate gets the host and not the composer, because the host is the controller actually
    // presented; the composer is only embedded in it.
    auto delegate = std::make_shared<MailSheetDelegate>(host);
    delegate->hold();
    composer->setMailComposeDelegate(delegate);
    composer->view()->setAutoresizingMask(kit::ui::AutoresizingFlexibleWidth |
                                          kit::ui::AutoresizingFlexibleHeight);
    lmEmbedChildController(*host, composer, host->view()->bounds());
    over.presentViewController(host, true);
    return true;
}

bool presentTweet(const LMSocialAgent::Tweet& tweet, kit::ui::ViewController& over) {
    using kit::services::ComposeViewController;
    auto sheet =
        ComposeViewController::composeViewControllerForServiceType(kit::services::ServiceTypeTwitter);
    if (!sheet) return false;
    // The sheet takes no link of its own here: the address follows the text.
    sheet->setInitialText(tweet.url ? tweet.text + " " + *tweet.url : tweet.text);
    if (auto bundle = kit::Bundle::main()) {
        const auto icons = bundle->infoValue("CFBundleIconFiles");
        // The first listed icon is attached when it is text; otherwise the sheet opens without a
        // picture.
        if (const auto* list = icons.array(); list && !list->empty())
            if (auto name = list->front().asString()) sheet->addImage(kit::ui::Image::imageNamed(*name));
    }
    // The sheet owns the handler, so a strong pointer captured in it would form a cycle and keep
    // the sheet alive.
    std::weak_ptr<kit::ui::ViewController> weakSheet = sheet;
    sheet->setCompletionHandler([weakSheet](kit::services::ComposeViewControllerResult) {
        if (auto shown = weakSheet.lock())
            if (auto* presenter = shown->presentingViewController())
                presenter->dismissViewControllerAnimated(true);
    });
    over.presentViewController(sheet, true);
    return true;
}

}  // namespace

void installWallSheets() {
    LMSocialAgent::setMailPresenter(presentMail);
    LMSocialAgent::setTweetPresenter(presentTweet);
}

}  // namespace tunavo
