/*
 * Presents a folder of sound files as a song library and maps between files and library URLs.
 * Nothing is indexed: items hashes each file name into an ID and writes it into the URL, and
 * pathForAssetURL lists the folder again and hashes the names until one matches. The folder and
 * the marks are process-wide state behind one mutex, which is held for the copy or change alone
 * and not while the disk is read.
 */
#include "kit/media/library/MediaLibrary.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include "kit/base/Log.h"
#include "kit/media/library/URLAsset.h"

namespace kit {
namespace {

std::mutex g_mutex;
std::string g_folder;
std::map<std::string, SongMarks> g_marks;  // by file name

constexpr const char* kAssetURLFormat = "ipod-library://item/item.%s?id=%llu";
constexpr const char* kIDQueryName = "id";

// FNV-1a over the file name: the same song keeps its ID from one run to the next.
uint64_t persistentIDForName(const std::string& name) {
    uint64_t hash = 14695981039346656037ull;
    // The bytes are taken as unsigned: a signed char above 127 would be sign-extended before the
    // xor and give a non-ASCII name another ID.
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::vector<std::filesystem::path> songFiles() {
    std::vector<std::filesystem::path> files;
    const std::string folder = MediaLibrary::libraryFolder();
    if (folder.empty()) return files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file(error)) files.push_back(entry.path());
    }
    if (error) logf("Music library: cannot list %s: %s", folder.c_str(), error.message().c_str());
    // A directory is listed in no particular order, so the sort is what makes the item order
    // repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

std::string extensionOf(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    return ext.empty() ? ext : ext.substr(1);
}

}  // namespace

void MediaLibrary::setLibraryFolder(std::string folder) {
    std::lock_guard lock(g_mutex);
    g_folder = std::move(folder);
}

std::string MediaLibrary::libraryFolder() {
    std::lock_guard lock(g_mutex);
    return g_folder;
}

void MediaLibrary::setMarks(const std::string& fileName, SongMarks marks) {
    std::lock_guard lock(g_mutex);
    g_marks[fileName] = marks;
}

SongMarks MediaLibrary::marksForPath(const std::string& path) {
    // Marks are kept by bare file name, so the folder part of the path plays no role in the
    // lookup.
    const std::string name = std::filesystem::path(path).filename().string();
    std::lock_guard lock(g_mutex);
    auto found = g_marks.find(name);
    return found == g_marks.end() ? SongMarks{} : found->second;
}

void MediaLibrary::clearMarks() {
    std::lock_guard lock(g_mutex);
    g_marks.clear();
}

std::vector<std::shared_ptr<MediaItem>> MediaLibrary::items() {
    std::vector<std::shared_ptr<MediaItem>> result;
    for (const auto& file : songFiles()) {
        const std::string path = file.string();
        auto tags = readAudioTags(path);
        if (!tags) continue;  // not a sound file
        const uint64_t id = persistentIDForName(file.filename().string());
        const std::string text = format(kAssetURLFormat, extensionOf(file).c_str(), (unsigned long long)id);
        result.push_back(std::make_shared<MediaItem>(id, Url::parse(text), tags->title, tags->artist));
    }
    return result;
}

std::optional<std::string> MediaLibrary::pathForAssetURL(const Url& url) {
    if (url.scheme() != std::string(IpodLibraryScheme)) return std::nullopt;
    std::optional<std::string> idText;
    // With several id parameters the last one counts.
    for (const auto& item : url.queryItems())
        if (item.name == kIDQueryName) idText = item.value;
    if (!idText || idText->empty()) return std::nullopt;
    uint64_t id = 0;
    try {
        size_t used = 0;
        id = std::stoull(*idText, &used);
        // The whole text must be a number: "12abc" parses as 12 with 2 of 5 characters used and is
        // turned down. Text without leading digits, or too large for 64 bits, throws and ends the
        // same way.
        if (used != idText->size()) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    for (const auto& file : songFiles())
        if (persistentIDForName(file.filename().string()) == id) return file.string();
    return std::nullopt;
}

}  // namespace kit
