// The content server's readers of request bytes, each handed the same bytes:
// - as a request's head coming in, whole or in two parts: where the gate finds its end, or a lone CR or LF
//   it refuses at once, is the same, and is truly the first empty line or the first lone CR or LF;
// - as a request's head, cut at its first empty line the way the gate gathers it, judged with the server's
//   own body limits: the verdict is one the gate gives; a head let through has a method and a target (one
//   in absolute form names a host and no user, and ends in the path it is served as), lines that all end
//   in CR LF and field names without blanks (so the library reads the same fields), no chunked body, no
//   content coding, no expectation but 100-continue, and a declared length within its route's limit (one
//   declared for the methods that send a body); what the library is handed has no line longer than it reads;
// - as a "Range" header, for files of several lengths: a part chosen lies inside the file and is not
//   empty, so no answer is larger than the file; written back as a header, the part is chosen again;
// - as a form-encoded body: the field read, encoded again, reads back the same, and read in place it is the
//   same, and read as it comes in pieces of any size it is the same too; as a value, encoded and decoded,
//   it comes back unchanged, as a field among others too; as a log line's text, cut short and printable;
// - as Base64 lines coming in pieces: what the reader takes, kit's reader of the whole text reads as the
//   same bytes, and lines written from the bytes are taken back whole, in pieces of any size;
// - as a link: one taken as a web link starts with http:// or https://, names a host (a name of letters,
//   digits, hyphens and dots, or an IPv6 address in brackets) and holds no blanks or control characters.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "kit/crypto/Base64.h"
#include "tools/content-server/ContentServer.h"
#include "tools/content-server/RequestReading.h"
#include "tools/content-server/ServedFile.h"
#include "tools/content-server/ShareRoutes.h"

