/*
 * Answers uploads of sounds and themes, their signed downloads, the link shortener and the product
 * page, all as handlers on the host's gate. An upload runs through contentField into a decoder or
 * a string, then into the store, whose id becomes part of the link that is journaled and answered.
 * A download passes isSigned before the store is asked, and its bytes go out through sendBytes.
 * The handlers share one ShareStore by shared pointer but hold the host by reference, so the host
 * has to outlive them. isWebLink decides which texts may become a redirect or a clickable link.
 */
#include "tools/content-server/ShareRoutes.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <strings.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "kit/crypto/Base64.h"
#include "kit/services/Journal.h"
#include "tools/content-server/GuardedServer.h"
#include "tools/content-server/RequestReading.h"
#include "tools/content-server/ServedFile.h"
#include "tools/content-server/ServerLog.h"
#include "tools/content-server/SignedQuery.h"

namespace tunavo::content {

namespace {

using kit::services::Journal;

constexpr const char* ShareThemePath = "/shareTheme";
// The group in each pattern reaches its handler as request.matches[1]. The links built in
// installUploads and installShortener must keep to these shapes, and their ids and codes to
// letters and digits, or the server would not find what it has just handed out.
constexpr const char* SharedSoundPattern = R"(/shared/([A-Za-z0-9]+)\.m4r)";
constexpr const char* SharedThemePattern = R"(/themes/([A-Za-z0-9]+))";
constexpr const char* ShortenPath = "/v3/shorten";
constexpr const char* ShortLinkPattern = R"(/s/([A-Za-z0-9]+))";
constexpr const char* ContentField = "content";
constexpr const char* TitleParameter = "title";
constexpr const char* TextType = "text/plain; charset=utf-8";
constexpr const char* SoundType = "audio/mp4";
constexpr const char* JsonType = "application/json";
constexpr const char* HtmlType = "text/html; charset=utf-8";
constexpr const char* PngType = "image/png";

// A 1x1 opaque PNG: the picture the product's page and its posts show.
constexpr unsigned char ProductImage[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x08,
    0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xdd, 0x8d,
    0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Returns nothing, so that a handler can answer and leave in one statement, "return answer(...)".
void answer(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(text, TextType);
}

// On false the 403 is already in the response, so the caller just returns. The signature is
// checked against the address as the client asked for it, put together from its Host header and
// the raw target with the query.
bool isSigned(const ShareRouteHost& server, const httplib::Request& request, httplib::Response& response) {
    SignedRequest signedRequest{"http", request.get_header_value("Host"), request.target};
    auto allowed = checkSignedRequest(signedRequest, server.publicKey(), server.keyPairId, server.now());
    if (allowed) return true;
    serverLogf("Content server: %s refused: %s", loggedClientText(request.path).c_str(),
               allowed.error().description.c_str());
    answer(response, 403, "Access denied: " + allowed.error().description);
    return false;
}

// The form field "content" of a POST body, form-encoded or the first part of that name of a multipart
// form, handed to `sink` a piece at a time as the body is read from where the gate keeps it: neither the
// body nor the field is held whole. Read here rather than by the library, which refuses form bodies past
// 8 KB. The gate has bounded the body's length. 400 for a multipart form that does not parse; `found`
// false for a form without the field; `refused` when the sink stopped the reading.
struct ReadField {
    int status = 0;  // 0: read
    bool found = false;
    bool refused = false;
};

// The sink sees the field's bytes in order and stops the reading by returning false. The caller
// checks `status` first, then `found`; what a refusal means is known only to the object behind the
// sink.
ReadField contentField(const httplib::Request& request, const httplib::ContentReader& reader,
                       const FormFieldReader::Sink& sink) {
    ReadField field;
    bool read = false;
    if (request.is_multipart_form_data()) {
        bool inField = false;
        read = reader(
            [&](const httplib::MultipartFormData& header) {
                // Runs at the head of each part, before its data. With parts named "content",
                // "note", "content", inField goes true, false, false: the second "content" is
                // skipped, not appended to the first.
                inField = header.name == ContentField && !field.found;
                field.found = field.found || inField;
                return true;
            },
            [&](const char* data, size_t length) {
                // Data of other parts is passed over with true, because false would end the
                // reading of the whole body.
                if (!inField || sink(data, length)) return true;
                field.refused = true;
                return false;
            });
    } else {
        FormFieldReader form(ContentField, sink);
        read = reader([&](const char* data, size_t length) {
            if (form.read(std::string_view(data, length))) return true;
            field.refused = true;
            return false;
        });
        // finish() is asked only after the whole body was read; a false from it counts as a
        // refusal, just as one from read() does.
        if (read && !form.finish()) field.refused = true;
        field.found = form.found();
    }
    // The reader also returns false when the sink stopped it, so only a failure without a refusal
    // is blamed on the body.
    if (!read && !field.refused) field.status = 400;
    return field;
}

// {"<title>": [{"<slot>": <integer>}, ...]}: the title and the number of slots, or nothing.
std::optional<std::pair<std::string, int64_t>> checkTheme(const std::string& text) {
    // Parsing without exceptions: bad JSON gives a discarded value, tested first. is_object comes
    // before size and begin, since an array of one element also has size 1 but no key. For
    // example, {"Calm":[{"0":12},{"1":15}]} gives "Calm" and 2, and {"Calm":[]} gives "Calm" and
    // 0.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object() || json.size() != 1) return std::nullopt;
    const auto& slots = json.begin().value();
    if (!slots.is_array()) return std::nullopt;
    for (const auto& slot : slots) {
        // The size test also keeps begin() from being read on an empty object. A number such as
        // 1.5 or a quoted "12" is no integer and fails the whole theme.
        if (!slot.is_object() || slot.size() != 1 || !slot.begin().value().is_number_integer())
            return std::nullopt;
    }
    return std::make_pair(json.begin().key(), static_cast<int64_t>(slots.size()));
}

// Quotes are escaped as well because the product page puts the result inside a quoted attribute.
// The output is not scanned again, so an ampersand is escaped once, and bytes of UTF-8 characters
// pass unchanged.
std::string htmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\'':
                out += "&#39;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void installUploads(const ShareRouteHost& server, const std::shared_ptr<ShareStore>& store) {
    server.server().Post(SharePath, [&server, store](const httplib::Request& request,
                                                     httplib::Response& response,
                                                     const httplib::ContentReader& reader) {
        // Tested before the body is read, so a request without a title costs no decoding.
        if (!request.has_param(TitleParameter)) return answer(response, 400, "missing title or content");
        // Decodes while the body arrives, so the sound's bound is applied along the way and the
        // encoded text is never gathered. It belongs to this request; handlers running at once
        // share only the store.
        Base64LinesReader sound(MaxSharedSoundBytes);
        const auto content = contentField(
            request, reader, [&sound](const char* data, size_t length) { return sound.read(data, length); });
        if (content.status) return answer(response, content.status, "the body could not be read");
        if (!content.found) return answer(response, 400, "missing title or content");
        auto bytes = sound.finish();
        // A refusal by the sink is not looked at above; the decoder tells its reason here. Size is
        // asked before the missing result, so that a sound past the bound gets 413 and not the 400
        // for bad Base64.
        if (sound.tooLarge()) return answer(response, 413, "the sound is too large");
        if (!bytes) return answer(response, 400, "the content is not Base64 lines");
        const std::string title = request.get_param_value(TitleParameter);
        // Taken before the bytes are moved into the store on the next line; afterwards the size
        // would no longer be theirs.
        const auto size = static_cast<int64_t>(bytes->size());
        const std::string link = server.address() + "/shared/" + store->addSound(std::move(*bytes)) + ".m4r";
        Journal::shared().record(ShareJournalService, "share",
                                 {{"title", title}, {"bytes", size}, {"link", link}});
        answer(response, 200, link);
    });
    server.server().Post(
        ShareThemePath, [&server, store](const httplib::Request& request, httplib::Response& response,
                                         const httplib::ContentReader& reader) {
            // The theme's text is bounded by its body's (DefaultBodyLimit).
            std::string text;
            const auto content = contentField(request, reader, [&text](const char* data, size_t length) {
                text.append(data, length);
                return true;
            });
            if (content.status) return answer(response, content.status, "the body could not be read");
            // A form without the field and a field that is no theme end in the same 400. The store
            // is given the text as it was sent, not the parsed JSON written out again.
            auto theme = content.found ? checkTheme(text) : std::nullopt;
            if (!theme) return answer(response, 400, "the content is not a theme");
            const std::string link = server.address() + "/themes/" + store->addTheme(text);
            Journal::shared().record(ShareJournalService, "shareTheme",
                                     {{"title", theme->first}, {"slots", theme->second}, {"link", link}});
            answer(response, 200, link);
        });
    server.server().Get(SharedSoundPattern,
                        [&server, store](const httplib::Request& request, httplib::Response& response) {
                            // The signature comes first: without a valid one the answer is 403
                            // whether or not the id exists.
                            if (!isSigned(server, request, response)) return;
                            auto sound = store->sharedSound(request.matches[1]);
                            if (!sound) return answer(response, 404, "no such sound");
                            // The answer shares ownership of the bytes, so the store may forget
                            // this sound while it is still being sent.
                            sendBytes(request, response, std::move(sound), SoundType);
                        });
    server.server().Get(SharedThemePattern,
                        [&server, store](const httplib::Request& request, httplib::Response& response) {
                            if (!isSigned(server, request, response)) return;
                            auto theme = store->sharedTheme(request.matches[1]);
                            if (!theme) return answer(response, 404, "no such theme");
                            sendBytes(request, response, std::move(theme), JsonType);
                        });
}

void installShortener(const ShareRouteHost& server, const std::shared_ptr<ShareStore>& store) {
    server.server().Get(ShortenPath, [&server, store](const httplib::Request& request,
                                                      httplib::Response& response) {
        const std::string longUrl = request.get_param_value("longUrl");
        std::string word;
        // The first test that fails names the word, and an empty word means success. The account
        // is tested before the rate limit and the link, so a wrong login gets INVALID_LOGIN
        // whatever else is wrong. A missing parameter reads as an empty text, which is how an
        // absent longUrl becomes MISSING_ARG_URI.
        if (request.get_param_value("login") != ShareStore::ShortenerLogin)
            word = "INVALID_LOGIN";
        else if (request.get_param_value("apikey") != ShareStore::ShortenerApiKey)
            word = "INVALID_APIKEY";
        else if (store->isRateLimited())
            word = "RATE_LIMIT_EXCEEDED";
        else if (longUrl.empty())
            word = "MISSING_ARG_URI";
        else if (!isWebLink(longUrl))
            word = "INVALID_URI";
        else if (longUrl.starts_with(server.address() + "/s/"))
            word = "ALREADY_A_BITLY_LINK";
        const std::string text =
            word.empty() ? server.address() + "/s/" + store->shorten(longUrl) + "\n" : word;
        // Refusals are journaled too, with their word as the answer. Only the rate limit answers
        // 403; the other words go out with 500.
        Journal::shared().record(ShareJournalService, "shorten", {{"longUrl", longUrl}, {"answer", text}});
        answer(response, word.empty() ? 200 : word == "RATE_LIMIT_EXCEEDED" ? 403 : 500, text);
    });
    server.server().Get(ShortLinkPattern, [&server, store](const httplib::Request& request,
                                                           httplib::Response& response) {
        const std::string code = request.matches[1];
        // The product's own short link exists from the start; its page is on this server.
        auto target = code == ShareStore::ProductShortCode ? server.address() + ShareStore::ProductPagePath
                                                           : store->longUrl(code);
        // Tested again although shorten only took web links: the target goes into a response
        // header, and isWebLink turns down line breaks and blanks. The product's page has to pass
        // as well, so the server's own address must be a web link.
        if (!target || !isWebLink(*target)) return answer(response, 404, "no such link");
        response.set_redirect(*target, 301);
    });
}

void installProductPage(const ShareRouteHost& server) {
    server.server().Get(
        ShareStore::ProductPagePath, [](const httplib::Request& request, httplib::Response& response) {
            const std::string track = request.get_param_value("track");
            std::string page = "<html><head><title>Tunavo</title></head><body><h1>Tunavo</h1>";
            // Only an http or https link becomes clickable; another scheme is shown as plain text,
            // and an empty track adds nothing. Both forms are escaped, since a web link may still
            // hold quotes or an ampersand.
            if (isWebLink(track))
                page += "<p><a href=\"" + htmlEscaped(track) + "\">" + htmlEscaped(track) + "</a></p>";
            else if (!track.empty())
                page += "<p>" + htmlEscaped(track) + "</p>";
            page += "</body></html>\n";
            response.set_content(page, HtmlType);
        });
    server.server().Get(
        ShareStore::ProductImagePath, [](const httplib::Request&, httplib::Response& response) {
            // The length is given because the image is binary: built from the pointer alone, the
            // string would end at the first zero byte.
            response.set_content(
                std::string(reinterpret_cast<const char*>(ProductImage), sizeof ProductImage), PngType);
        });
}

}  // namespace

namespace {

// A host name of letters, digits and hyphens in dot-separated labels (1 to 63 characters, no hyphen at
// either end, 253 in all, a final dot allowed); a dotted IPv4 address is one too.
bool isHostName(std::string_view host) {
    if (host.ends_with('.')) host.remove_suffix(1);
    if (host.empty() || host.size() > 253) return false;
    // The bound is "<=" so that an empty label at the end is seen. From "a.." one dot is removed,
    // leaving "a.": the second round starts at 2, the size, finds an empty label and refuses. For
    // "a" the next start is 2, past the size of 1, and the loop ends.
    for (size_t at = 0; at <= host.size();) {
        size_t end = host.find('.', at);
        if (end == std::string_view::npos) end = host.size();
        const std::string_view label = host.substr(at, end - at);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        }
        at = end + 1;
    }
    return true;
}

// Nothing, or a port number.
bool isPort(std::string_view port) {
    return port.size() <= 5 && port.find_first_not_of("0123456789") == std::string_view::npos &&
           (port.empty() || std::stoul(std::string(port)) <= 65535);
}

}  // namespace

