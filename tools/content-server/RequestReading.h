// The content server's readers of request bytes that the gate and the routes keep for themselves, declared
// here so their tests and fuzz target reach them: where a head ends, the gate's verdict on it, the fields the
// gate takes out of it, the reading of a form-encoded body (whole, or as it comes) and of Base64 lines as
// they come. Pure functions and readers of one body each, any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <utility>
#include <vector>

#include "tools/content-server/RequestLimits.h"

namespace tunavo::content {

// How far a head has come: its end (just past its first empty line), not yet, or a line break the library
// would read otherwise than the gate (a lone CR or LF), which no more bytes can mend.
struct HeadScan {
    enum class Kind { Incomplete, Complete, Malformed };
    Kind kind = Kind::Incomplete;
    size_t end = 0;  // of a complete head
};
// `from`: where the last scan of the same bytes stopped (0 at first); only the bytes after it are read again.
HeadScan scanHead(std::string_view bytes, size_t from = 0);

// What the gate makes of a complete head: go on to a worker, or the status it answers itself.
struct HeadVerdict {
    int status = 0;  // 0: go on
    const char* reason = "";
    uint64_t bodyLength = 0;  // the declared length of a head that goes on
};

// A request target in absolute form ("http://host:port/path?query", the scheme http or https in any case):
// the host it names (the authority, as it stands) and the target in origin form ("/path?query", "/" for
// none). Nothing for a target in another form.
struct AbsoluteTarget {
    std::string authority;
    std::string origin;
};
std::optional<AbsoluteTarget> absoluteTarget(std::string_view target);

// The verdict on a head as the gate gathered it: its bytes up to and including the first empty line.
// 400 for a head it does not read as the library does (a lone CR or LF, a field name with a blank in
// or around it), a request line that is not a method, a target and a version, a target in absolute form
// without a host or with a user, or a "Content-Length" that is not one number; 411 for a body without a
// declared length (or a chunked one), 413 for a declared body past its route's limit
// or past the largest the gate can hold (`RequestLimits::largestBody`); 415 for a body in a
// content coding (the library would inflate it without bound: no route takes one); 417 for an "Expect"
// other than "100-continue".
HeadVerdict judgeHead(std::string_view head, const RequestLimits& limits);

// A head's fields that the gate takes out before the library reads the head: "Range" (handed to the
// routes as it is), "Expect" (answered by the gate) and any field whose line is longer than the library
// reads (handed to the routes as it is, so a head within its size is read whole); a target in absolute
// form becomes the path it names with the host it names. The head is complete and judged.
inline constexpr size_t LibraryLineBytes = 4096;
struct TakenFields {
    std::string head;
    std::optional<std::string> range;
    bool expectsContinue = false;
    std::vector<std::pair<std::string, std::string>> longFields;  // name and value
};
TakenFields takeFields(std::string_view head);

// What a client sent, fit for a log line: at most `maxBytes` of it, each byte outside printable ASCII (and
// the backslash) written as "\xNN", and "..." where it was cut.
inline constexpr size_t LoggedClientTextBytes = 200;
std::string loggedClientText(std::string_view text, size_t maxBytes = LoggedClientTextBytes);

// A form-encoded value with its escapes undone ("+" is a blank); a "%" not followed by two hexadecimal
// digits stays as it is.
std::string formDecoded(std::string_view text);
// The first field of that name in a form-encoded body.
std::optional<std::string> formField(std::string_view body, std::string_view name);
// The same, in place: the body becomes the field's decoded value (never longer than the body), so a large
// field is held once. False, the body unchanged, when there is no such field.
bool takeFormField(std::string& body, std::string_view name);

// The same, as the body comes a piece at a time: the first field of that name, decoded, goes to `sink` a
// piece at a time, so neither the body nor the field is ever held whole. The reader holds a name's bytes
// (no more than the name it looks for could take escaped) and a cut escape.
class FormFieldReader {
public:
    // `sink` takes decoded bytes of the field; false stops the reading.
    using Sink = std::function<bool(const char* bytes, size_t size)>;
    FormFieldReader(std::string name, Sink sink);
    // False once the sink has refused a piece.
    bool read(std::string_view piece);
    // After the last piece: its last bytes go to the sink; false when the sink refused them.
    bool finish();
    // Whether the field was there (so far).
    bool found() const { return m_state == State::Value || m_state == State::Done; }

private:
    enum class State { Name, SkipValue, Value, Done };
    void endName(bool withValue);
    bool put(char c);
    bool continueEscape(char c);
    bool flush();

    std::string m_name;
    Sink m_sink;
    State m_state = State::Name;
    std::string m_nameBytes;  // the current pair's name as it came, while it may still be the one
    bool m_nameTooLong = false;
    std::string m_escape;     // a "%" cut by a piece's end and what came after it, while it may be an escape
    std::vector<char> m_out;  // decoded bytes for the sink
    size_t m_outSize = 0;
};

// Base64 lines as they come (every line but the last LineLength characters, joined by CR LF or a bare LF,
// one optional line break after the last), decoded a block at a time into at most `maxBytes` bytes: the
// text is never held whole. What it takes, kit's Base64::decodeLines reads the same.
class Base64LinesReader {
public:
    explicit Base64LinesReader(size_t maxBytes) : m_maxBytes(maxBytes) {}

    // False once the text is not Base64 lines or decodes past the bound (tooLarge).
    bool read(const char* text, size_t size);
    // After the last piece: the bytes, or nothing when the text was not Base64 lines (none among them) or
    // too large.
    std::optional<std::string> finish();
    bool tooLarge() const { return m_tooLarge; }

private:
    void take(char c);
    void decodeBlock(bool last);

    size_t m_maxBytes;
    std::string m_flat;  // characters come and not yet decoded
    std::string m_bytes;
    size_t m_line = 0;  // characters of the line coming
    size_t m_endedLine = 0;
    bool m_hasEndedLine = false;  // a line ended and nothing of the next has come
    bool m_carriageReturn = false;
    bool m_failed = false;
    bool m_tooLarge = false;
};

}  // namespace tunavo::content