namespace {

using tunavo::fuzz::require;
namespace content = tunavo::content;

constexpr size_t MaxHeadBytes = 64 * 1024;
constexpr std::string_view HeadEnd = "\r\n\r\n";

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Where the gate finds a head's end, as its bytes come: whole, or in two parts (the second scan going on
// from where the first stopped) alike. A head found complete ends at its first empty line with every CR
// and LF before it in a CR LF pair; one refused holds a lone CR or LF before any such end; one still
// incomplete has neither (a CR at its very end may yet meet its LF).
void checkHeadEnd(const std::string& bytes) {
    const content::HeadScan whole = content::scanHead(bytes);
    const size_t end = bytes.find(HeadEnd);
    size_t lone = std::string::npos;
    for (size_t i = 0; i < bytes.size() && lone == std::string::npos; ++i) {
        if ((bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] != '\n') ||
            (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')))
            lone = i;
    }
    switch (whole.kind) {
        case content::HeadScan::Kind::Complete:
            require(end != std::string::npos && whole.end == end + HeadEnd.size(),
                    "a head ends at its first empty line");
            require(lone == std::string::npos || lone > end, "a complete head has CR LF line ends only");
            break;
        case content::HeadScan::Kind::Malformed:
            require(lone != std::string::npos && (end == std::string::npos || lone < end),
                    "a head refused has a lone CR or LF before its end");
            break;
        case content::HeadScan::Kind::Incomplete:
            require(end == std::string::npos && lone == std::string::npos,
                    "an incomplete head has no end and no lone CR or LF");
            break;
    }
    // The same bytes in two parts: the first scan, then the rest from where the gate goes on.
    const size_t split = bytes.empty() ? 0 : size_t(uint8_t(bytes[0])) % bytes.size();
    const content::HeadScan first = content::scanHead(std::string_view(bytes).substr(0, split));
    if (first.kind != content::HeadScan::Kind::Incomplete) return;
    const content::HeadScan second = content::scanHead(bytes, split == 0 ? 0 : split - 1);
    require(second.kind == whole.kind && second.end == whole.end, "a head read in parts is read as a whole");
}

void checkHead(const std::string& bytes) {
    // The gate judges a head once it has its first empty line, within its size.
    std::string head = bytes;
    const size_t end = head.find(HeadEnd);
    if (end == std::string::npos)
        head += HeadEnd;
    else
        head.resize(end + HeadEnd.size());
    if (head.size() > MaxHeadBytes) return;

    content::RequestLimits limits;
    limits.bodyLimit = content::bodyLimitFor;
    const content::HeadVerdict verdict = content::judgeHead(head, limits);
    const int status = verdict.status;
    require(status == 0 || status == 400 || status == 411 || status == 413 || status == 415 || status == 417,
            "the verdict is one the gate gives");
    require(status == 0 || (verdict.reason && *verdict.reason), "a refusal has its reason");
    if (status != 0) return;

    // Every CR and LF of a head let through belongs to a line's end.
    for (size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '\r') require(i + 1 < head.size() && head[i + 1] == '\n', "a CR ends a line");
        if (head[i] == '\n') require(i > 0 && head[i - 1] == '\r', "an LF ends a line after a CR");
    }
    const size_t lineEnd = head.find("\r\n");
    const std::string_view line = std::string_view(head).substr(0, lineEnd);
    const size_t firstSpace = line.find(' ');
    const size_t lastSpace = line.rfind(' ');
    require(firstSpace != std::string_view::npos && firstSpace > 0, "a head let through has a method");
    require(lastSpace > firstSpace + 1, "a head let through has a target");
    const std::string method(line.substr(0, firstSpace));
    const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    require(target.find_first_of(" \t") == std::string_view::npos, "a target holds no blanks");
    // A target in absolute form names a host, without a user, and the path the library is handed.
    const auto absolute = content::absoluteTarget(target);
    if (absolute) {
        require(!absolute->authority.empty() && absolute->authority.find('@') == std::string::npos,
                "an absolute target let through names a host and no user");
        require(absolute->origin.starts_with('/'), "an absolute target's path starts at the root");
        // Its end as it stands, or its end after a "/" put before it.
        const std::string_view served = absolute->origin;
        require(target.ends_with(served) || target.ends_with(served.substr(1)),
                "an absolute target's path is its end");
    }
    const std::string_view origin = absolute ? std::string_view(absolute->origin) : target;
    const std::string path(origin.substr(0, origin.find('?')));
    const uint64_t limit = content::bodyLimitFor(method, path);

    bool declared = false;
    for (size_t at = lineEnd + 2; at < head.size();) {
        const size_t next = head.find("\r\n", at);
        const std::string_view field = std::string_view(head).substr(at, next - at);
        at = next + 2;
        const size_t colon = field.find(':');
        if (colon == std::string_view::npos) continue;
        // The name as the library takes it: as it stands before the colon.
        const std::string_view name = field.substr(0, colon);
        require(!name.empty() && name.find_first_of(" \t") == std::string_view::npos,
                "a field's name is one word, as the library reads it");
        const std::string_view value = trimmed(field.substr(colon + 1));
        require(!startsWithIgnoringCase(name, "Transfer-Encoding") || name.size() != 17,
                "a head let through sends no chunked body");
        require(name.size() != 16 || !startsWithIgnoringCase(name, "Content-Encoding") ||
                    (value.size() == 8 && startsWithIgnoringCase(value, "identity")),
                "a head let through sends no body in a content coding");
        require(name.size() != 6 || !startsWithIgnoringCase(name, "Expect") ||
                    (value.size() == 12 && startsWithIgnoringCase(value, "100-continue")),
                "a head let through expects nothing but 100-continue");
        if (name.size() != 14 || !startsWithIgnoringCase(name, "Content-Length")) continue;
        require(!value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos,
                "a declared length is a number");
        uint64_t length = 0;
        const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        require(error == std::errc() && stop == value.data() + value.size(), "a declared length fits");
        require(length <= limit, "a declared length is within the route's limit");
        declared = true;
    }
    const bool takesBody =
        method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" || method == "PRI";
    require(!takesBody || declared, "a body the library reads has its length declared");

    // What the library is handed: no line of a field longer than it reads (a long one goes beside it, whole).
    const content::TakenFields taken = content::takeFields(head);
    for (size_t at = taken.head.find("\r\n") + 2; at < taken.head.size();) {
        const size_t next = taken.head.find("\r\n", at);
        require(next != std::string::npos, "the head handed on ends its lines");
        require(next - at + 2 <= content::LibraryLineBytes,
                "no field handed to the library is longer than it reads");
        at = next + 2;
    }
    for (const auto& [name, value] : taken.longFields)
        require(!name.empty() && head.find(value) != std::string::npos, "a long field goes on whole");
}

void checkRange(const std::string& header) {
    constexpr uint64_t Sizes[] = {0,
                                  1,
                                  2,
                                  100,
                                  1ull << 32,
                                  std::numeric_limits<uint64_t>::max() - 1,
                                  std::numeric_limits<uint64_t>::max()};
    for (uint64_t size : Sizes) {
        const content::RangeChoice choice = content::chooseRange(header, size);
        if (header.find(',') != std::string::npos)
            require(choice.kind == content::RangeChoice::Kind::Whole, "several ranges get the whole file");
        if (choice.kind != content::RangeChoice::Kind::Part) continue;
        require(choice.length > 0, "a part is not empty");
        require(choice.first < size && choice.length <= size - choice.first, "a part lies inside the file");
        const std::string back =
            "bytes=" + std::to_string(choice.first) + "-" + std::to_string(choice.first + choice.length - 1);
        const content::RangeChoice again = content::chooseRange(back, size);
        require(again.kind == content::RangeChoice::Kind::Part && again.first == choice.first &&
                    again.length == choice.length,
                "a part written back is chosen again");
    }
}

// A value as a form encodes it: letters and digits as they are, a blank as "+", every other byte escaped.
std::string formEncoded(std::string_view value) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '*') {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    return out;
}

