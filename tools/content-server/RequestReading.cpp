// The readers of request bytes of RequestReading.h: the gate's of a request's head, the routes' of a form
// body and of its Base64 lines.
#include "tools/content-server/RequestReading.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iterator>

#include "kit/crypto/Base64.h"

namespace tunavo::content {

namespace {

// The methods whose requests the library reads a body for.
constexpr const char* MethodsWithBody[] = {"POST", "PUT", "PATCH", "DELETE", "PRI"};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Each character's value as a hexadecimal digit, -1 for one that is not: a table, since a form body with
// every character escaped is megabytes of digits.
constexpr std::array<int8_t, 256> HexValues = [] {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    for (int digit = 0; digit < 10; ++digit) values['0' + digit] = int8_t(digit);
    for (int letter = 0; letter < 6; ++letter) {
        values['a' + letter] = int8_t(10 + letter);
        values['A' + letter] = int8_t(10 + letter);
    }
    return values;
}();

int hexValue(char c) {
    return HexValues[static_cast<unsigned char>(c)];
}

}  // namespace

HeadScan scanHead(std::string_view bytes, size_t from) {
    // A CR at the end of what has come may yet be followed by its LF: it is read again next time.
    for (size_t at = from; at < bytes.size(); ++at) {
        if (bytes[at] == '\r') {
            if (at + 1 == bytes.size()) return {};
            if (bytes[at + 1] != '\n') return {HeadScan::Kind::Malformed};
        } else if (bytes[at] == '\n') {
            // The library ends a line at any LF: one without its CR is read otherwise here and there.
            if (at == 0 || bytes[at - 1] != '\r') return {HeadScan::Kind::Malformed};
            if (at >= 3 && bytes.substr(at - 3, 4) == "\r\n\r\n") return {HeadScan::Kind::Complete, at + 1};
        }
    }
    return {};
}

std::optional<AbsoluteTarget> absoluteTarget(std::string_view target) {
    size_t schemeEnd = 0;
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (target.size() >= scheme.size() && strncasecmp(target.data(), scheme.data(), scheme.size()) == 0)
            schemeEnd = scheme.size();
    }
    if (schemeEnd == 0) return std::nullopt;
    const size_t authorityEnd = std::min(target.find_first_of("/?#", schemeEnd), target.size());
    AbsoluteTarget absolute;
    absolute.authority = std::string(target.substr(schemeEnd, authorityEnd - schemeEnd));
    absolute.origin = std::string(target.substr(authorityEnd));
    if (absolute.origin.empty() || absolute.origin.front() != '/') absolute.origin.insert(0, "/");
    return absolute;
}

