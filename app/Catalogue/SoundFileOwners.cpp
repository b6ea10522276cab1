#include "app/Catalogue/SoundFileOwners.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "app/Catalogue/Sound.h"
#include "app/Catalogue/SoundFileOwnersFile.h"
#include "kit/base/Log.h"
#include "kit/crypto/Sha256.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"

namespace tunavo {

namespace {

constexpr const char* NoSound = "-";
constexpr size_t DigestDigits = 64;

struct Shared {
    std::shared_mutex mutex;
    std::string folder;  // the Library folder whose record is held; empty before the first use
    SoundFileOwners::Record owners;
};

Shared& shared() {
    static Shared record;
    return record;
}

std::string recordPath(const std::string& folder) {
    return kit::Sandbox::join(folder, SoundFileOwners::FileName);
}

std::unexpected<kit::Error> damaged(const std::string& why) {
    return kit::fail(SoundFileOwners::ErrorDomain, SoundFileOwners::DamagedError, why);
}

// The owner a line's first field gives, into `owner`: an ID in its shortest decimal form within int32, or
// "-" for no sound. False: the field is neither.
bool readOwnerField(std::string_view field, std::optional<int32_t>& owner) {
    owner.reset();
    if (field == NoSound) return true;
    int32_t id = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), id);
    if (error != std::errc() || end != field.data() + field.size()) return false;
    if (std::to_string(id) != field) return false;
    owner = id;
    return true;
}

std::string ownerText(const std::optional<int32_t>& owner) {
    return owner ? std::to_string(*owner) : std::string(NoSound);
}

// The record on disk in the folder, or none. Whatever stands at the record's place and is no record (a
// folder, a pipe, a link, a file its owner may not read or over MaxBytes, a damaged record) is moved aside
// under a name of its own, kept for whoever looks, so the next write puts a fresh record there and
// overwrites nothing; `problem` tells why (logged).
SoundFileOwners::Record readRecord(const std::string& folder, std::optional<kit::Error>& problem) {
    const std::string path = recordPath(folder);
    auto text = SoundFileOwnersFile::read(path, SoundFileOwners::MaxBytes);
    if (text && !*text) return {};
    auto record = text ? SoundFileOwners::parse(**text) : std::unexpected(text.error());
    if (record) return std::move(*record);
    problem = record.error();
    if (auto aside = SoundFileOwnersFile::setAside(path); aside) {
        kit::logf("SoundFileOwners: the record is set aside as %s: %s", aside->c_str(),
                  problem->toString().c_str());
    } else {
        kit::logf("SoundFileOwners: the record cannot be read (%s) nor moved aside: %s",
                  problem->toString().c_str(), aside.error().toString().c_str());
    }
    return {};
}

// Under the exclusive lock: the current Library's record in memory, read when another folder's was.
SoundFileOwners::Record& currentRecord(Shared& record) {
    const std::string folder = kit::Sandbox::libraryPath();
    if (record.folder != folder) {
        std::optional<kit::Error> ignored;
        record.owners = readRecord(folder, ignored);
        record.folder = folder;
    }
    return record.owners;
}

kit::ErrorOr<void> writeRecord(const std::string& folder, const SoundFileOwners::Record& owners) {
    if (auto made = kit::FileManager::createDirectory(folder); !made) return made;
    auto written = SoundFileOwnersFile::write(recordPath(folder), SoundFileOwners::format(owners));
    if (!written)
        kit::logf("SoundFileOwners: cannot write the record: %s", written.error().toString().c_str());
    return written;
}

SoundFileOwners::Hold holdIn(const SoundFileOwners::Record& owners, const std::string& name, int32_t id) {
    using Hold = SoundFileOwners::Hold;
    const auto found = owners.find(name);
    if (found == owners.end()) return Hold::Free;
    if (found->second == id) return Hold::Own;
    return found->second && *found->second < 0 ? Hold::Ringtone : Hold::Other;
}

// The sound files directly in a folder: regular files whose names end in ".m4r".
std::vector<std::string> soundFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    auto listed = kit::FileManager::contentsOfDirectory(folder);
    if (!listed) return names;
    for (const auto& name : *listed) {
        if (!name.ends_with(Sound::FileExtension) || name.size() == std::strlen(Sound::FileExtension))
            continue;
        struct stat info {};
        const std::string path = kit::Sandbox::join(folder, name);
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(name);
    }
    return names;
}

}  // namespace

bool SoundFileOwners::isRecordableName(std::string_view name) {
    return !name.empty() && name.find_first_of(std::string_view("\t\n/\0", 4)) == std::string_view::npos;
}

kit::ErrorOr<SoundFileOwners::Record> SoundFileOwners::parse(std::string_view text) {
    if (text.size() > MaxBytes) return damaged("the record is larger than its limit");
    const size_t headingEnd = text.find('\n');
    if (headingEnd == std::string_view::npos) return damaged("the record has no heading");
    const std::string_view heading = text.substr(0, headingEnd);
    if (heading.size() != Heading.size() + 1 + DigestDigits || !heading.starts_with(Heading) ||
        heading[Heading.size()] != ' ')
        return damaged("the record's heading is not this version's");
    const std::string_view body = text.substr(headingEnd + 1);
    if (kit::crypto::Sha256::hexDigest(body) != heading.substr(Heading.size() + 1))
        return damaged("the record's lines are not those it was written with");
    Record record;
    std::string_view last;
    for (size_t start = 0; start < body.size();) {
        const size_t end = body.find('\n', start);
        if (end == std::string_view::npos) return damaged("the record's last line has no end");
        const std::string_view line = body.substr(start, end - start);
        start = end + 1;
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return damaged("a line of the record has no tab");
        std::optional<int32_t> owner;
        const bool ownerRead = readOwnerField(line.substr(0, tab), owner);
        const std::string_view name = line.substr(tab + 1);
        if (!ownerRead || !isRecordableName(name))
            return damaged("a line of the record is not one it writes");
        if (!record.empty() && name <= last) return damaged("the record's names are not in order, or twice");
        record.emplace_hint(record.end(), std::string(name), owner);
        last = name;
    }
    return record;
}

