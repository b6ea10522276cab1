#include "app/Catalogue/FileNameStem.h"

namespace tunavo {

namespace {

constexpr char StemReplacement = '_';
// A UTF-8 character is at most four bytes: a lead byte and up to three continuation bytes.
constexpr size_t MaxContinuationBytes = 3;

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool holdsUnsafeCharacter(std::string_view title) {
    return title.find('/') != std::string_view::npos || title.find('\0') != std::string_view::npos;
}

}  // namespace

bool isUsableFileStem(std::string_view title, size_t maxStemBytes) {
    return title.size() <= maxStemBytes && !holdsUnsafeCharacter(title);
}

std::string fileNameStem(std::string_view title, size_t maxStemBytes) {
    std::string stem(title);
    if (isUsableFileStem(stem, maxStemBytes)) return stem;
    for (char& c : stem) {
        if (c == '/' || c == '\0') c = StemReplacement;
    }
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
    return stem;
}

}  // namespace tunavo
