/*
 * Presents a mail draft, journals it when it first appears, and reports a single outcome to its
 * delegate. The setters fill the draft, and viewDidLoad() turns it into a title and a page of
 * plain text, so later changes do not reach the page built there. send(), cancel(), save() and
 * fail() all go through finish(), which journals the result before telling the delegate. Whether
 * the device can send mail is a separate process-wide flag that the composer itself does not
 * consult.
 */
#include "kit/services/sharing/MailComposeViewController.h"

#include <atomic>
#include <cctype>
#include <cstring>

#include "kit/base/Log.h"
#include "kit/crypto/Sha256.h"
#include "kit/services/Journal.h"
#include "kit/services/sharing/SheetLayout.h"

namespace kit::services {

KIT_DEFINE_CLASS(MailComposeViewController, MailComposeViewController::ClassName)

namespace {
// Atomic because it may be set from one thread while another reads it.
std::atomic<bool> g_canSendMail{true};
constexpr const char* ErrorDomain = "MFMailComposeErrorDomain";

// Keeps the recipients in order; with no recipients the journal gets an empty list rather than a
// missing field.
kit::Value addressList(const std::vector<std::string>& recipients) {
    kit::Array list;
    for (const auto& recipient : recipients) list.emplace_back(recipient);
    return kit::Value(std::move(list));
}
}  // namespace

bool MailComposeViewController::canSendMail() {
    return g_canSendMail;
}

void MailComposeViewController::setCanSendMail(bool can) {
    g_canSendMail = can;
}

void MailComposeViewController::setMessageBody(std::string body, bool isHTML) {
    m_body = std::move(body);
    m_isHTML = isHTML;
}

void MailComposeViewController::addAttachmentData(kit::Data data, std::string mimeType,
                                                  std::string fileName) {
    m_attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
}

std::string MailComposeViewController::resultName(MailComposeResult result) {
    switch (result) {
        case MailComposeResult::Cancelled:
            return "cancelled";
        case MailComposeResult::Saved:
            return "saved";
        case MailComposeResult::Sent:
            return "sent";
        case MailComposeResult::Failed:
            return "failed";
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    return "unknown";
}

// What the page shows under its bar: the recipients, the subject, then the body as plain text (an HTML
// body without its tags, its breaks and paragraphs as new lines) and the attachments' names.
std::string MailComposeViewController::sheetText() const {
    std::string text;
    // The line break goes before a piece, not after it, so the page has none at its start. An
    // empty piece therefore leaves a blank line: "Subject: Hi", "" and "Body" give "Subject:
    // Hi\n\nBody".
    auto line = [&](const std::string& piece) {
        if (!text.empty()) text += "\n";
        text += piece;
    };
    // The "To: " line is left out when there are no recipients, while the subject line stays even
    // when empty. Cc and bcc recipients are not shown on the page, only journaled.
    if (!m_toRecipients.empty()) {
        std::string to;
        for (const auto& recipient : m_toRecipients) to += (to.empty() ? "" : ", ") + recipient;
        line("To: " + to);
    }
    line("Subject: " + m_subject);
    line("");
    line(m_isHTML ? plainTextOfHTML(m_body) : m_body);
    for (const auto& attachment : m_attachments) line("[" + attachment.fileName + "]");
    return text;
}

// Walks the source once, with each branch moving past what it has consumed. "<p>Hi<br/>A &amp;
// B</p>" becomes "Hi", a new line and "A & B"; the new line from the closing tag is trimmed at the
// end.
std::string MailComposeViewController::plainTextOfHTML(const std::string& html) {
    std::string text;
    for (size_t at = 0; at < html.size();) {
        if (html[at] == '<') {
            const size_t end = html.find('>', at);
            // With no closing bracket ahead, as in "a < b", the rest is copied as it stands,
            // without reading entities or replacing line breaks.
            if (end == std::string::npos) {  // not a tag: the rest is text
                text += html.substr(at);
                break;
            }
            std::string tag = html.substr(at + 1, end - at - 1);
            // Lower case makes "<BR>" match too. The cast to unsigned char is needed because
            // std::tolower is undefined for negative values, which bytes beyond ASCII can have.
            for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // A prefix match for the break covers "br", "br/" and "br" with attributes; the
            // closing tags must match exactly. Other tags vanish without a trace.
            if (tag.rfind("br", 0) == 0 || tag == "/p" || tag == "/div") text += "\n";
            at = end + 1;
            continue;
        }
        if (html[at] == '&') {
            static const std::pair<const char*, const char*> entities[] = {{"&amp;", "&"}, {"&lt;", "<"},
                                                                           {"&gt;", ">"},  {"&quot;", "\""},
                                                                           {"&#39;", "'"}, {"&nbsp;", " "}};
            bool replaced = false;
            // Replaced text is not scanned again, so "&amp;lt;" ends as "&lt;" and not as "<". An
            // entity missing from the table falls through, and its ampersand is copied literally.
            for (const auto& [name, value] : entities)
                if (html.compare(at, std::strlen(name), name) == 0) {
                    text += value;
                    at += std::strlen(name);
                    replaced = true;
                    break;
                }
            if (replaced) continue;
        }
        // Each source line break or tab becomes one blank, and runs are not collapsed. Other bytes
        // are copied unchanged, which keeps UTF-8 sequences whole.
        text += html[at] == '\n' || html[at] == '\r' || html[at] == '\t' ? ' ' : html[at];
        ++at;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

void MailComposeViewController::viewDidLoad() {
    std::weak_ptr<MailComposeViewController> weak =
        std::static_pointer_cast<MailComposeViewController>(shared_from_this());
    // The weak references keep the button handlers from prolonging the controller's life.
    layOutSheet(*view(), m_subject.empty() ? NewMessageTitle : m_subject, sheetText(),
                {"Cancel",
                 [weak] {
                     if (auto self = weak.lock()) self->cancel();
                 }},
                {"Send", [weak] {
                     if (auto self = weak.lock()) self->send();
                 }});
}

void MailComposeViewController::viewDidAppear(bool animated) {
    kit::ui::ViewController::viewDidAppear(animated);
    // Appearing again must not journal the draft a second time.
    if (m_journaled) return;
    m_journaled = true;
    // The body is journaled as it was set, tags included, unlike the plain text on the page.
    Fields fields{{"to", addressList(m_toRecipients)},
                  {"cc", addressList(m_ccRecipients)},
                  {"bcc", addressList(m_bccRecipients)},
                  {"subject", m_subject},
                  {"body", m_body},
                  {"isHTML", m_isHTML}};
    // Attachments are numbered from 0 in the order they were added, as in "attachment.0.name". The
    // size and digest stand in for the contents, which are not written to the journal.
    for (size_t i = 0; i < m_attachments.size(); ++i) {
        const Attachment& attachment = m_attachments[i];
        const std::string prefix = "attachment." + std::to_string(i) + ".";
        fields.emplace_back(prefix + "name", attachment.fileName);
        fields.emplace_back(prefix + "mimeType", attachment.mimeType);
        fields.emplace_back(prefix + "bytes", static_cast<int64_t>(attachment.data.size()));
        fields.emplace_back(prefix + "sha256", kit::crypto::Sha256::hexDigest(attachment.data));
    }
    Journal::shared().record(MailServiceName, "compose", std::move(fields));
}

void MailComposeViewController::send() {
    finish(MailComposeResult::Sent, std::nullopt);
}

void MailComposeViewController::cancel() {
    finish(MailComposeResult::Cancelled, std::nullopt);
}

void MailComposeViewController::save() {
    finish(MailComposeResult::Saved, std::nullopt);
}

void MailComposeViewController::fail(kit::Error error) {
    // An error that already names a domain keeps it; only an empty one gets the composer's own.
    if (error.domain.empty()) error.domain = ErrorDomain;
    finish(MailComposeResult::Failed, std::move(error));
}

void MailComposeViewController::finish(MailComposeResult result, std::optional<kit::Error> error) {
    if (m_finished) return;
    // Set before the delegate is called, so a delegate that calls cancel() or send() from its
    // callback returns at once instead of finishing again.
    m_finished = true;
    Fields fields{{"result", resultName(result)}};
    if (error) fields.emplace_back("error", error->toString());
    Journal::shared().record(MailServiceName, "result", std::move(fields));
    // The delegate is told synchronously, within the button's call. If it is gone, the result is
    // still in the journal and only a log line is added.
    if (auto delegate = m_delegate.lock())
        delegate->mailComposeControllerDidFinish(*this, result, error);
    else
        kit::log("MFMailComposeViewController: finished without a delegate");
}

}  // namespace kit::services
