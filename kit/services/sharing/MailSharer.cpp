/*
 * Sends a ShareItem through the platform's mail composer. send() fills a composer from the item
 * and presents it from the shared root screen, then returns at once; the composer later calls
 * mailComposeControllerDidFinish, which turns the result into one of the base class's end-of-send
 * notifications. Between those two calls the sharer owns itself.
 */
#include "kit/services/sharing/MailSharer.h"

#include "kit/base/Log.h"
#include "kit/services/sharing/SharingServices.h"

namespace kit::services::sharing {

KIT_DEFINE_CLASS(MailSharer, MailSharer::ClassName)

namespace {
constexpr const char* Title = "Email";
constexpr const char* JpegType = "image/jpeg";
constexpr double JpegQuality = 1.0;
}  // namespace

std::string MailSharer::sharerTitle() const {
    return SharingServices::localizedString(Title);
}

bool MailSharer::canShare() const {
    return MailComposeViewController::canSendMail();
}

// Replaces the base's look-up of stored form values. This class lists no form fields, so that
// look-up would answer false each time and share() would never get as far as send().
bool MailSharer::isAuthorized() const {
    return MailComposeViewController::canSendMail();
}

std::string MailSharer::htmlBody(const ShareItem& item) {
    std::vector<std::string> parts;
    if (item.text() && !item.text()->empty()) parts.push_back(*item.text());
    if (item.URL()) parts.push_back(item.URL()->absoluteString());
    if (item.data()) {
        // The file name stands in only when the title is absent. Without a title, the text "Hi"
        // and a file a.pdf give "Hi<br/><br/>Attached: a.pdf" if the string table leaves the
        // format unchanged.
        const std::string name = item.title().value_or(item.fileName().value_or(""));
        parts.push_back(SharingServices::localizedString(AttachedFormat, {name}));
    }
    std::string body;
    for (const auto& part : parts) {
        if (!body.empty()) body += BodySeparator;
        body += part;
    }
    return body;
}

bool MailSharer::send() {
    auto root = SharingServices::rootViewController();
    // Checked before a composer exists; the caller gets false and listeners also get the failure
    // notification.
    if (!root || !item()) {
        kit::log("RLYMail: nothing to present the mail composer from, or no item");
        sendDidFailWithError("no root screen or no item");
        return false;
    }
    auto composer = MailComposeViewController::create();
    composer->setMailComposeDelegate(std::static_pointer_cast<MailSharer>(shared_from_this()));
    composer->setSubject(item()->title().value_or(""));
    composer->setMessageBody(htmlBody(*item()), true);
    if (item()->data())
        composer->addAttachmentData(*item()->data(), item()->mimeType().value_or("application/octet-stream"),
                                    item()->fileName().value_or(""));
    if (item()->image()) {
        auto jpeg = item()->image()->jpegData(JpegQuality);
        // An image that yields no JPEG bytes is left out and the mail still opens.
        if (!jpeg.empty()) composer->addAttachmentData(std::move(jpeg), JpegType, ImageFileName);
    }
    // Keeps the delegate alive while the composer is up, even if the caller drops its own
    // reference after share() returns.
    m_keepAlive = std::static_pointer_cast<MailSharer>(shared_from_this());
    root->presentViewController(composer, true);
    return true;
}

void MailSharer::mailComposeControllerDidFinish(MailComposeViewController& controller,
                                                MailComposeResult result,
                                                const std::optional<kit::Error>& error) {
    // Moving the reference into a local breaks the self-ownership, yet keeps this object alive
    // until the method ends, whatever the listeners release.
    auto keep = std::move(m_keepAlive);
    switch (result) {
        case MailComposeResult::Cancelled:
            sendDidCancel();
            break;
        case MailComposeResult::Saved:
        // A mail saved as a draft counts as finished, just like a sent one.
        case MailComposeResult::Sent:
            sendDidFinish();
            break;
        case MailComposeResult::Failed:
            sendDidFailWithError(error ? error->toString() : std::string("the mail failed"));
            break;
    }
    if (auto* presenter = controller.presentingViewController())
        presenter->dismissViewControllerAnimated(true);
}

}  // namespace kit::services::sharing