void checkForm(const std::string& bytes) {
    const std::optional<std::string> read = content::formField(bytes, "content");
    if (read) {
        const auto again = content::formField("content=" + formEncoded(*read), "content");
        require(again == read, "a field read, written back, reads the same");
    }
    require(content::formDecoded(formEncoded(bytes)) == bytes, "a value encoded decodes to itself");
    const std::string body = "title=" + formEncoded(bytes) + "&content=" + formEncoded(bytes) + "&content=x";
    require(content::formField(body, "content") == bytes, "the first field of its name is read whole");
    require(content::formField(body, "contents") == std::nullopt, "a field that is not there is not read");
    // Read in place, the first field of a name is the same as read apart; the body is left as it was when
    // there is none.
    for (const char* name : {"content", "title", ""}) {
        std::string inPlace = bytes;
        const auto apart = content::formField(bytes, name);
        require(content::takeFormField(inPlace, name) == apart.has_value(),
                "a field is found in place as apart");
        require(apart ? inPlace == *apart : inPlace == bytes,
                "a field read in place is the field read apart");
    }
    // What a log line shows of it: cut short, and nothing but printable characters.
    const std::string logged = content::loggedClientText(bytes);
    require(logged.size() <= 4 * content::LoggedClientTextBytes + 3, "a logged text is cut short");
    for (unsigned char c : logged) require(c >= 0x20 && c < 0x7f, "a logged text is printable");
}

// The reader of a form field as the body comes, fed in pieces of `piece` bytes: the field it finds.
std::optional<std::string> formFieldInPieces(const std::string& body, const char* name, size_t piece) {
    std::string value;
    content::FormFieldReader reader(name, [&value](const char* bytes, size_t size) {
        value.append(bytes, size);
        return true;
    });
    for (size_t at = 0; at < body.size(); at += piece) reader.read(std::string_view(body).substr(at, piece));
    require(reader.finish(), "a sink that takes everything is never refused");
    return reader.found() ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> base64LinesInPieces(const std::string& text, size_t piece, size_t maxBytes) {
    content::Base64LinesReader reader(maxBytes);
    for (size_t at = 0; at < text.size(); at += piece) {
        if (!reader.read(text.data() + at, std::min(piece, text.size() - at))) break;
    }
    return reader.finish();
}

void checkStreamedForm(const std::string& bytes) {
    const size_t piece = bytes.empty() ? 1 : size_t(uint8_t(bytes[0])) % 7 + 1;
    for (const char* name : {"content", "title", ""}) {
        require(formFieldInPieces(bytes, name, piece) == content::formField(bytes, name),
                "a field read as the body comes is the field read whole");
    }
}

void checkBase64Lines(const std::string& bytes) {
    const size_t piece = bytes.empty() ? 1 : size_t(uint8_t(bytes[0])) % 97 + 1;
    const auto streamed = base64LinesInPieces(bytes, piece, 1 << 20);
    if (streamed) {
        const auto whole = kit::crypto::Base64::decodeLines(bytes);
        require(whole && std::string(whole->begin(), whole->end()) == *streamed,
                "Base64 lines taken as they come read the same whole");
    }
    if (!bytes.empty()) {
        const std::string lines = kit::crypto::Base64::encodeInLines(bytes);
        require(base64LinesInPieces(lines, piece, bytes.size()) == bytes,
                "lines written are read back whole");
        require(!base64LinesInPieces(lines, piece, bytes.size() - 1), "lines past the bound are refused");
    }
}

void checkLink(const std::string& text) {
    if (!content::isWebLink(text)) return;
    for (unsigned char c : text)
        require(c > ' ' && c != 0x7f, "a web link holds no blanks or control characters");
    size_t afterScheme = 0;
    if (startsWithIgnoringCase(text, "http://"))
        afterScheme = 7;
    else if (startsWithIgnoringCase(text, "https://"))
        afterScheme = 8;
    require(afterScheme > 0, "a web link starts with http:// or https://");
    // The host: the authority without its user information and port.
    std::string_view authority = std::string_view(text).substr(afterScheme);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const size_t at = authority.rfind('@');
    std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (host.starts_with('[')) {
        const size_t close = host.find(']');
        require(close != std::string_view::npos && close > 1, "a bracketed host is closed and not empty");
        in6_addr address{};
        require(::inet_pton(AF_INET6, std::string(host.substr(1, close - 1)).c_str(), &address) == 1,
                "a bracketed host is an IPv6 address");
    } else {
        host = host.substr(0, host.find(':'));
        require(!host.empty(), "a web link names a host");
        require(host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") ==
                    std::string_view::npos,
                "a host name holds letters, digits, hyphens and dots only");
        require(!host.starts_with('.') && host.find("..") == std::string_view::npos, "no label is empty");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    const std::string bytes = tunavo::fuzz::text(data, size);
    checkHeadEnd(bytes);
    checkHead(bytes);
    checkRange(bytes);
    checkForm(bytes);
    checkStreamedForm(bytes);
    checkBase64Lines(bytes);
    checkLink(bytes);
    return 0;
}