HeadVerdict judgeHead(std::string_view head, const RequestLimits& limits) {
    // The library ends a line at any LF and skips a line without its CR, so a field behind a lone LF would
    // reach it unseen here (a second length, a chunked body): a head's lines end in CR LF and nowhere else.
    for (size_t at = 0; at < head.size(); ++at) {
        if ((head[at] == '\r' && (at + 1 == head.size() || head[at + 1] != '\n')) ||
            (head[at] == '\n' && (at == 0 || head[at - 1] != '\r')))
            return {400, "Bad Request"};
    }
    const size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string_view::npos) return {400, "Bad Request"};
    const std::string_view line = head.substr(0, lineEnd);
    const size_t firstSpace = line.find(' ');
    const size_t lastSpace = line.rfind(' ');
    // Method, target and version, each one word: the library reads no other request line, and the route
    // whose limit applies is the one the target names.
    if (firstSpace == std::string_view::npos || firstSpace == 0 || lastSpace <= firstSpace + 1 ||
        lastSpace + 1 == line.size())
        return {400, "Bad Request"};
    const std::string method(line.substr(0, firstSpace));
    const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    if (target.find_first_of(" \t") != std::string_view::npos || method.find('\t') != std::string::npos)
        return {400, "Bad Request"};
    // A target in absolute form names its host: one that names none, or a user besides it, is not read.
    const auto absolute = absoluteTarget(target);
    if (absolute && (absolute->authority.empty() || absolute->authority.find('@') != std::string::npos))
        return {400, "Bad Request"};
    const std::string_view origin = absolute ? std::string_view(absolute->origin) : target;
    const std::string path(origin.substr(0, origin.find('?')));

    std::optional<uint64_t> declared;
    bool chunked = false;
    bool coded = false;
    bool unmetExpectation = false;
    for (size_t at = lineEnd + 2; at < head.size();) {
        const size_t end = head.find("\r\n", at);
        const std::string_view field = head.substr(at, end - at);
        at = end == std::string_view::npos ? head.size() : end + 2;
        const size_t colon = field.find(':');
        if (field.empty() || colon == std::string_view::npos) continue;
        // The library takes a field's name as it stands before the colon: with a blank in it or around it,
        // a length or coding would be one the gate reads and the library does not (it then reads the body
        // to the connection's end).
        const std::string_view name = field.substr(0, colon);
        if (name.empty() || name.find_first_of(" \t") != std::string_view::npos) return {400, "Bad Request"};
        const std::string_view value = trimmed(field.substr(colon + 1));
        if (equalsIgnoringCase(name, "Transfer-Encoding")) chunked = true;
        if (equalsIgnoringCase(name, "Content-Encoding") && !equalsIgnoringCase(value, "identity"))
            coded = true;
        if (equalsIgnoringCase(name, "Expect") && !equalsIgnoringCase(value, "100-continue"))
            unmetExpectation = true;
        if (!equalsIgnoringCase(name, "Content-Length")) continue;
        uint64_t length = 0;
        auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (value.empty() || error != std::errc() || stop != value.data() + value.size() ||
            (declared && *declared != length))
            return {400, "Bad Request"};
        declared = length;
    }
    const bool takesBody = std::any_of(std::begin(MethodsWithBody), std::end(MethodsWithBody),
                                       [&](const char* m) { return method == m; });
    if (unmetExpectation) return {417, "Expectation Failed"};
    if (chunked || (takesBody && !declared)) return {411, "Length Required"};
    const uint64_t limit =
        std::min(limits.bodyLimit ? limits.bodyLimit(method, path) : 0, limits.largestBody());
    if (declared.value_or(0) > limit) return {413, "Payload Too Large"};
    if (coded) return {415, "Unsupported Media Type"};
    return {0, "", declared.value_or(0)};
}

TakenFields takeFields(std::string_view head) {
    TakenFields taken;
    const size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const size_t firstSpace = line.find(' ');
    const size_t lastSpace = line.rfind(' ');
    const auto absolute = absoluteTarget(line.substr(firstSpace + 1, lastSpace - firstSpace - 1));
    if (absolute) {
        // The library reads a target in origin form only; the host named in the target is the one asked,
        // whatever a "Host" field says.
        taken.head.append(line.substr(0, firstSpace + 1))
            .append(absolute->origin)
            .append(line.substr(lastSpace))
            .append("\r\nHost: ")
            .append(absolute->authority)
            .append("\r\n");
    } else {
        taken.head.append(head.substr(0, lineEnd + 2));
    }
    for (size_t at = lineEnd + 2; at < head.size();) {
        const size_t end = head.find("\r\n", at);
        const std::string_view field = head.substr(at, end + 2 - at);
        at = end + 2;
        const size_t colon = field.find(':');
        const std::string_view name = field.substr(0, colon == std::string_view::npos ? 0 : colon);
        const std::string_view value = colon == std::string_view::npos
                                           ? std::string_view()
                                           : trimmed(field.substr(colon + 1, field.size() - colon - 3));
        if (absolute && equalsIgnoringCase(name, "Host")) continue;
        if (equalsIgnoringCase(name, "Range")) {
            // Several fields are several ranges, which the routes answer with the whole file.
            taken.range = taken.range ? *taken.range + "," + std::string(value) : std::string(value);
        } else if (equalsIgnoringCase(name, "Expect")) {
            taken.expectsContinue = taken.expectsContinue || equalsIgnoringCase(value, "100-continue");
        } else if (field.size() > LibraryLineBytes) {
            // (A long line without a colon is no field: the library would pass over it.)
            if (!name.empty()) taken.longFields.emplace_back(name, value);
        } else {
            taken.head.append(field);
        }
    }
    return taken;
}

std::string loggedClientText(std::string_view text, size_t maxBytes) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < text.size() && i < maxBytes; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            out += "\\x";
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    if (text.size() > maxBytes) out += "...";
    return out;
}

std::string formDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<std::string> formField(std::string_view body, std::string_view name) {
    for (size_t at = 0; at <= body.size();) {
        size_t end = body.find('&', at);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view pair = body.substr(at, end - at);
        const size_t equals = pair.find('=');
        if (formDecoded(pair.substr(0, equals)) == name)
            return formDecoded(equals == std::string_view::npos ? std::string_view()
                                                                : pair.substr(equals + 1));
        at = end + 1;
    }
    return std::nullopt;
}

