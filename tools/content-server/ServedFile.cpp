#include "tools/content-server/ServedFile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace tunavo::content {

namespace {

constexpr const char* ServedFileErrorDomain = "ContentServer.ServedFile";
// The piece read from disk at a time, when searching and when sending.
constexpr size_t PieceBytes = 256 * 1024;
constexpr const char* RangeUnit = "bytes=";
constexpr const char* PlainTextType = "text/plain; charset=utf-8";

// pread to the end of the piece or of the file, retried when interrupted: how many bytes, or -1.
ssize_t readFully(int descriptor, char* buffer, size_t length, uint64_t offset) {
    size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(descriptor, buffer + done, length - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += size_t(got);
    }
    return ssize_t(done);
}

// A file opened for serving, closed with this object.
struct OpenFile {
    int descriptor = -1;
    struct stat status {};
    OpenFile() = default;
    OpenFile(OpenFile&& other) noexcept
        : descriptor(std::exchange(other.descriptor, -1)), status(other.status) {}
    OpenFile& operator=(OpenFile&&) = delete;
    ~OpenFile() {
        if (descriptor >= 0) ::close(descriptor);
    }
    int release() { return std::exchange(descriptor, -1); }
};

// Whether the open file's own path, every link on its way resolved, lies inside the folder. The path is the
// one the system keeps for the descriptor, so a link changed after the opening cannot lead elsewhere; where
// the system shows no such path, the path is resolved again and must lead to the same file.
bool liesInside(const OpenFile& file, const std::filesystem::path& path,
                const std::filesystem::path& within) {
    std::error_code error;
    std::filesystem::path resolved =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(file.descriptor), error);
    if (error) {
        resolved = std::filesystem::canonical(path, error);
        struct stat again {};
        if (error || ::stat(resolved.c_str(), &again) != 0 || again.st_dev != file.status.st_dev ||
            again.st_ino != file.status.st_ino)
            return false;
    }
    const std::string& root = within.native();
    const std::string& name = resolved.native();
    if (root.empty() || name.size() <= root.size() || name.compare(0, root.size(), root) != 0) return false;
    return root.back() == '/' || name[root.size()] == '/';
}

// The file at the path when it is a regular file inside the folder; opening never waits (a link to a pipe
// or a device is refused, not read).
kit::ErrorOr<OpenFile> openInside(const std::filesystem::path& path, const std::filesystem::path& within) {
    OpenFile file;
    file.descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file.descriptor < 0)
        return kit::fail(ServedFileErrorDomain, errno, path.string() + ": " + std::strerror(errno));
    if (::fstat(file.descriptor, &file.status) != 0 || !S_ISREG(file.status.st_mode))
        return kit::fail(ServedFileErrorDomain, EINVAL, path.string() + " is not a readable file");
    if (!liesInside(file, path, within))
        return kit::fail(ServedFileErrorDomain, EACCES, path.string() + " lies outside the served folder");
    return file;
}

// Where the placeholder stands in the file, found piece by piece: each piece keeps the last
// (placeholder length - 1) bytes of the one before, so an occurrence across two pieces is found once.
kit::ErrorOr<std::vector<uint64_t>> findPlaces(int descriptor, uint64_t fileSize, const std::string& needle) {
    std::vector<uint64_t> places;
    if (needle.empty() || fileSize < needle.size()) return places;
    const std::unique_ptr<char[]> buffer(new char[PieceBytes + needle.size()]);
    char* const piece = buffer.get();
    uint64_t pieceStart = 0;  // the file offset of piece[0]
    size_t kept = 0;          // bytes carried over from the last piece
    uint64_t searchFrom = 0;  // no occurrence may start before this (the end of the last one found)
    while (pieceStart + kept < fileSize) {
        const ssize_t got = readFully(descriptor, piece + kept, PieceBytes, pieceStart + kept);
        if (got < 0) return kit::fail(ServedFileErrorDomain, errno, std::strerror(errno));
        if (got == 0) break;  // cut short meanwhile: what it holds
        const std::string_view text(piece, kept + size_t(got));
        size_t at = searchFrom > pieceStart ? size_t(searchFrom - pieceStart) : 0;
        while ((at = text.find(needle, at)) != std::string_view::npos) {
            places.push_back(pieceStart + at);
            at += needle.size();
            searchFrom = pieceStart + at;
        }
        const size_t carry = std::min(text.size(), needle.size() - 1);
        std::memmove(piece, piece + text.size() - carry, carry);
        pieceStart += text.size() - carry;
        kept = carry;
    }
    return places;
}

