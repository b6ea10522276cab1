// A set of ASCII characters, used to say which characters percent-escaping leaves as they are. The
// platform's URL sets are named constants below. Bytes outside ASCII are never members (text is UTF-8, so
// escaping writes each byte of such a character). A plain value; any thread.
#pragma once

#include <array>
#include <string_view>

namespace kit {

// The value of an ASCII hexadecimal digit (either case), or -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class CharacterSet {
public:
    constexpr CharacterSet() = default;
    constexpr explicit CharacterSet(std::string_view members) { add(members); }

    static constexpr CharacterSet alphanumerics() {
        CharacterSet set;
        for (char c = '0'; c <= '9'; ++c) set.m_members[static_cast<unsigned char>(c)] = true;
        for (char c = 'a'; c <= 'z'; ++c) set.m_members[static_cast<unsigned char>(c)] = true;
        for (char c = 'A'; c <= 'Z'; ++c) set.m_members[static_cast<unsigned char>(c)] = true;
        return set;
    }

    constexpr bool contains(char c) const {
        auto byte = static_cast<unsigned char>(c);
        return byte < m_members.size() && m_members[byte];
    }
    constexpr CharacterSet adding(std::string_view characters) const {
        CharacterSet set = *this;
        set.add(characters);
        return set;
    }
    constexpr CharacterSet removing(std::string_view characters) const {
        CharacterSet set = *this;
        for (char c : characters) {
            if (static_cast<unsigned char>(c) < m_members.size())
                set.m_members[static_cast<unsigned char>(c)] = false;
        }
        return set;
    }

private:
    constexpr void add(std::string_view characters) {
        for (char c : characters) {
            if (static_cast<unsigned char>(c) < m_members.size())
                m_members[static_cast<unsigned char>(c)] = true;
        }
    }

    std::array<bool, 128> m_members{};
};

// The characters each part of a URL may hold unescaped, as the platform defines them.
inline constexpr CharacterSet URLQueryAllowedCharacterSet =
    CharacterSet::alphanumerics().adding("!$&'()*+,-./:;=?@_~");
inline constexpr CharacterSet URLFragmentAllowedCharacterSet =
    CharacterSet::alphanumerics().adding("!$&'()*+,-./:;=?@_~");
inline constexpr CharacterSet URLPathAllowedCharacterSet =
    CharacterSet::alphanumerics().adding("!$&'()*+,-./:=@_~");
inline constexpr CharacterSet URLHostAllowedCharacterSet =
    CharacterSet::alphanumerics().adding("!$&'()*+,-.:;=[]_~");
inline constexpr CharacterSet URLUserAllowedCharacterSet =
    CharacterSet::alphanumerics().adding("!$&'()*+,-.;=_~");
inline constexpr CharacterSet URLPasswordAllowedCharacterSet =
    CharacterSet::alphanumerics().adding("!$&'()*+,-.;=_~");

}  // namespace kit
