// Files and time for tests: a fresh temporary folder removed with everything in it, whole-file reads and
// writes, and the wall clock as a starting time for the manual clock. Header-only and free of the
// application, so the kit's tests and the application's share it; any thread may call these.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace kit::testing {

// What readText gives for a file it cannot open, so a missing file never passes for an empty one.
inline constexpr const char* UnreadableText = "<unreadable>";

// The wall clock as seconds since 1970, for a manual clock that starts at today's date.
inline double realNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The whole file as bytes, or UnreadableText when it cannot be opened.
inline std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return UnreadableText;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Writes the file whole, making the folders it needs.
inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder "<prefix>-XXXXXX" under the system's temporary folder, removed with everything in it when
// the object ends, even where a test took away the owner's permissions on a folder inside it.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::string_view prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror(("cannot make the temporary folder " + pattern).c_str());
            std::abort();
        }
        m_path = pattern;
    }
    ~TemporaryFolder() {
        restoreOwnerPermissions(m_path);
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    std::string operator/(const std::string& name) const { return file(name); }

    // Writes a file below the folder (making its folders) and returns its path.
    std::string write(const std::string& name, const std::string& contents) const {
        const std::string path = file(name);
        writeText(path, contents);
        return path;
    }

private:
    // Gives the owner back every right on each folder below, top down, so that removal can enter them.
    static void restoreOwnerPermissions(const std::filesystem::path& folder) {
        std::error_code ignored;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::error_code listing;
        for (std::filesystem::directory_iterator it(folder, listing), end; !listing && it != end;
             it.increment(listing)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) restoreOwnerPermissions(it->path());
        }
    }

    std::string m_path;
};

}  // namespace kit::testing
