#include "app/Application/KilledRunTemporaries.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string_view>

#include "app/Browsing/SoundDownloader.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/net/UrlSessionDownloadTask.h"

namespace tunavo {

namespace {

// The files the editor renders: the ringtone and the song copy.
constexpr std::string_view RenderedExtensions[] = {".m4r", ".m4a"};

// Removes the regular files directly in `folder` (no links, nothing below) that `leftover` takes, given
// each file's name and path.
void removeLeftoversIn(
    const std::string& folder,
    const std::function<bool(const std::string& name, const std::string& path)>& leftover) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return;  // no such folder yet: nothing was left
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!leftover(name, entry.path().string())) continue;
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

// The temporary of a file named "<stem><extension>", the stem at least one character.
bool KilledRunTemporaries::isRenderFileName(const std::string& name) {
    const auto target = kit::FileManager::temporaryTargetName(name);
    if (!target) return false;
    return std::any_of(std::begin(RenderedExtensions), std::end(RenderedExtensions),
                       [&target](std::string_view extension) {
                           return target->size() > extension.size() && target->ends_with(extension);
                       });
}

void KilledRunTemporaries::remove() {
    removeLeftoversIn(kit::Sandbox::tmpPath(), [](const std::string& name, const std::string&) {
        return kit::UrlSessionDownloadTask::isDownloadFileName(name);
    });
    removeLeftoversIn(kit::Sandbox::cachesPath(), [](const std::string& name, const std::string& path) {
        return isRenderFileName(name) || SoundDownloader::isLeftoverTransferFile(path);
    });
    removeLeftoversIn(kit::Sandbox::libraryPath(), [](const std::string&, const std::string& path) {
        return SoundDownloader::isLeftoverCopyFile(path);
    });
}

}  // namespace tunavo
