/*
 * Turns the bytes of a string table into a map of keys to values and looks keys up in it. The
 * bytes are decoded to UTF-8, repaired, and read by a parser that walks the text once, entry by
 * entry. A reading method that fails records the reason in m_fault and returns false or nothing;
 * this passes up to run(), which logs it and returns the entries read so far.
 */
#include "kit/foundation/system/StringTable.h"

#include <unicode/ucnv.h>

#include <cstring>
#include <string_view>

#include "kit/base/Log.h"
#include "kit/foundation/data/Utf8.h"
#include "kit/foundation/system/CharacterSet.h"

namespace kit {

namespace {

// Whole text in UTF-8; UTF-16 files are recognised by their byte-order mark.
std::string decodeText(const Data& bytes, const std::string& source) {
    auto startsWith = [&](std::initializer_list<uint8_t> mark) {
        // The size is tested first, so a file shorter than the mark is never read past its end.
        return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
    };
    const char* encoding = nullptr;
    if (startsWith({0xFF, 0xFE})) {
        encoding = "UTF-16LE";
    } else if (startsWith({0xFE, 0xFF})) {
        encoding = "UTF-16BE";
    } else if (startsWith({0xEF, 0xBB, 0xBF})) {
        return std::string(bytes.begin() + 3, bytes.end());
    } else {
        return std::string(bytes.begin(), bytes.end());
    }
    // Skips the two bytes of the mark, which are not part of the text.
    const char* input = reinterpret_cast<const char*>(bytes.data()) + 2;
    auto inputLength = static_cast<int32_t>(bytes.size() - 2);
    // A UTF-16 unit of two bytes needs at most three bytes in UTF-8, so four per unit is enough,
    // and the extra four leave room for the terminator. Ten bytes of input hold five units, need
    // at most 15 bytes and get 24.
    std::string text(static_cast<size_t>(inputLength) * 2 + 4, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucnv_convert("UTF-8", encoding, text.data(), static_cast<int32_t>(text.size()), input,
                                  inputLength, &status);
    if (U_FAILURE(status)) {
        log("String table " + source + ": cannot read its " + encoding + " text: " + u_errorName(status));
        // Empty text parses to a table without entries.
        return {};
    }
    text.resize(static_cast<size_t>(length));
    return text;
}

bool isUnquotedCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("_$+/:.-", c) != nullptr;
}

// A recursive-descent reader over the decoded text; stops at the first fault.
class Parser {
public:
    // Keeps a view of the text and a reference to the source name, so both must outlive the
    // parser.
    Parser(std::string_view text, const std::string& source) : m_text(text), m_source(source) {}

