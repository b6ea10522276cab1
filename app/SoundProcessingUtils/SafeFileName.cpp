#include "app/SoundProcessingUtils/SafeFileName.h"

namespace tunavo {
namespace {

constexpr const char* kFallbackTitle = "Untitled";
constexpr char kReplacement = '_';
// File names are limited to 255 bytes; the rest is left for the extension.
constexpr size_t kMaxTitleBytes = 200;

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string safeFileNameFromTitle(const std::optional<std::string>& title, const std::string& extension) {
    std::string name = title.value_or("");
    for (char& c : name)
        if (c == '/' || c == '\0') c = kReplacement;
    if (name.size() > kMaxTitleBytes) {
        size_t cut = kMaxTitleBytes;
        while (cut > 0 && isContinuationByte(name[cut])) --cut;
        name.resize(cut);
    }
    if (name.empty() || name == "." || name == "..") name = kFallbackTitle;
    return name + "." + extension;
}

}  // namespace tunavo
