// The record of which sound holds a file name, as read from Library. The bytes are read twice: as the
// record's whole text, and as the lines of a record signed here (the heading and the digest over the bytes
// put before them), so that changed lines reach the line reader instead of failing the digest. A text
// read is written back byte for byte; one refused is no record at all. The same bytes on disk give the
// reader the names parse reads, or are kept aside byte for byte when they are no record, and a note over
// them writes a whole record that reads back.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "app/Catalogue/SoundFileOwners.h"
#include "app/Catalogue/SoundFileOwnersFile.h"
#include "fuzz/FuzzSupport.h"
#include "kit/crypto/Sha256.h"
#include "kit/foundation/system/Sandbox.h"

namespace {

using tunavo::SoundFileOwners;
using tunavo::fuzz::require;

// A home of its own for each text, so the record is read anew (it is read once for each Library folder).
class FreshHome {
public:
    FreshHome() : m_base(kit::Sandbox::home()) {
        static unsigned long count = 0;
        m_path = m_base + "/ledger-" + std::to_string(++count);
        std::filesystem::create_directories(m_path);
        kit::Sandbox::setHome(m_path);
    }
    ~FreshHome() {
        kit::Sandbox::setHome(m_base);
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    FreshHome(const FreshHome&) = delete;
    FreshHome& operator=(const FreshHome&) = delete;

private:
    std::string m_base;
    std::string m_path;
};

std::string contentsOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void readAsRecord(const std::string& text) {
    const auto record = SoundFileOwners::parse(text);
    if (record) {
        require(SoundFileOwners::format(*record) == text, "a record read is written back byte for byte");
    } else {
        require(record.error().code == SoundFileOwners::DamagedError, "a text refused is told as damaged");
    }

    // The same bytes as the record on disk: what the reader holds is what parse reads, or nothing.
    FreshHome home;
    std::filesystem::create_directories(kit::Sandbox::libraryPath());
    const std::string path = kit::Sandbox::join(kit::Sandbox::libraryPath(), SoundFileOwners::FileName);
    {
        std::ofstream file(path, std::ios::binary);
        file << text;
    }
    if (record) {
        for (const auto& [name, note] : *record) {
            require(SoundFileOwners::holdOf(name, note.owner.value_or(0)) ==
                        (note.owner ? SoundFileOwners::Hold::Own : SoundFileOwners::Hold::Other),
                    "each name read is held as read");
        }
    } else {
        require(SoundFileOwners::holdOf("fuzz note.m4r", 1) == SoundFileOwners::Hold::Free,
                "nothing of a text refused is believed");
        require(contentsOf(path + std::string(tunavo::SoundFileOwnersFile::SetAsideMark) + "1") == text,
                "a text refused is kept aside byte for byte");
    }
    // A note written over it is a whole record again, which reads back with the note.
    const std::string name = "fuzz note.m4r";
    if (SoundFileOwners::noteOwner(name, 1)) {
        const auto again = SoundFileOwners::parse(contentsOf(path));
        require(again.has_value() && again->at(name).owner == 1,
                "the record written reads back with the note");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    const std::string text = tunavo::fuzz::text(data, size);
    readAsRecord(text);
    readAsRecord(std::string(SoundFileOwners::Heading) + " " + kit::crypto::Sha256::hexDigest(text) + "\n" +
                 text);
    return 0;
}
