// The platform's mail composer stand-in, registered as "MFMailComposeViewController": recipients (to, cc,
// bcc), subject, body (HTML or plain), attachments, and the buttons "Send" and "Cancel". Whether the device
// can send mail is settable (the simulated device's `mail on|off`). Shown, it records `compose` {to, cc, bcc
// (lists), subject, body, isHTML, and per attachment `attachment.<n>.name`, `.mimeType`, `.bytes`,
// `.sha256`} in the journal `mail`; the user's choice records `result` {result} and reaches the delegate.
// Tests also save or fail it. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/base/Error.h"
#include "kit/base/Weak.h"
#include "kit/foundation/data/Value.h"
#include "kit/ui/ViewController.h"

namespace kit::services {

inline constexpr const char* MailServiceName = "mail";

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposeViewController;

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    // The error is set for a failed result only.
    virtual void mailComposeControllerDidFinish(MailComposeViewController& controller,
                                                MailComposeResult result,
                                                const std::optional<kit::Error>& error) = 0;
};

class MailComposeViewController : public kit::ui::ViewController {
    KIT_OBJECT(MailComposeViewController, kit::ui::ViewController)
public:
    static constexpr const char* ClassName = "MFMailComposeViewController";
    struct Attachment {
        kit::Data data;
        std::string mimeType;
        std::string fileName;
    };

    static bool canSendMail();
    static void setCanSendMail(bool can);  // any thread

    void setMailComposeDelegate(kit::Weak<MailComposeViewControllerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    void setToRecipients(std::vector<std::string> recipients) { m_toRecipients = std::move(recipients); }
    void setCcRecipients(std::vector<std::string> recipients) { m_ccRecipients = std::move(recipients); }
    void setBccRecipients(std::vector<std::string> recipients) { m_bccRecipients = std::move(recipients); }
    const std::vector<std::string>& toRecipients() const { return m_toRecipients; }
    const std::vector<std::string>& ccRecipients() const { return m_ccRecipients; }
    const std::vector<std::string>& bccRecipients() const { return m_bccRecipients; }
    void setSubject(std::string subject) { m_subject = std::move(subject); }
    const std::string& subject() const { return m_subject; }
    void setMessageBody(std::string body, bool isHTML);
    const std::string& messageBody() const { return m_body; }
    bool isHTML() const { return m_isHTML; }
    void addAttachmentData(kit::Data data, std::string mimeType, std::string fileName);
    const std::vector<Attachment>& attachments() const { return m_attachments; }

    // The user's buttons, and the outcomes tests give.
    void send();
    void cancel();
    void save();
    void fail(kit::Error error);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    static std::string resultName(MailComposeResult result);
    // The bar's title without a subject (with one, the subject).
    static constexpr const char* NewMessageTitle = "New Message";
    // The page's text: "To: " and the recipients, "Subject: " and the subject, a blank line, the body as
    // plain text, and each attachment's file name in brackets, one a line.
    std::string sheetText() const;
    // An HTML body as plain text: tags left out (a break, a paragraph's or a division's end as a new line),
    // the common entities read, line breaks of the source as blanks.
    static std::string plainTextOfHTML(const std::string& html);

protected:
    MailComposeViewController() = default;

private:
    void finish(MailComposeResult result, std::optional<kit::Error> error);

    kit::Weak<MailComposeViewControllerDelegate> m_delegate;
    std::vector<std::string> m_toRecipients, m_ccRecipients, m_bccRecipients;
    std::string m_subject;
    std::string m_body;
    bool m_isHTML = false;
    std::vector<Attachment> m_attachments;
    bool m_journaled = false;
    bool m_finished = false;
};

}  // namespace kit::services
