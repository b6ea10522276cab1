// The ledger of which catalogue sound owns a file name, as read from Library: the bytes are the ledger's
// text. Its lines stand alone: the text reads as its whole lines one by one, the first note of a name
// standing. Each line read is written back byte for byte when its owner is noted in a fresh Library, so
// the ledger written holds the first line of each name read, in order, and reads back the same.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unordered_map>

#include "app/Catalogue/SoundFileOwners.h"
#include "fuzz/FuzzSupport.h"
#include "kit/foundation/system/Sandbox.h"

namespace {

using tunavo::SoundFileOwners;
using tunavo::fuzz::require;

// A home of its own for each input, so the ledger starts empty (it is read once for each Library folder).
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
    const auto owners = SoundFileOwners::parse(text);

    FreshHome home;
    std::unordered_map<std::string, int32_t> lineByLine;
    std::string written;
    for (size_t start = 0, end = 0; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start + 1);
        const auto note = SoundFileOwners::parse(line);
        require(note.size() <= 1, "a line holds one note at most");
        if (note.empty()) continue;
        const auto& [name, id] = *note.begin();
        const auto [first, added] = lineByLine.emplace(name, id);
        require(SoundFileOwners::noteOwner(name, id) == (first->second == id),
                "a name read is noted, for its first owner only");
        if (added) written += line;
    }
    require(lineByLine == owners, "the text reads as its lines one by one");

    std::ifstream file(kit::Sandbox::join(kit::Sandbox::libraryPath(), SoundFileOwners::FileName),
                       std::ios::binary);
    const std::string ledger{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    require(ledger == written, "each line read is written back as it was");
    require(SoundFileOwners::parse(ledger) == owners, "the ledger written reads back the same");
    return 0;
}