std::string_view withoutBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Decimal digits only; a number past 64 bits is taken as the largest there is (it lies past any file).
std::optional<uint64_t> number(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) return UINT64_MAX;
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void answerUnsatisfiable(httplib::Response& response, uint64_t size) {
    response.status = 416;
    response.set_header("Content-Range", "bytes */" + std::to_string(size));
    response.set_content("range not satisfiable\n", PlainTextType);
}

// Sets status and headers for the choice; false when the answer is complete already (416).
bool prepareRange(const httplib::Request& request, httplib::Response& response, uint64_t size,
                  RangeChoice& choice) {
    response.set_header("Accept-Ranges", "bytes");
    choice =
        request.has_header("Range") ? chooseRange(request.get_header_value("Range"), size) : RangeChoice{};
    if (choice.kind == RangeChoice::Kind::Unsatisfiable) {
        answerUnsatisfiable(response, size);
        return false;
    }
    if (choice.kind == RangeChoice::Kind::Whole) {
        choice.first = 0;
        choice.length = size;
        return true;
    }
    response.status = 206;
    response.set_header("Content-Range", "bytes " + std::to_string(choice.first) + "-" +
                                             std::to_string(choice.first + choice.length - 1) + "/" +
                                             std::to_string(size));
    return true;
}

}  // namespace

bool isOutOfDescriptors(const kit::Error& error) {
    return error.domain == ServedFileErrorDomain && (error.code == EMFILE || error.code == ENFILE);
}

kit::ErrorOr<std::shared_ptr<ServedFile>> ServedFile::open(const std::filesystem::path& path,
                                                           const std::filesystem::path& within,
                                                           std::string placeholder, std::string replacement) {
    auto file = openInside(path, within);
    if (!file) return kit::fail(file.error());
    const uint64_t fileSize = uint64_t(file->status.st_size);
    auto places = findPlaces(file->descriptor, fileSize, placeholder);
    if (!places) return kit::fail(places.error());
    return std::make_shared<ServedFile>(file->release(), fileSize, std::move(*places), std::move(placeholder),
                                        std::move(replacement));
}

struct RenderedFiles::Kept {
    std::string path;
    std::string placeholder;
    std::string replacement;
    dev_t device;
    ino_t inode;
    off_t size;
    timespec changed;
    timespec modified;
    std::shared_ptr<const std::string> bytes;

    bool isFor(const std::string& p, const std::string& from, const std::string& to) const {
        return path == p && placeholder == from && replacement == to;
    }
    bool isStill(const struct stat& status) const {
        return device == status.st_dev && inode == status.st_ino && size == status.st_size &&
               changed.tv_sec == status.st_ctim.tv_sec && changed.tv_nsec == status.st_ctim.tv_nsec &&
               modified.tv_sec == status.st_mtim.tv_sec && modified.tv_nsec == status.st_mtim.tv_nsec;
    }
};

