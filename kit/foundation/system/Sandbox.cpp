/*
 * Builds the application's folder paths from one stored home and creates the folders. The path
 * functions go through home(), which stops the process when no home has been stored, so setHome()
 * has to come first. Folders that cannot be created are only logged, and their paths are still
 * returned.
 */
#include "kit/foundation/system/Sandbox.h"

#include <cstdio>
#include <cstdlib>

#include "kit/base/Log.h"
#include "kit/foundation/system/FileManager.h"

namespace kit {

namespace {

constexpr const char* DocumentsFolder = "Documents";
constexpr const char* LibraryFolder = "Library";
constexpr const char* CachesFolder = "Caches";
constexpr const char* PreferencesFolder = "Preferences";
constexpr const char* TmpFolder = "tmp";
constexpr const char* AppGroupsFolder = "AppGroups";

std::string& homeStorage() {
    static std::string home;
    return home;
}

void makeFolder(const std::string& path) {
    if (auto made = FileManager::createDirectory(path, true); !made) {
        log("Sandbox: cannot create " + path + ": " + made.error().toString());
    }
}

}  // namespace

void Sandbox::setHome(const std::string& home) {
    // Stored before the folders are made, since the path functions below read it.
    homeStorage() = home;
    makeFolder(home);
    makeFolder(documentsPath());
    makeFolder(libraryPath());
    makeFolder(cachesPath());
    makeFolder(preferencesPath());
    makeFolder(tmpPath());
}

// The reference is to the stored string itself, so a later setHome() changes what a caller holding
// it sees.
const std::string& Sandbox::home() {
    const std::string& home = homeStorage();
    if (home.empty()) {
        std::fprintf(stderr, "Sandbox: no device home was set (Sandbox::setHome) before a path was read\n");
        std::abort();
    }
    return home;
}

std::string Sandbox::documentsPath() {
    return join(home(), DocumentsFolder);
}
std::string Sandbox::libraryPath() {
    return join(home(), LibraryFolder);
}
std::string Sandbox::cachesPath() {
    return join(libraryPath(), CachesFolder);
}
std::string Sandbox::tmpPath() {
    return join(home(), TmpFolder);
}
std::string Sandbox::preferencesPath() {
    return join(libraryPath(), PreferencesFolder);
}

std::string Sandbox::appGroupPath(const std::string& identifier) {
    std::string path = join(join(home(), AppGroupsFolder), identifier);
    if (!FileManager::fileExists(path)) {
        makeFolder(path);
    }
    return path;
}

// Only slashes at the ends of name and at the end of folder are trimmed: "/a/" and "/b/c/" give
// "/a/b/c". An empty folder gives the trimmed name alone, as a relative path.
std::string Sandbox::join(const std::string& folder, const std::string& name) {
    size_t nameStart = name.find_first_not_of('/');
    if (nameStart == std::string::npos) {
        // A name that is empty or all slashes returns the folder unchanged, including its trailing
        // slashes.
        return folder;  // nothing to append
    }
    size_t nameEnd = name.find_last_not_of('/');
    std::string tail = name.substr(nameStart, nameEnd - nameStart + 1);
    if (folder.empty()) {
        return tail;
    }
    size_t folderEnd = folder.find_last_not_of('/');
    if (folderEnd == std::string::npos) {
        return "/" + tail;  // the folder is the root
    }
    return folder.substr(0, folderEnd + 1) + "/" + tail;
}

}  // namespace kit
