#include "app/Catalogue/FileNameStem.h"

#include <sys/stat.h>

#include "app/Catalogue/Sound.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/Sandbox.h"

namespace tunavo {

namespace {

constexpr char StemReplacement = '_';
// The mark of the user's next free ringtone name.
constexpr const char* FreeNameNumberFormat = "-%d";
// A UTF-8 character is at most four bytes: a lead byte and up to three continuation bytes.
constexpr size_t MaxContinuationBytes = 3;

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// "/", and the control characters of ASCII: NUL to U+001F and DEL.
bool isUnsafeByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '/' || byte < 0x20 || byte == 0x7F;
}

// The bidirectional embeddings, overrides and isolates, which make a name show its characters in another
// order than they are stored ("\u202Eevil.exe" shows as "exe.live"): U+202A to U+202E (E2 80 AA to
// E2 80 AE in UTF-8) and U+2066 to U+2069 (E2 81 A6 to E2 81 A9).
bool isDirectionFormatAt(std::string_view text) {
    if (text.size() < 3 || static_cast<unsigned char>(text[0]) != 0xE2) return false;
    const auto second = static_cast<unsigned char>(text[1]);
    const auto third = static_cast<unsigned char>(text[2]);
    return (second == 0x80 && third >= 0xAA && third <= 0xAE) ||
           (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

// The invisible marks that move the characters around them as a strong letter would: the Arabic letter
// mark U+061C (D8 9C) and the left-to-right and right-to-left marks U+200E and U+200F (E2 80 8E, E2 80 8F).
// The length of the one at the start of `text`, 0 for none.
size_t directionMarkAt(std::string_view text) {
    auto byte = [text](size_t at) { return static_cast<unsigned char>(text[at]); };
    if (text.size() >= 2 && byte(0) == 0xD8 && byte(1) == 0x9C) return 2;
    if (text.size() >= 3 && byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) == 0x8E || byte(2) == 0x8F))
        return 3;
    return 0;
}

// The length of the character at the start of `text` that a file name must not hold under `rules`: "/", a
// control character (those of ASCII, one byte; U+0080 to U+009F, two bytes in UTF-8), and as the rules
// grew a bidirectional format character (three bytes) and a direction mark; 0 for any other.
size_t unsafeAt(std::string_view text, StemRules rules) {
    if (text.empty()) return 0;
    if (isUnsafeByte(text[0])) return 1;
    const bool c1 = text.size() > 1 && static_cast<unsigned char>(text[0]) == 0xC2 &&
                    static_cast<unsigned char>(text[1]) >= 0x80 &&
                    static_cast<unsigned char>(text[1]) <= 0x9F;
    if (c1) return 2;
    if (rules == StemRules::ControlCharacters) return 0;
    if (isDirectionFormatAt(text)) return 3;
    if (rules == StemRules::DirectionFormats) return 0;
    return directionMarkAt(text);
}

bool holdsUnsafeCharacter(std::string_view text, StemRules rules) {
    for (size_t at = 0; at < text.size(); ++at) {
        if (unsafeAt(text.substr(at), rules) != 0) return true;
    }
    return false;
}

// Each unsafe character as one "_".
std::string replacingUnsafeCharacters(std::string_view text, StemRules rules) {
    std::string replaced;
    replaced.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        if (const size_t unsafe = unsafeAt(text.substr(at), rules); unsafe != 0) {
            replaced += StemReplacement;
            at += unsafe;
        } else {
            replaced += text[at++];
        }
    }
    return replaced;
}

// The white-space characters a name may be made of and still show nothing, as UTF-8: the blank, the
// no-break space, the Ogham space mark, the spaces U+2000 to U+200B, the line and paragraph separators,
// the narrow no-break space, the medium mathematical space, the ideographic space and the zero-width
// no-break space. Each is found at the start of `text`; the length matched, 0 for none.
size_t whiteSpaceAt(std::string_view text) {
    static constexpr std::string_view Spaces[] = {
        " ",
        "\xC2\xA0",
        "\xE1\x9A\x80",
        "\xE2\x80\x80",
        "\xE2\x80\x81",
        "\xE2\x80\x82",
        "\xE2\x80\x83",
        "\xE2\x80\x84",
        "\xE2\x80\x85",
        "\xE2\x80\x86",
        "\xE2\x80\x87",
        "\xE2\x80\x88",
        "\xE2\x80\x89",
        "\xE2\x80\x8A",
        "\xE2\x80\x8B",
        "\xE2\x80\xA8",
        "\xE2\x80\xA9",
        "\xE2\x80\xAF",
        "\xE2\x81\x9F",
        "\xE3\x80\x80",
        "\xEF\xBB\xBF",
    };
    for (std::string_view space : Spaces) {
        if (text.starts_with(space)) return space.size();
    }
    return 0;
}