bool isWebLink(const std::string& text) {
    // Read as unsigned: as signed characters, the bytes of UTF-8 letters would be negative and be
    // refused as control characters.
    for (unsigned char c : text) {
        if (c <= ' ' || c == 0x7f) return false;
    }
    size_t afterScheme = 0;
    for (const char* scheme : {"http://", "https://"}) {
        const size_t length = std::strlen(scheme);
        if (text.size() > length && strncasecmp(text.c_str(), scheme, length) == 0) afterScheme = length;
    }
    if (afterScheme == 0) return false;
    // The host: the authority without its user information and port; an IPv6 address in brackets, or a
    // host name (an IPv4 address among them).
    std::string_view authority = std::string_view(text).substr(afterScheme);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const size_t userEnd = authority.rfind('@');
    const std::string_view host =
        userEnd == std::string_view::npos ? authority : authority.substr(userEnd + 1);
    // Brackets are handled before the search for a colon, since the address itself holds colons.
    // "[::1]:8080" gives the address "::1" and the rest ":8080"; "[::1]8080" is refused because
    // the rest does not begin with a colon.
    if (host.starts_with('[')) {
        const size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        const std::string address(host.substr(1, close - 1));
        in6_addr parsed{};
        const std::string_view after = host.substr(close + 1);
        return ::inet_pton(AF_INET6, address.c_str(), &parsed) == 1 &&
               (after.empty() || (after.front() == ':' && isPort(after.substr(1))));
    }
    // The first colon ends the host, so a bare "::1" leaves an empty host and is refused, and
    // "a:1:2" fails on the port "1:2".
    const size_t colon = host.find(':');
    return isHostName(host.substr(0, colon)) &&
           (colon == std::string_view::npos || isPort(host.substr(colon + 1)));
}

// The handlers keep their own shares of the store, so the caller may drop the returned pointer, or
// use it to reach the same store the routes work on.
std::shared_ptr<ShareStore> installShareRoutes(const ShareRouteHost& server) {
    auto store = std::make_shared<ShareStore>();
    installUploads(server, store);
    installShortener(server, store);
    installProductPage(server);
    return store;
}

}  // namespace tunavo::content