bool takeFormField(std::string& body, std::string_view name) {
    for (size_t at = 0; at <= body.size();) {
        size_t end = body.find('&', at);
        if (end == std::string::npos) end = body.size();
        const std::string_view pair = std::string_view(body).substr(at, end - at);
        const size_t equals = pair.find('=');
        if (formDecoded(pair.substr(0, equals)) != name) {
            at = end + 1;
            continue;
        }
        // Each byte written takes at least one read, so the value is decoded into the body's front without
        // overtaking what is still to be read.
        size_t out = 0;
        if (equals != std::string_view::npos) {
            for (size_t i = at + equals + 1; i < end; ++i) {
                if (body[i] == '+') {
                    body[out++] = ' ';
                } else if (body[i] == '%' && i + 2 < end && hexValue(body[i + 1]) >= 0 &&
                           hexValue(body[i + 2]) >= 0) {
                    body[out++] = char(hexValue(body[i + 1]) * 16 + hexValue(body[i + 2]));
                    i += 2;
                } else {
                    body[out++] = body[i];
                }
            }
        }
        body.resize(out);
        return true;
    }
    return false;
}

namespace {

constexpr size_t FormSinkPieceBytes = 16 * 1024;

}  // namespace

FormFieldReader::FormFieldReader(std::string name, Sink sink)
    : m_name(std::move(name)), m_sink(std::move(sink)), m_out(FormSinkPieceBytes) {}

// A name decodes to no fewer than a third of its bytes: past three times the name looked for, it cannot be
// that name.
void FormFieldReader::endName(bool withValue) {
    const bool isIt = !m_nameTooLong && formDecoded(m_nameBytes) == m_name;
    m_nameBytes.clear();
    m_nameTooLong = false;
    if (!isIt) {
        m_state = withValue ? State::SkipValue : State::Name;
        return;
    }
    m_state = withValue ? State::Value : State::Done;
}

bool FormFieldReader::put(char c) {
    m_out[m_outSize++] = c;
    return m_outSize < m_out.size() || flush();
}

bool FormFieldReader::flush() {
    if (m_outSize == 0) return true;
    const bool taken = m_sink(m_out.data(), m_outSize);
    m_outSize = 0;
    return taken;
}

bool FormFieldReader::read(std::string_view piece) {
    const char* const bytes = piece.data();
    const size_t size = piece.size();
    size_t i = 0;
    while (i < size) {
        switch (m_state) {
            case State::Done:
                return true;
            case State::Name: {
                const char c = bytes[i++];
                if (c == '=' || c == '&') {
                    endName(c == '=');
                } else if (m_nameBytes.size() < 3 * m_name.size() + 3) {
                    m_nameBytes += c;
                } else {
                    m_nameTooLong = true;
                }
                break;
            }
            case State::SkipValue: {
                const void* next = std::memchr(bytes + i, '&', size - i);
                if (!next) return true;
                i = size_t(static_cast<const char*>(next) - bytes) + 1;
                m_state = State::Name;
                break;
            }
            case State::Value:
                if (!m_escape.empty()) {
                    if (!continueEscape(bytes[i++])) return false;
                    break;
                }
                // The value's bytes as they stand: escapes whole within the piece are undone here, one
                // cut by the piece's end waits for the next.
                {
                    char* const out = m_out.data();
                    const size_t capacity = m_out.size();
                    size_t made = m_outSize;
                    while (i < size) {
                        char c = bytes[i];
                        if (c == '&') break;
                        if (c == '%') {
                            if (i + 2 >= size) break;
                            const int high = hexValue(bytes[i + 1]);
                            const int low = high < 0 ? -1 : hexValue(bytes[i + 2]);
                            // Not an escape: the "%" stays as it is, and what follows is read as usual.
                            c = low < 0 ? '%' : char(high * 16 + low);
                            i += low < 0 ? 1 : 3;
                        } else {
                            c = c == '+' ? ' ' : c;
                            ++i;
                        }
                        out[made++] = c;
                        if (made == capacity) {
                            m_outSize = made;
                            if (!flush()) return false;
                            made = 0;
                        }
                    }
                    m_outSize = made;
                }
                if (i == size) break;
                if (bytes[i] == '%') {
                    m_escape = "%";
                    ++i;
                    break;
                }
                // The field's end.
                ++i;
                m_state = State::Done;
                if (!flush()) return false;
                break;
        }
    }
    return true;
}