// Whether the text is empty or white space only.
bool isBlank(std::string_view text) {
    while (!text.empty()) {
        const size_t space = whiteSpaceAt(text);
        if (space == 0) return false;
        text.remove_prefix(space);
    }
    return true;
}

}  // namespace

bool isUsableFileStem(std::string_view title, size_t maxStemBytes, StemRules rules) {
    return title.size() <= maxStemBytes && !holdsUnsafeCharacter(title, rules) && !title.starts_with('.') &&
           !isBlank(title);
}

std::string fileNameStem(std::string_view title, size_t maxStemBytes, StemRules rules) {
    if (isUsableFileStem(title, maxStemBytes, rules)) return std::string(title);
    std::string stem = replacingUnsafeCharacters(title, rules);
    if (stem.size() > maxStemBytes) {
        // The byte at `cut` is the first one dropped: when it continues a character, that character
        // started before the cut and goes too. Bytes that are not UTF-8 (a run of continuation bytes
        // longer than a character) are cut where the limit falls.
        size_t cut = maxStemBytes;
        size_t steps = 0;
        while (cut > 0 && steps < MaxContinuationBytes && isContinuationByte(stem[cut])) {
            --cut;
            ++steps;
        }
        if (isContinuationByte(stem[cut])) cut = maxStemBytes;
        stem.resize(cut);
    }
    // Neither repair lengthens a stem that is not empty: a character becomes at most as many "_".
    if (stem.empty()) return std::string(1, StemReplacement);
    if (isBlank(stem)) {
        std::string visible;
        for (std::string_view rest = stem; !rest.empty(); rest.remove_prefix(whiteSpaceAt(rest)))
            visible += StemReplacement;
        return visible;
    }
    if (stem.front() == '.') stem.front() = StemReplacement;
    return stem;
}

std::string stemWithMark(std::string_view stem, std::string_view mark, size_t maxStemBytes) {
    return fileNameStem(stem, maxStemBytes - mark.size()) + std::string(mark);
}

namespace {

// Whether anything is in the folder under the name: a file, a folder, a link even when it leads nowhere.
// A folder that cannot be looked into holds nothing here, so the numbers end; the move into it then fails
// and says why.
bool holdsEntry(const std::string& folder, const std::string& name) {
    struct stat info {};
    return ::lstat(kit::Sandbox::join(folder, name).c_str(), &info) == 0;
}

}  // namespace

std::string freeRingtoneFileName(const std::string& folder, std::string_view title, int32_t id,
                                 const std::function<bool(const std::string& stem)>& alsoTaken) {
    auto taken = [&](const std::string& stem) {
        const std::string name = stem + Sound::FileExtension;
        return holdsEntry(folder, name) ||
               SoundFileOwners::holdOf(name, id) == SoundFileOwners::Hold::Other ||
               Sound::endsLikeIDMark(stem) || (alsoTaken && alsoTaken(stem));
    };
    std::string stem = fileNameStem(title, Sound::MaxFileStemBytes);
    // Each number either is free or meets a name something holds, so the numbers end within what the
    // folder and the record hold.
    for (int number = 1; taken(stem); ++number) {
        const std::string mark = kit::format(FreeNameNumberFormat, number);
        stem = stemWithMark(title, mark, Sound::MaxFileStemBytes);
        // A stem that ends in " ~" would make every number look like a repaired name (" ~-1"), each
        // refused in turn: its "~" is shown as "_".
        if (Sound::endsLikeIDMark(stem)) stem[stem.size() - mark.size() - 1] = StemReplacement;
    }
    return stem + Sound::FileExtension;
}

}  // namespace tunavo
