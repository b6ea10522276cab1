#include "app/Lumora/Screens/LMSocialAgent.h"

#include <cstdio>

#include "app/Lumora/LMDeviceInfo.h"
#include "app/Lumora/LMLumoraOperation.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Device.h"
#include "kit/ui/Application.h"

namespace tunavo {

namespace {

LMSocialAgent::MailPresenter& mailPresenter() {
    static LMSocialAgent::MailPresenter presenter;
    return presenter;
}

LMSocialAgent::TweetPresenter& tweetPresenter() {
    static LMSocialAgent::TweetPresenter presenter;
    return presenter;
}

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
    const size_t hash = url.find('#', mark);
    return url.substr(mark + 1, hash == std::string::npos ? std::string::npos : hash - mark - 1);
}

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

std::vector<std::string> listOf(const LMSocialAgent::Parameters& parameters, const char* name) {
    auto value = parameter(parameters, name);
    return value ? std::vector<std::string>{*value} : std::vector<std::string>{};
}

}  // namespace

void LMSocialAgent::setMailPresenter(MailPresenter presenter) {
    mailPresenter() = std::move(presenter);
}

void LMSocialAgent::setTweetPresenter(TweetPresenter presenter) {
    tweetPresenter() = std::move(presenter);
}

bool LMSocialAgent::isSocialURL(const std::string& url) {
    const auto scheme = schemeOf(url);
    return scheme == "social" || scheme == "mailto";
}

std::optional<std::string> LMSocialAgent::handleSocialURL(const std::string& link) {
    if (!isSocialURL(link)) return link;
    std::string url = link;
    if (schemeOf(url) == "mailto") {
        // A mail link is a contact-us command: "mailto:a@b?subject=s" is "social://cu?to=a@b&subject=s".
        if (const size_t mark = url.find('?'); mark != std::string::npos) url[mark] = '&';
        const std::string from = "mailto:", to = "social://cu?to=";
        for (size_t at = url.find(from); at != std::string::npos; at = url.find(from, at + to.size()))
            url.replace(at, from.size(), to);
    }
    Parameters parameters;
    for (const auto& part : split(queryOf(url), '&')) {
        auto pieces = split(part, '=');
        if (pieces.size() != 2) continue;
        if (auto value = lmUTF8EscapeDecodedString(pieces[1])) parameters[pieces[0]] = *value;
    }
    const auto host = hostOf(url);
    if (host == "fb") return handleFacebookCommand(parameters);
    if (host == "tw") return handleTwitterCommand(parameters);
    if (host == "ru" || host == "ga") return parameter(parameters, "link");
    if (host == "cu") return handleContactUsCommand(std::move(parameters));
    if (host == "sa" || host == "ef") return handleEmailCommand(parameters, true);
    return url;
}

std::optional<std::string> LMSocialAgent::handleFacebookCommand(const Parameters& parameters) {
    auto appLink = parameter(parameters, "app_link");
    if (appLink && kit::ui::Application::sharedApplication().canOpenURL(*appLink)) return appLink;
    return parameter(parameters, "link");
}

std::optional<std::string> LMSocialAgent::handleTwitterCommand(const Parameters& parameters) {
    auto over = m_maintainedController.lock();
    if (over && tweetPresenter()) {
        Tweet tweet{parameter(parameters, "text").value_or(""), parameter(parameters, "url")};
        if (tweetPresenter()(tweet, *over)) return std::nullopt;
    }
    return parameter(parameters, "link");
}

std::string LMSocialAgent::deviceDescription() {
    auto& device = kit::Device::current();
    const auto languages = device.preferredLanguages();
    const std::string language = languages.empty() ? std::string() : languages.front().substr(0, 2);
    std::string version;
    if (auto bundle = kit::Bundle::main()) version = bundle->shortVersion().value_or("");
    return "\n\nApp version - " + version + "\nSystem - " + LMDeviceInfo::lmDevice() + ", " +
           device.systemVersion() + ", " + language + ", " + LMDeviceInfo::lmHWModel();
}

std::optional<std::string> LMSocialAgent::handleContactUsCommand(Parameters parameters) {
    parameters["body"] = parameter(parameters, "body").value_or("") + deviceDescription();
    return handleEmailCommand(parameters, false);
}

std::optional<std::string> LMSocialAgent::handleEmailCommand(const Parameters& parameters, bool isHTML) {
    auto over = m_maintainedController.lock();
    if (over && mailPresenter()) {
        LMMailRequest mail;
        mail.to = listOf(parameters, "to");
        mail.cc = listOf(parameters, "cc");
        mail.bcc = listOf(parameters, "bcc");
        mail.subject = parameter(parameters, "subject").value_or("");
        mail.body = parameter(parameters, "body").value_or("");
        mail.isHTML = isHTML;
        if (mailPresenter()(mail, *over)) return std::nullopt;
    }
    // For the system's mail handler. Every piece is escaped, the recipient too: a decoded "?" or "&" in it
    // must not add recipients or fields.
    std::string address =
        "mailto:" + lmUTF8EscapeEncodedString(parameter(parameters, "to").value_or("")) + "?";
    for (const auto& [name, value] : parameters)
        address += lmUTF8EscapeEncodedString(name) + "=" + lmUTF8EscapeEncodedString(value) + "&";
    return address;
}

}  // namespace tunavo