kit::ErrorOr<std::shared_ptr<const std::string>> RenderedFiles::get(const std::filesystem::path& path,
                                                                    const std::filesystem::path& within,
                                                                    const std::string& placeholder,
                                                                    const std::string& replacement) {
    auto file = openInside(path, within);
    if (!file) return kit::fail(file.error());
    if (uint64_t(file->status.st_size) > MaxKeptBytes) return std::shared_ptr<const std::string>();
    {
        std::lock_guard lock(m_mutex);
        for (const auto& kept : m_kept) {
            if (kept->isFor(path.native(), placeholder, replacement) && kept->isStill(file->status))
                return kept->bytes;
        }
    }
    // Read whole and replaced in one pass; a file cut short meanwhile gives what it holds.
    std::string text(size_t(file->status.st_size), '\0');
    const ssize_t got = readFully(file->descriptor, text.data(), text.size(), 0);
    if (got < 0) return kit::fail(ServedFileErrorDomain, errno, path.string() + ": " + std::strerror(errno));
    text.resize(size_t(got));
    auto rendered = std::make_shared<std::string>();
    if (placeholder.empty()) {
        *rendered = std::move(text);
    } else {
        rendered->reserve(text.size());
        size_t done = 0;
        for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, done)) {
            rendered->append(text, done, at - done).append(replacement);
            done = at + placeholder.size();
        }
        rendered->append(text, done, std::string::npos);
    }
    const auto& status = file->status;
    auto kept = std::make_shared<const Kept>(Kept{path.native(), placeholder, replacement, status.st_dev,
                                                  status.st_ino, status.st_size, status.st_ctim,
                                                  status.st_mtim, std::move(rendered)});
    std::lock_guard lock(m_mutex);
    // One version of each file is kept: the newest read.
    std::erase_if(m_kept,
                  [&](const auto& old) { return old->isFor(path.native(), placeholder, replacement); });
    m_kept.push_back(kept);
    return kept->bytes;
}

ServedFile::ServedFile(int descriptor, uint64_t fileSize, std::vector<uint64_t> places,
                       std::string placeholder, std::string replacement)
    : m_descriptor(descriptor),
      m_fileSize(fileSize),
      m_size(fileSize + places.size() * replacement.size() - places.size() * placeholder.size()),
      m_places(std::move(places)),
      m_placeholder(std::move(placeholder)),
      m_replacement(std::move(replacement)) {}

ServedFile::~ServedFile() {
    ::close(m_descriptor);
}

ssize_t ServedFile::read(uint64_t offset, char* buffer, size_t length) const {
    if (offset >= m_size || length == 0) return 0;
    length = size_t(std::min<uint64_t>(length, m_size - offset));
    // In what is sent, the i-th placeholder's replacement starts at places[i] + i * (replacement -
    // placeholder).
    const int64_t growth = int64_t(m_replacement.size()) - int64_t(m_placeholder.size());
    auto sentStart = [&](size_t i) { return uint64_t(int64_t(m_places[i]) + int64_t(i) * growth); };
    // The number of replacements that start at or before the offset.
    size_t next = 0;
    for (size_t high = m_places.size(); next < high;) {
        const size_t middle = next + (high - next) / 2;
        if (sentStart(middle) <= offset)
            next = middle + 1;
        else
            high = middle;
    }
    size_t done = 0;
    uint64_t position = 0;  // in the file
    if (next > 0 && offset < sentStart(next - 1) + m_replacement.size()) {
        const size_t within = size_t(offset - sentStart(next - 1));
        done = std::min(length, m_replacement.size() - within);
        std::memcpy(buffer, m_replacement.data() + within, done);
        position = m_places[next - 1] + m_placeholder.size();
    } else {
        position = uint64_t(int64_t(offset) - int64_t(next) * growth);
    }
    if (done == length) return ssize_t(done);
    // One read of the file's bytes from here; the placeholders within are replaced as they are met, and
    // what does not fit waits for the next call.
    // As many of the file's bytes as are asked for: where replacements are shorter than the placeholder,
    // that gives fewer, and the caller asks again for the rest.
    const size_t wanted = size_t(std::min<uint64_t>({length - done, PieceBytes, m_fileSize - position}));
    // Only as large as the pieces asked for (an answer under way holds it).
    if (m_scratchBytes < wanted) {
        m_scratch.reset(new char[wanted]);
        m_scratchBytes = wanted;
    }
    const ssize_t got = wanted == 0 ? 0 : readFully(m_descriptor, m_scratch.get(), wanted, position);
    if (got < 0 || size_t(got) < wanted) return done > 0 ? ssize_t(done) : -1;  // cut short meanwhile
    const uint64_t start = position;
    const uint64_t end = position + uint64_t(got);
    while (done < length) {
        const uint64_t place = next < m_places.size() ? m_places[next] : m_fileSize;
        if (position < place) {
            if (position >= end) break;  // the rest of the piece waits for the next call
            const size_t count = size_t(std::min<uint64_t>(std::min(place, end) - position, length - done));
            std::memcpy(buffer + done, m_scratch.get() + (position - start), count);
            done += count;
            position += count;
            continue;
        }
        if (next == m_places.size()) break;
        const size_t count = std::min(length - done, m_replacement.size());
        std::memcpy(buffer + done, m_replacement.data(), count);
        done += count;
        if (count < m_replacement.size()) break;
        position += m_placeholder.size();
        ++next;
    }
    return ssize_t(done);
}

