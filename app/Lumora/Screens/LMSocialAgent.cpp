/*
 * Turns a help page link into an action or into the address to open next. handleSocialURL rewrites
 * a mail link into a command link, cuts the query into a parameter map and picks a handler by the
 * host. A handler that shows a sheet answers an empty optional; the others answer an address, or
 * an empty optional when the link carries none. Sheets need the maintained controller, which is
 * held weakly, so each handler that presents one locks it first and falls back to an address when
 * it is gone.
 */
#include "app/Lumora/Screens/LMSocialAgent.h"

#include <vector>

#include "app/Lumora/LMDeviceInfo.h"
#include "app/Lumora/LMLumoraOperation.h"
#include "app/Lumora/LMTwitterAssistant.h"
#include "app/Lumora/Screens/LMBaseViewController.h"
#include "app/Lumora/Screens/LMChild.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/Url.h"
#include "kit/services/sharing/ComposeViewController.h"
#include "kit/ui/Application.h"
#include "kit/ui/Image.h"

namespace tunavo {

namespace {

constexpr const char* IconFilesKey = "CFBundleIconFiles";

std::string schemeOf(const std::string& url) {
    const size_t colon = url.find(':');
    return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

// The host of "scheme://host/...?query".
std::string hostOf(const std::string& url) {
    const size_t start = url.find("://");
    if (start == std::string::npos) return {};
    const size_t from = start + 3;
    const size_t end = url.find_first_of("/?#", from);
    return url.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::string queryOf(const std::string& url) {
    const size_t mark = url.find('?');
    if (mark == std::string::npos) return {};
    // The fragment is searched for only behind the question mark and is left out: "x?a=b#c" has
    // them at 1 and 5, which leaves 5 - 1 - 1 = 3 characters, "a=b".
    const size_t hash = url.find('#', mark);
    return url.substr(mark + 1, hash == std::string::npos ? std::string::npos : hash - mark - 1);
}

// Empty pieces are kept, so the result has at least one entry: "a&&b" gives "a", "" and "b", and
// an empty text gives one empty piece. The caller sorts out the pieces it can't use.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

std::optional<std::string> parameter(const LMSocialAgent::Parameters& parameters, const char* name) {
    auto it = parameters.find(name);
    if (it == parameters.end()) return std::nullopt;
    return it->second;
}

// A missing parameter gives an empty list rather than a list holding an empty address.
std::vector<std::string> listOf(const LMSocialAgent::Parameters& parameters, const char* name) {
    auto value = parameter(parameters, name);
    return value ? std::vector<std::string>{*value} : std::vector<std::string>{};
}

// The application's icon: the image named by the first entry of the bundle's icon files; none without one.
std::shared_ptr<kit::ui::Image> applicationIcon() {
    auto bundle = kit::Bundle::main();
    if (!bundle) return nullptr;
    const auto icons = bundle->infoValue(IconFilesKey);
    const auto* list = icons.array();
    if (!list || list->empty()) return nullptr;
    auto name = list->front().asString();
    return name ? kit::ui::Image::imageNamed(*name) : nullptr;
}

}  // namespace

bool LMSocialAgent::isSocialURL(const std::string& url) {
    const auto scheme = schemeOf(url);
    return scheme == "social" || scheme == "mailto";
}

std::optional<std::string> LMSocialAgent::handleSocialURL(const std::string& link) {
    // A link of another scheme comes back untouched, so callers may pass in whatever they have.
    if (!isSocialURL(link)) return link;
    std::string url = link;
    if (schemeOf(url) == "mailto") {
        // A mail link is a contact-us command: "mailto:a@b?subject=s" is "social://cu?to=a@b&subject=s".
        if (const size_t mark = url.find('?'); mark != std::string::npos) url[mark] = '&';
        // The original "?" has already become "&" because the replacement text brings a "?" of its
        // own, and queryOf cuts at the first one. The search resumes behind the inserted text, so
        // it moves forward with each round.
        const std::string from = "mailto:", to = "social://cu?to=";
        for (size_t at = url.find(from); at != std::string::npos; at = url.find(from, at + to.size()))
            url.replace(at, from.size(), to);
    }
    Parameters parameters;
    for (const auto& part : split(queryOf(url), '&')) {
        auto pieces = split(part, '=');
        // Only a plain "name=value" counts: "flag" gives one piece and "a=b=c" three, and both are
        // skipped. A value that can't be decoded is skipped too. Names are used as written, and a
        // name given twice keeps its last value that could be decoded.
        if (pieces.size() != 2) continue;
        if (auto value = lmUTF8EscapeDecodedString(pieces[1])) parameters[pieces[0]] = *value;
    }
    const auto host = hostOf(url);
    if (host == "fb") return handleFacebookCommand(parameters);
    if (host == "tw") return handleTwitterCommand(parameters);
    if (host == "ru" || host == "ga") return parameter(parameters, "link");
    if (host == "cu") return handleContactUsCommand(std::move(parameters));
    if (host == "sa" || host == "ef") return handleEmailCommand(parameters, true);
    // An unknown command is not swallowed: the caller gets the link back and goes on with it.
    return url;
}

std::optional<std::string> LMSocialAgent::handleFacebookCommand(const Parameters& parameters) {
    // The app link is preferred only if something on the device can open it; otherwise the
    // ordinary link is used, which may be missing too.
    auto appLink = parameter(parameters, "app_link");
    if (appLink && kit::ui::Application::sharedApplication().canOpenURL(*appLink)) return appLink;
    return parameter(parameters, "link");
}

std::optional<std::string> LMSocialAgent::handleTwitterCommand(const Parameters& parameters) {
    auto over = m_maintainedController.lock();
    auto sheet = over && LMTwitterAssistant::isTwitterControllerAvailable()
                     ? LMTwitterAssistant::createTwitterController()
                     : nullptr;
    // A missing controller, an unavailable service and a sheet that could not be made all end
    // here, with the plain link as the substitute.
    if (!sheet) return parameter(parameters, "link");
    sheet->setInitialText(parameter(parameters, "text").value_or(""));
    if (auto icon = applicationIcon()) sheet->addImage(std::move(icon));
    if (auto text = parameter(parameters, "url"))
        if (auto url = kit::Url::parse(*text)) sheet->addURL(url->absoluteString());
    // The handler is stored in the sheet itself, so a strong capture would be a cycle that keeps
    // the sheet alive.
    std::weak_ptr<kit::ui::ViewController> weakSheet = sheet;
    sheet->setCompletionHandler([weakSheet](kit::services::ComposeViewControllerResult) {
        if (auto shown = weakSheet.lock()) shown->dismissViewControllerAnimated(true);
    });
    over->presentViewController(sheet, true);
    return std::nullopt;
}

std::string LMSocialAgent::deviceDescription() {
    auto& device = kit::Device::current();
    const auto languages = device.preferredLanguages();
    // Only the first two characters of the preferred language are kept, so "en-GB" is reported as
    // "en".
    const std::string language = languages.empty() ? std::string() : languages.front().substr(0, 2);
    std::string version;
    if (auto bundle = kit::Bundle::main()) version = bundle->shortVersion().value_or("");
    return "\n\nApp version - " + version + "\nSystem - " + LMDeviceInfo::lmDevice() + ", " +
           device.systemVersion() + ", " + language + ", " + LMDeviceInfo::lmHWModel();
}

std::optional<std::string> LMSocialAgent::handleContactUsCommand(Parameters parameters) {
    // The map was taken by value, so the caller's parameters stay as they were. The description
    // opens with two line breaks to set it off from the body, which is why the mail is sent as
    // plain text and not as HTML.
    parameters["body"] = parameter(parameters, "body").value_or("") + deviceDescription();
    return handleEmailCommand(parameters, false);
}

std::optional<std::string> LMSocialAgent::handleEmailCommand(const Parameters& parameters, bool isHTML) {
    using kit::services::MailComposeViewController;
    auto over = m_maintainedController.lock();
    if (over && MailComposeViewController::canSendMail()) {
        auto composer = MailComposeViewController::create();
        composer->setToRecipients(listOf(parameters, "to"));
        composer->setSubject(parameter(parameters, "subject").value_or(""));
        composer->setCcRecipients(listOf(parameters, "cc"));
        composer->setBccRecipients(listOf(parameters, "bcc"));
        composer->setMessageBody(parameter(parameters, "body").value_or(""), isHTML);
        // shared_from_this requires that the agent is already owned by a shared_ptr.
        composer->setMailComposeDelegate(shared_from_this());
        // The host keeps the orientation the sheet opened in.
        auto host = LMOrientedViewController::create();
        composer->view()->setAutoresizingMask(kit::ui::AutoresizingFlexibleWidth |
                                              kit::ui::AutoresizingFlexibleHeight);
        // This makes the host the composer's parent, which is how mailComposeControllerDidFinish
        // later finds what to dismiss.
        lmEmbedChildController(*host, composer, host->view()->bounds());
        // Taken only on the path that shows a composer, and given back when that composer reports
        // its end; until then the agent keeps itself alive.
        m_strongSelf = shared_from_this();
        // The host is a plain container that does not pass its appearance on: the composer inside it is
        // told it is on screen once the host is.
        std::weak_ptr<MailComposeViewController> weakComposer = composer;
        over->presentViewController(host, true, [weakComposer] {
            if (auto shown = weakComposer.lock()) {
                shown->beginAppearanceTransition(true, true);
                shown->endAppearanceTransition();
            }
        });
        return std::nullopt;
    }
    // For the system's mail handler. Every piece is escaped, the recipient too: a decoded "?" or "&" in it
    // must not add recipients or fields.
    std::string address =
        "mailto:" + lmUTF8EscapeEncodedString(parameter(parameters, "to").value_or("")) + "?";
    // The pairs follow in the map's order, sorted by name, and each is closed by "&", the last one
    // included. For a subject "s" this adds "subject=s&".
    for (const auto& [name, value] : parameters)
        address += lmUTF8EscapeEncodedString(name) + "=" + lmUTF8EscapeEncodedString(value) + "&";
    return address;
}

// Whether the mail was sent, saved, cancelled or failed makes no difference here: the host, with
// the composer inside, is dismissed either way.
void LMSocialAgent::mailComposeControllerDidFinish(kit::services::MailComposeViewController& controller,
                                                   kit::services::MailComposeResult,
                                                   const std::optional<kit::Error>&) {
    if (auto* host = controller.parentViewController())
        host->dismissViewControllerAnimated(true);
    else
        kit::log("LMSocialAgent: the finished composer has no host to close");
    m_strongSelf.reset();  // may release the agent: nothing follows
}

}  // namespace tunavo