// A "%" cut by a piece's end, and what follows it in the next: an escape undone, or the "%" and what came
// as they stand (a "%" may start the next).
bool FormFieldReader::continueEscape(char c) {
    if (c == '&') {
        for (const char kept : m_escape) {
            if (!put(kept)) return false;
        }
        m_escape.clear();
        m_state = State::Done;
        return flush();
    }
    m_escape += c;
    if (hexValue(c) < 0) {
        const std::string kept = std::move(m_escape);
        m_escape.clear();
        if (!put('%')) return false;
        if (kept[kept.size() - 1] == '%' && kept.size() > 1) {
            for (size_t k = 1; k + 1 < kept.size(); ++k) {
                if (!put(kept[k])) return false;
            }
            m_escape = "%";
            return true;
        }
        for (size_t k = 1; k < kept.size(); ++k) {
            if (!put(kept[k] == '+' ? ' ' : kept[k])) return false;
        }
        return true;
    }
    if (m_escape.size() == 3) {
        const char decoded = char(hexValue(m_escape[1]) * 16 + hexValue(m_escape[2]));
        m_escape.clear();
        return put(decoded);
    }
    return true;
}

bool FormFieldReader::finish() {
    // The last pair, without "=": a field with an empty value when it is the one.
    if (m_state == State::Name) endName(false);
    if (!found()) return true;
    for (const char kept : m_escape) {
        if (!put(kept)) return false;
    }
    m_escape.clear();
    m_state = State::Done;
    return flush();
}

namespace {

constexpr size_t Base64LineLength = kit::crypto::Base64::LineLength;
constexpr size_t Base64DecodeBlock = 16 * 1024;

}  // namespace

bool Base64LinesReader::read(const char* text, size_t size) {
    size_t i = 0;
    while (i < size && !m_failed) {
        const char c = text[i];
        if (m_carriageReturn || c == '\r' || c == '\n') {
            take(c);
            ++i;
            continue;
        }
        // A run of the line's characters: the first as any, the rest taken at once.
        size_t end = i + 1;
        while (end < size && text[end] != '\r' && text[end] != '\n') ++end;
        take(c);
        if (m_failed) break;
        m_flat.append(text + i + 1, end - i - 1);
        m_line += end - i - 1;
        i = end;
        if (m_flat.size() >= Base64DecodeBlock + 4) decodeBlock(false);
    }
    return !m_failed;
}

std::optional<std::string> Base64LinesReader::finish() {
    if (!m_failed) {
        const size_t last = m_line > 0 ? m_line : m_endedLine;
        if (m_carriageReturn || last == 0 || last > Base64LineLength) m_failed = true;
    }
    if (!m_failed) decodeBlock(true);
    if (m_failed || m_bytes.empty()) return std::nullopt;
    return std::move(m_bytes);
}

void Base64LinesReader::take(char c) {
    if (m_carriageReturn && c != '\n') {
        m_failed = true;
        return;
    }
    if (c == '\r') {
        m_carriageReturn = true;
        return;
    }
    m_carriageReturn = false;
    if (c == '\n') {
        // A line ended: every line but the last is LineLength long; which is last shows with what
        // follows.
        if (m_line == 0 || m_hasEndedLine) {
            m_failed = true;
            return;
        }
        m_endedLine = m_line;
        m_hasEndedLine = true;
        m_line = 0;
        return;
    }
    if (m_hasEndedLine) {
        if (m_endedLine != Base64LineLength) {
            m_failed = true;
            return;
        }
        m_hasEndedLine = false;
    }
    ++m_line;
    m_flat += c;
}

// Decodes what has come but the last four characters (the only ones that may hold the fill), or all of it
// at the end.
void Base64LinesReader::decodeBlock(bool last) {
    const size_t count = last ? m_flat.size() : (m_flat.size() - 4) / 4 * 4;
    const std::string_view block = std::string_view(m_flat).substr(0, count);
    if (!last && block.find('=') != std::string_view::npos) {
        m_failed = true;
        return;
    }
    auto bytes = kit::crypto::Base64::decode(block);
    if (!bytes) {
        m_failed = true;
        return;
    }
    if (m_bytes.size() + bytes->size() > m_maxBytes) {
        m_failed = true;
        m_tooLarge = true;
        return;
    }
    m_bytes.append(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    m_flat.erase(0, count);
}

}  // namespace tunavo::content
