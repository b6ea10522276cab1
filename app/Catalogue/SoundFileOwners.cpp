#include "app/Catalogue/SoundFileOwners.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "kit/base/Log.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"

namespace tunavo {

namespace {

struct Ledger {
    std::mutex mutex;
    std::string folder;  // the Library folder read; empty before the first use
    std::unordered_map<std::string, int32_t> owners;
};

Ledger& ledger() {
    static Ledger shared;
    return shared;
}

// One line "<ID>\t<name>" (without its end) as noteOwner writes it, or nothing. An ID in another form
// than the shortest ("07", "-0") would be written back otherwise, so it is no line of the ledger.
std::optional<std::pair<int32_t, std::string>> ledgerNote(std::string_view line) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab + 1 >= line.size()) return std::nullopt;
    if (line.find('\t', tab + 1) != std::string_view::npos) return std::nullopt;
    int32_t id = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + tab, id);
    if (error != std::errc() || end != line.data() + tab) return std::nullopt;
    if (std::to_string(id) != line.substr(0, tab)) return std::nullopt;
    return std::pair(id, std::string(line.substr(tab + 1)));
}

// At most MaxBytes of the ledger at path; a ledger not written yet is empty.
std::string readLedgerText(const std::string& path) {
    std::string text;
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        if (errno != ENOENT)
            kit::logf("SoundFileOwners: cannot open %s: %s", path.c_str(), std::strerror(errno));
        return text;
    }
    // One byte past the limit tells a ledger over it from one that ends there.
    char buffer[64 * 1024];
    while (text.size() <= SoundFileOwners::MaxBytes) {
        const ssize_t got = ::read(file, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // What was read stands; a line the failure cut is passed over as one cut short.
            kit::logf("SoundFileOwners: cannot read %s: %s", path.c_str(), std::strerror(errno));
            break;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(file);
    if (text.size() > SoundFileOwners::MaxBytes) {
        text.resize(SoundFileOwners::MaxBytes);
        kit::logf("SoundFileOwners: only the first %llu bytes of the ledger are read",
                  static_cast<unsigned long long>(SoundFileOwners::MaxBytes));
    }
    return text;
}

// Under the ledger's lock: the notes of the current Library folder.
std::unordered_map<std::string, int32_t>& ownersOfLibrary(Ledger& shared) {
    const std::string folder = kit::Sandbox::libraryPath();
    if (shared.folder == folder) return shared.owners;
    shared.folder = folder;
    shared.owners =
        SoundFileOwners::parse(readLedgerText(kit::Sandbox::join(folder, SoundFileOwners::FileName)));
    return shared.owners;
}

// Adds the line in one write at the end of the file, so a write cut short spoils that line alone.
bool append(const std::string& folder, const std::string& line) {
    (void)kit::FileManager::createDirectory(folder);
    const std::string path = kit::Sandbox::join(folder, SoundFileOwners::FileName);
    const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file < 0) {
        kit::logf("SoundFileOwners: cannot open %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    // After a line cut short, the new one starts a line of its own.
    std::string text = line;
    char last = '\n';
    if (const off_t size = ::lseek(file, 0, SEEK_END);
        size > 0 && ::pread(file, &last, 1, size - 1) == 1 && last != '\n')
        text.insert(text.begin(), '\n');
    const ssize_t written = ::write(file, text.data(), text.size());
    const int error = errno;
    ::close(file);
    if (written != static_cast<ssize_t>(text.size())) {
        kit::logf("SoundFileOwners: cannot write %s: %s", path.c_str(),
                  written < 0 ? std::strerror(error) : "written in part");
        return false;
    }
    return true;
}

}  // namespace

std::unordered_map<std::string, int32_t> SoundFileOwners::parse(std::string_view text) {
    std::unordered_map<std::string, int32_t> owners;
    for (size_t start = 0, end = 0; (end = text.find('\n', start)) != std::string_view::npos;
         start = end + 1) {
        if (auto note = ledgerNote(text.substr(start, end - start)))
            owners.emplace(std::move(note->second), note->first);
    }
    return owners;
}

std::optional<int32_t> SoundFileOwners::ownerOf(const std::string& name) {
    auto& shared = ledger();
    std::lock_guard lock(shared.mutex);
    const auto& owners = ownersOfLibrary(shared);
    const auto found = owners.find(name);
    if (found == owners.end()) return std::nullopt;
    return found->second;
}

bool SoundFileOwners::noteOwner(const std::string& name, int32_t id) {
    auto& shared = ledger();
    std::lock_guard lock(shared.mutex);
    // Such a name would be read back as another line, or none.
    if (name.empty() || name.find_first_of("\t\n") != std::string::npos) {
        kit::logf("SoundFileOwners: a name holding a tab or line break is not noted");
        return false;
    }
    auto& owners = ownersOfLibrary(shared);
    const auto [found, added] = owners.emplace(name, id);
    if (!added) return found->second == id;
    (void)append(shared.folder, std::to_string(id) + "\t" + name + "\n");
    return true;
}

}  // namespace tunavo