std::string SoundFileOwners::format(const Record& record) {
    std::string body;
    for (const auto& [name, owner] : record) {
        if (!isRecordableName(name)) continue;
        body += ownerText(owner) + "\t" + name + "\n";
    }
    return std::string(Heading) + " " + kit::crypto::Sha256::hexDigest(body) + "\n" + body;
}

std::optional<int32_t> SoundFileOwners::ruleOwner(const std::string& name,
                                                  const std::vector<Claimant>& sounds) {
    std::optional<int32_t> catalogue;
    size_t catalogueCount = 0;
    for (const auto& sound : sounds) {
        if (std::find(sound.names.begin(), sound.names.end(), name) == sound.names.end()) continue;
        if (sound.id < 0) return sound.id;
        if (!catalogue || *catalogue != sound.id) ++catalogueCount;
        catalogue = sound.id;
    }
    if (catalogueCount == 1) return catalogue;
    return std::nullopt;
}

kit::ErrorOr<void> SoundFileOwners::load(const std::vector<Claimant>& sounds) {
    auto& record = shared();
    std::unique_lock lock(record.mutex);
    const std::string folder = kit::Sandbox::libraryPath();
    (void)kit::FileManager::removeLeftoverTemporaries(recordPath(folder));
    std::optional<kit::Error> problem;
    record.owners = readRecord(folder, problem);
    record.folder = folder;
    bool changed = false;
    for (const std::string& place : {folder, kit::Sandbox::documentsPath()}) {
        for (const auto& name : soundFilesIn(place)) {
            if (record.owners.contains(name) || !isRecordableName(name)) continue;
            const auto owner = ruleOwner(name, sounds);
            kit::logf("SoundFileOwners: %s adopted for %s", name.c_str(),
                      owner ? ("sound " + std::to_string(*owner)).c_str() : "no sound");
            record.owners.emplace(name, owner);
            changed = true;
        }
    }
    // What stood in the record's place was moved aside: a fresh record takes it, so the next launch reads
    // one.
    if (changed || problem) {
        KIT_TRY_VOID(writeRecord(folder, record.owners));
    }
    if (problem) return kit::fail(*problem);
    return {};
}

SoundFileOwners::Hold SoundFileOwners::holdOf(const std::string& name, int32_t id) {
    auto& record = shared();
    {
        std::shared_lock lock(record.mutex);
        if (record.folder == kit::Sandbox::libraryPath()) {
            return holdIn(record.owners, name, id);
        }
    }
    std::unique_lock lock(record.mutex);
    return holdIn(currentRecord(record), name, id);
}

kit::ErrorOr<void> SoundFileOwners::noteRingtone(const std::string& name, int32_t id) {
    if (holdOf(name, id) == Hold::Ringtone) {
        auto& record = shared();
        std::unique_lock lock(record.mutex);
        auto& owners = currentRecord(record);
        Record changed = owners;
        changed.erase(name);
        KIT_TRY_VOID(writeRecord(record.folder, changed));
        owners = std::move(changed);
    }
    return noteOwner(name, id);
}

kit::ErrorOr<void> SoundFileOwners::noteOwner(const std::string& name, int32_t id) {
    if (!isRecordableName(name)) {
        kit::logf("SoundFileOwners: a name holding a tab, a line break, NUL or \"/\" is not noted");
        return kit::fail(ErrorDomain, BadNameError, "the name cannot be noted: " + name);
    }
    auto& record = shared();
    std::unique_lock lock(record.mutex);
    auto& owners = currentRecord(record);
    if (const auto found = owners.find(name); found != owners.end()) {
        if (found->second == id) return {};
        return kit::fail(ErrorDomain, NameHeldError, name + " is held by " + ownerText(found->second));
    }
    Record changed = owners;
    changed.emplace(name, id);
    KIT_TRY_VOID(writeRecord(record.folder, changed));
    owners = std::move(changed);
    return {};
}

kit::ErrorOr<void> SoundFileOwners::releaseOwner(const std::string& name, int32_t id) {
    auto& record = shared();
    std::unique_lock lock(record.mutex);
    auto& owners = currentRecord(record);
    const auto found = owners.find(name);
    if (found == owners.end() || found->second != id) return {};
    Record changed = owners;
    changed.erase(name);
    KIT_TRY_VOID(writeRecord(record.folder, changed));
    owners = std::move(changed);
    return {};
}

std::optional<int32_t> SoundFileOwners::adoptFile(const std::string& name,
                                                  const std::vector<Claimant>& sounds) {
    auto& record = shared();
    std::unique_lock lock(record.mutex);
    auto& owners = currentRecord(record);
    if (const auto found = owners.find(name); found != owners.end()) return found->second;
    const auto owner = ruleOwner(name, sounds);
    if (!isRecordableName(name)) return owner;
    kit::logf("SoundFileOwners: %s found and adopted for %s", name.c_str(),
              owner ? ("sound " + std::to_string(*owner)).c_str() : "no sound");
    owners.emplace(name, owner);
    (void)writeRecord(record.folder, owners);  // logged there; the adoption holds for the run
    return owner;
}

}  // namespace tunavo
