#include "app/SoundProcessingUtils/SafeFileName.h"

#include "app/Catalogue/FileNameStem.h"

namespace tunavo {
namespace {

constexpr const char* FallbackTitle = "Untitled";

}  // namespace

std::string safeFileNameFromTitle(const std::optional<std::string>& title, const std::string& extension) {
    std::string name = fileNameStem(title.value_or(""), MaxSafeTitleBytes);
    if (name.empty() || name == "." || name == "..") name = FallbackTitle;
    return name + "." + extension;
}

}  // namespace tunavo
