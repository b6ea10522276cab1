// The record of which sound holds a file name, as read from Library: the bytes are the record's text. A
// text read is written back byte for byte; one refused is no record at all. The same bytes on disk give
// the reader the names parse reads, and a note over them writes a whole record that reads back.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "app/Catalogue/SoundFileOwners.h"
#include "fuzz/FuzzSupport.h"
#include "kit/foundation/system/Sandbox.h"

namespace {

using tunavo::SoundFileOwners;
using tunavo::fuzz::require;

// A home of its own for each input, so the record is read anew (it is read once for each Library folder).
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
    const std::string& path() const { return m_path; }

private:
    std::string m_base;
    std::string m_path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    const std::string text = tunavo::fuzz::text(data, size);
    const auto record = SoundFileOwners::parse(text);
    if (record) {
        require(SoundFileOwners::format(*record) == text, "a record read is written back byte for byte");
    } else {
        require(record.error().code == SoundFileOwners::DamagedError, "a text refused is told as damaged");
    }

    // The same bytes as the record on disk: what the reader holds is what parse reads, or nothing.
    FreshHome home;
    std::filesystem::create_directories(kit::Sandbox::libraryPath());
    {
        std::ofstream file(kit::Sandbox::join(kit::Sandbox::libraryPath(), SoundFileOwners::FileName),
                           std::ios::binary);
        file << text;
    }
    if (record) {
        for (const auto& [name, note] : *record) {
            require(SoundFileOwners::holdOf(name, note.owner.value_or(0)) ==
                        (note.owner ? SoundFileOwners::Hold::Own : SoundFileOwners::Hold::Other),
                    "each name read is held as read");
        }
    }
    // A note written over it is a whole record again, which reads back with the note.
    const std::string name = "fuzz note.m4r";
    if (SoundFileOwners::noteOwner(name, 1)) {
        std::ifstream file(kit::Sandbox::join(kit::Sandbox::libraryPath(), SoundFileOwners::FileName),
                           std::ios::binary);
        const std::string written{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        const auto again = SoundFileOwners::parse(written);
        require(again.has_value() && again->at(name).owner == 1,
                "the record written reads back with the note");
    }
    return 0;
}
