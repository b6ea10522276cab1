// Files and stored bytes as the content server sends them: a file goes out as it lies on disk, a piece at a
// time, with every occurrence of a placeholder replaced by a text on the way (the feed's "{server}"), so the
// answer's length is known before its first byte and nothing holds the whole file; and one range of bytes
// when a request asks for one. Only regular files that lie inside the served folder once every link on
// their way is resolved go out. A file with placeholders that is asked for again and again (the feed) is
// kept with its replacements made, for as long as it stays the same on disk (RenderedFiles). Any thread; a
// ServedFile is read from one answer at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/base/Error.h"

namespace httplib {
class DataSink;
struct Request;
struct Response;
}  // namespace httplib

namespace tunavo::content {

class ServedFile {
public:
    // Opens the file when it is a regular file inside `within` (a folder's canonical path) with its links
    // resolved; with a placeholder, one pass over it finds where the placeholder stands (places that do
    // not overlap, from the front, as a search and replace finds them).
    static kit::ErrorOr<std::shared_ptr<ServedFile>> open(const std::filesystem::path& path,
                                                          const std::filesystem::path& within,
                                                          std::string placeholder = {},
                                                          std::string replacement = {});
    ~ServedFile();
    ServedFile(const ServedFile&) = delete;
    ServedFile& operator=(const ServedFile&) = delete;

    // The length of what is sent.
    uint64_t size() const { return m_size; }
    // Up to `length` bytes of what is sent, from `offset`: how many, 0 at the end, -1 when the file cannot
    // be read there any more (cut short since it was opened).
    ssize_t read(uint64_t offset, char* buffer, size_t length) const;

    // The open file, when what is sent is its bytes as they lie (no placeholder replaced), so a sender may
    // hand them to the system itself; -1 otherwise.
    int plainDescriptor() const { return m_places.empty() ? m_descriptor : -1; }

    ServedFile(int descriptor, uint64_t fileSize, std::vector<uint64_t> places, std::string placeholder,
               std::string replacement);  // use open()

private:
    int m_descriptor;
    uint64_t m_fileSize;
    uint64_t m_size;
    std::vector<uint64_t> m_places;  // where the placeholder stands in the file, ascending
    std::string m_placeholder;
    std::string m_replacement;
    mutable std::unique_ptr<char[]> m_scratch;  // the file's bytes of the last read
    mutable size_t m_scratchBytes = 0;
};

// Whether opening failed for want of descriptors (the process's or the system's), not for the file: the
// answer is then 503, never a 404 for a file that exists.
bool isOutOfDescriptors(const kit::Error& error);

// Files with their placeholders replaced, kept whole while they stay the same on disk (the same file, size
// and time of change), so a file asked for again costs no reading and no search. Files larger than
// MaxKeptBytes are not kept. Any thread.
class RenderedFiles {
public:
    static constexpr uint64_t MaxKeptBytes = 16ull << 20;

    // The file's bytes with every placeholder replaced; the same checks as ServedFile::open. Nothing (and no
    // error) for a file too large to keep.
    kit::ErrorOr<std::shared_ptr<const std::string>> get(const std::filesystem::path& path,
                                                         const std::filesystem::path& within,
                                                         const std::string& placeholder,
                                                         const std::string& replacement);

private:
    struct Kept;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<const Kept>> m_kept;
};

// How an answer meets a request's "Range" header. This server honours one range of bytes; a header that
// asks for several, or that it cannot read, gets the whole file (a server may always ignore the header),
// so no request can make an answer larger than the file. A single range that starts past the end cannot
// be met; one that ends past it is cut at the end, however large its end (past 64 bits too).
struct RangeChoice {
    enum class Kind { Whole, Part, Unsatisfiable };
    Kind kind = Kind::Whole;
    uint64_t first = 0;
    uint64_t length = 0;
};
RangeChoice chooseRange(const std::string& header, uint64_t size);

// The body sendFile gives an answer: the file's part from `first`, read as the connection takes it. A sender
// that hands files to the system itself finds it in the answer's provider (std::function::target).
struct FilePartProvider {
    std::shared_ptr<ServedFile> file;
    uint64_t first = 0;
    // Filled before each write, only as large as the pieces asked for (an answer under way holds it).
    std::shared_ptr<std::vector<char>> buffer;
    bool operator()(size_t offset, size_t length, httplib::DataSink& sink) const;
};

// The answer with the file: 200 with all of it, 206 with the one range asked for, 416 for a range past its
// end. Its length is set now; the bytes are read as the connection takes them.
void sendFile(const httplib::Request& request, httplib::Response& response, std::shared_ptr<ServedFile> file,
              const std::string& contentType);
// The same for bytes held in memory, which the answer shares rather than copies.
void sendBytes(const httplib::Request& request, httplib::Response& response,
               std::shared_ptr<const std::string> bytes, const std::string& contentType);

}  // namespace tunavo::content