    std::map<std::string, std::string> run() {
        std::map<std::string, std::string> entries;
        for (;;) {
            if (!skipSpaceAndComments()) {
                logFault();
                break;
            }
            // Tested after the skip, so blank space or comments after the last entry are not a
            // fault.
            if (atEnd()) {
                break;
            }
            auto entry = readEntry();
            if (!entry) {
                logFault();
                break;
            }
            // When a key occurs twice, the later value wins.
            entries[entry->first] = std::move(entry->second);
        }
        return entries;
    }

private:
    void logFault() const {
        log(format("String table %s:%d: %s; the entries before it are kept", m_source.c_str(), m_line,
                   m_fault.c_str()));
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    // Gives '\0' past the end, so looking ahead needs no bounds check of its own.
    char peek(size_t ahead = 0) const { return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0'; }

    // Must not be called at the end. Line counting happens here, so code that moves m_pos directly
    // may only pass over characters that are not newlines.
    char take() {
        char c = m_text[m_pos++];
        if (c == '\n') {
            ++m_line;
        }
        return c;
    }

    bool failWith(std::string fault) {
        m_fault = std::move(fault);
        return false;
    }

    // False (with a fault) only for a comment that never ends.
    bool skipSpaceAndComments() {
        while (!atEnd()) {
            char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                take();
            } else if (c == '/' && peek(1) == '/') {
                while (!atEnd() && peek() != '\n') take();
            } else if (c == '/' && peek(1) == '*') {
                int startLine = m_line;
                m_pos += 2;
                while (!atEnd() && !(peek() == '*' && peek(1) == '/')) take();
                if (atEnd()) {
                    // The fault is reported at the line where the comment opened, not at the end
                    // of the file.
                    m_line = startLine;
                    return failWith("a comment is never closed");
                }
                m_pos += 2;
            } else {
                break;
            }
        }
        return true;
    }

    // Reads "key = value;" or "key;". The semicolon is required after the last entry too.
    std::optional<std::pair<std::string, std::string>> readEntry() {
        auto key = readString("key");
        if (!key || !skipSpaceAndComments()) return std::nullopt;
        std::string value;
        if (peek() == '=') {
            take();
            if (!skipSpaceAndComments()) return std::nullopt;
            auto read = readString("value");
            if (!read || !skipSpaceAndComments()) return std::nullopt;
            value = std::move(*read);
        } else {
            value = *key;  // a lone key stands for itself
        }
        if (peek() != ';') {
            failWith(atEnd() ? "the file ends before the \";\" of an entry"
                             : "expected \";\" after an entry");
            return std::nullopt;
        }
        take();
        return std::make_pair(std::move(*key), std::move(value));
    }

    std::optional<std::string> readString(const char* what) {
        if (peek() == '"') {
            return readQuoted(what);
        }
        // The loop has to test atEnd() before the character: past the end peek() gives '\0', which
        // isUnquotedCharacter() accepts because strchr also finds the terminator. Slashes are
        // unquoted characters as well, so a//b is read as one string and not as a string and a
        // comment.
        std::string text;
        while (!atEnd() && isUnquotedCharacter(peek())) text += take();
        // An unquoted string needs at least one character, whereas a quoted one may be empty.
        if (text.empty()) {
            failWith(atEnd() ? std::string("the file ends where a ") + what + " should be"
                             : format("unexpected character '%c' where a %s should be", peek(), what));
            return std::nullopt;
        }
        return text;
    }

    std::optional<std::string> readQuoted(const char* what) {
        int startLine = m_line;
        take();  // opening quote
        std::string text;
        while (!atEnd() && peek() != '"') {
            if (peek() != '\\') {
                // Copying byte by byte is sound in UTF-8, because no byte of a multi-byte
                // character equals a quote or a backslash.
                text += take();
                continue;
            }
            take();
            // readEscape() takes a character at once, so the end must be ruled out first. In that
            // case no fault has been recorded yet, which is why the next line fills it in only
            // when empty.
            if (atEnd() || !readEscape(text)) {
                if (m_fault.empty()) failWith("the file ends inside an escape");
                return std::nullopt;
            }
        }
        if (atEnd()) {
            m_line = startLine;
            failWith(std::string("a quoted ") + what + " is never closed");
            return std::nullopt;
        }
        take();  // closing quote
        return text;
    }

    bool readEscape(std::string& text) {
        char c = take();
        switch (c) {
            case 'n':
                text += '\n';
                return true;
            case 't':
                text += '\t';
                return true;
            case 'r':
                text += '\r';
                return true;
            case 'a':
                text += '\a';
                return true;
            case 'b':
                text += '\b';
                return true;
            case 'f':
                text += '\f';
                return true;
            case 'v':
                text += '\v';
                return true;
            case 'U':
            case 'u':
                return readUnicodeEscape(text);
            default:
                break;
        }
        // Takes one to three octal digits and uses the number as a code point, not as a raw byte.
        // For \351 the steps are 3, 29 and 233, so U+00E9 is appended as two bytes of UTF-8.
        if (c >= '0' && c <= '7') {
            int code = c - '0';
            for (int digits = 1; digits < 3 && peek() >= '0' && peek() <= '7'; ++digits)
                code = code * 8 + (take() - '0');
            appendUtf8(text, static_cast<uint32_t>(code));
            return true;
        }
        text += c;  // \" \\ \' and any other character stand for themselves
        return true;
    }

    // Takes exactly four digits; a fifth is left as ordinary text. A character that is not a digit
    // is left unread.
    std::optional<uint32_t> readHex4() {
        uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            int digit = hexDigitValue(peek());
            if (digit < 0) {
                failWith("a \\U escape needs four hexadecimal digits");
                return std::nullopt;
            }
            take();
            code = code * 16 + static_cast<uint32_t>(digit);
        }
        return code;
    }

    // Characters above U+FFFF are written as two escapes that must be joined. For \UD83D\UDE00 the
    // high half gives 0x3D << 10 = 0xF400 and the low half 0x200; with 0x10000 added the result is
    // 0x1F600.
    bool readUnicodeEscape(std::string& text) {
        auto code = readHex4();
        if (!code) return false;
        bool highSurrogate = *code >= 0xD800 && *code <= 0xDBFF;
        if (highSurrogate && peek() == '\\' && (peek(1) == 'U' || peek(1) == 'u')) {
            size_t mark = m_pos;
            m_pos += 2;
            auto low = readHex4();
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                appendUtf8(text, 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00));
                return true;
            }
            // readHex4() may have recorded a fault for the second escape. It is cleared because
            // that escape is read again from its backslash and then reports its own fault. The
            // line number needs no reset, since no newline was passed.
            m_fault.clear();
            m_pos = mark;  // not a pair: read the next escape on its own
        }
        appendUtf8(text, *code);
        return true;
    }

    std::string_view m_text;
    const std::string& m_source;
    size_t m_pos = 0;
    int m_line = 1;
    std::string m_fault;
};

}  // namespace

StringTable StringTable::parse(const Data& bytes, const std::string& source) {
    // Bytes that are not UTF-8 become U+FFFD before parsing, as in property lists, so every key and value
    // is text that can be written back; escapes always produce UTF-8.
    std::string text = repairedUtf8(decodeText(bytes, source));
    StringTable table;
    // The text is a local that lives until run() has returned copies of the keys and values.
    table.m_entries = Parser(text, source).run();
    return table;
}

// Nothing is returned for a missing key, so a caller can tell it from an entry whose value is
// empty.
std::optional<std::string> StringTable::lookup(const std::string& key) const {
    auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace kit