RangeChoice chooseRange(const std::string& header, uint64_t size) {
    std::string_view text = withoutBlanks(header);
    const std::string_view unit = RangeUnit;
    if (text.size() < unit.size() || strncasecmp(text.data(), unit.data(), unit.size()) != 0) return {};
    text.remove_prefix(unit.size());
    if (text.find(',') != std::string_view::npos) return {};  // several ranges: the whole file
    text = withoutBlanks(text);
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos) return {};
    const std::string_view firstText = text.substr(0, dash);
    const std::string_view lastText = text.substr(dash + 1);
    RangeChoice choice;
    choice.kind = RangeChoice::Kind::Part;
    if (firstText.empty()) {
        // The last n bytes.
        auto suffix = number(lastText);
        if (!suffix) return {};
        if (*suffix == 0 || size == 0) return {RangeChoice::Kind::Unsatisfiable, 0, 0};
        choice.length = std::min(*suffix, size);
        choice.first = size - choice.length;
        return choice;
    }
    auto first = number(firstText);
    auto last = lastText.empty() ? std::optional<uint64_t>(UINT64_MAX) : number(lastText);
    if (!first || !last || *last < *first) return {};
    if (*first >= size) return {RangeChoice::Kind::Unsatisfiable, 0, 0};
    choice.first = *first;
    choice.length = std::min(*last, size - 1) - *first + 1;
    return choice;
}

void sendFile(const httplib::Request& request, httplib::Response& response, std::shared_ptr<ServedFile> file,
              const std::string& contentType) {
    RangeChoice range;
    if (!prepareRange(request, response, file->size(), range)) return;
    if (range.length == 0) {
        response.set_content("", contentType);
        return;
    }
    response.set_content_provider(
        size_t(range.length), contentType,
        FilePartProvider{std::move(file), range.first, std::make_shared<std::vector<char>>()});
}

bool FilePartProvider::operator()(size_t offset, size_t length, httplib::DataSink& sink) const {
    const size_t piece = std::min(length, PieceBytes);
    if (buffer->size() < piece) buffer->resize(piece);
    const ssize_t got = file->read(first + offset, buffer->data(), piece);
    // A file cut short since its length went out: the connection ends before its announced end.
    if (got <= 0) return false;
    return sink.write(buffer->data(), size_t(got));
}

void sendBytes(const httplib::Request& request, httplib::Response& response,
               std::shared_ptr<const std::string> bytes, const std::string& contentType) {
    RangeChoice range;
    if (!prepareRange(request, response, bytes->size(), range)) return;
    if (range.length == 0) {
        response.set_content("", contentType);
        return;
    }
    const size_t first = size_t(range.first);
    response.set_content_provider(
        size_t(range.length), contentType,
        [bytes = std::move(bytes), first](size_t offset, size_t length, httplib::DataSink& sink) {
            return sink.write(bytes->data() + first + offset, std::min(length, PieceBytes));
        });
}

}  // namespace tunavo::content
