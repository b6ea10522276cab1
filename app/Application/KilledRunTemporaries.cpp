#include "app/Application/KilledRunTemporaries.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string_view>

#include "kit/base/Log.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/net/UrlSessionDownloadTask.h"

namespace tunavo {

namespace {

// mkstemp's six characters.
constexpr size_t MkstempUniqueLength = 6;
constexpr std::string_view FetchDownloadSuffix = ".tmp";
// The files the editor renders: the ringtone and the song copy.
constexpr std::string_view RenderedExtensions[] = {".m4r", ".m4a"};

bool isMkstempUnique(std::string_view text) {
    return text.size() == MkstempUniqueLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

void removeKilledRunFilesIn(const std::string& folder,
                            const std::function<bool(const std::string&)>& matches) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return;  // no such folder yet: nothing was left
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!matches(name)) continue;
        std::error_code statError;
        if (entry.is_symlink(statError) || !entry.is_regular_file(statError)) continue;
        if (fs::remove(entry.path(), error)) {
            kit::logf("Removed %s, left by a run that was killed", name.c_str());
        } else if (error) {
            kit::logf("Cannot remove %s, left by a run that was killed: %s", entry.path().c_str(),
                      error.message().c_str());
        }
    }
}

}  // namespace

bool KilledRunTemporaries::isDownloadFileName(const std::string& name) {
    const std::string_view prefix = kit::UrlSessionDownloadTask::FilePrefix;
    const std::string_view text = name;
    if (text.size() != prefix.size() + MkstempUniqueLength + FetchDownloadSuffix.size()) return false;
    return text.starts_with(prefix) && text.ends_with(FetchDownloadSuffix) &&
           isMkstempUnique(text.substr(prefix.size(), MkstempUniqueLength));
}

// ".<stem><extension>.XXXXXX" with a stem of at least one character.
bool KilledRunTemporaries::isRenderFileName(const std::string& name) {
    const std::string_view text = name;
    if (!text.starts_with('.') || text.size() < 1 + MkstempUniqueLength + 1) return false;
    const std::string_view unique = text.substr(text.size() - MkstempUniqueLength);
    const std::string_view target = text.substr(1, text.size() - 1 - MkstempUniqueLength - 1);
    if (text[text.size() - MkstempUniqueLength - 1] != '.' || !isMkstempUnique(unique)) return false;
    return std::any_of(std::begin(RenderedExtensions), std::end(RenderedExtensions),
                       [target](std::string_view extension) {
                           return target.size() > extension.size() && target.ends_with(extension);
                       });
}

void KilledRunTemporaries::remove() {
    removeKilledRunFilesIn(kit::Sandbox::tmpPath(), &isDownloadFileName);
    removeKilledRunFilesIn(kit::Sandbox::cachesPath(), &isRenderFileName);
}

}  // namespace tunavo
