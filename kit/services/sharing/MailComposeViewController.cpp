#include "kit/services/sharing/MailComposeViewController.h"

#include <atomic>

#include "kit/base/Log.h"
#include "kit/crypto/Sha256.h"
#include "kit/services/Journal.h"
#include "kit/services/sharing/SheetLayout.h"

namespace kit::services {

KIT_DEFINE_CLASS(MailComposeViewController, MailComposeViewController::ClassName)

namespace {
std::atomic<bool> g_canSendMail{true};
constexpr const char* ErrorDomain = "MFMailComposeErrorDomain";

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
    return "unknown";
}

void MailComposeViewController::viewDidLoad() {
    std::weak_ptr<MailComposeViewController> weak =
        std::static_pointer_cast<MailComposeViewController>(shared_from_this());
    layOutSheet(*view(), m_subject,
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
    if (m_journaled) return;
    m_journaled = true;
    Fields fields{{"to", addressList(m_toRecipients)},
                  {"cc", addressList(m_ccRecipients)},
                  {"bcc", addressList(m_bccRecipients)},
                  {"subject", m_subject},
                  {"body", m_body},
                  {"isHTML", m_isHTML}};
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
    if (error.domain.empty()) error.domain = ErrorDomain;
    finish(MailComposeResult::Failed, std::move(error));
}

void MailComposeViewController::finish(MailComposeResult result, std::optional<kit::Error> error) {
    if (m_finished) return;
    m_finished = true;
    Fields fields{{"result", resultName(result)}};
    if (error) fields.emplace_back("error", error->toString());
    Journal::shared().record(MailServiceName, "result", std::move(fields));
    if (auto delegate = m_delegate.lock())
        delegate->mailComposeControllerDidFinish(*this, result, error);
    else
        kit::log("MFMailComposeViewController: finished without a delegate");
}

}  // namespace kit::services
