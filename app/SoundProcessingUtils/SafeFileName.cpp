/*
 * Builds a file name from a title and an extension, handling the special titles here and leaving
 * the others to fileNameStem.
 */
#include "app/SoundProcessingUtils/SafeFileName.h"

#include "app/Catalogue/FileNameStem.h"

namespace tunavo {
namespace {

constexpr const char* FallbackTitle = "Untitled";

}  // namespace

std::string safeFileNameFromTitle(const std::optional<std::string>& title, const std::string& extension) {
    // A missing title becomes an empty view, so one test covers both.
    const std::string_view given = title ? std::string_view(*title) : std::string_view();
    if (given.empty() || given == "." || given == "..") return std::string(FallbackTitle) + "." + extension;
    return fileNameStem(given, MaxSafeTitleBytes) + "." + extension;
}

}  // namespace tunavo
