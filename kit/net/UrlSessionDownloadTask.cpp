/*
 * Creates a uniquely named file before the transfer starts, writes each piece of the body to it,
 * and closes it when the task ends. The path then goes to the handler, or the file is removed at
 * once. One mutex guards descriptor, path and handler, because a cancel can end the task while the
 * network thread is writing.
 */
#include "kit/net/UrlSessionDownloadTask.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/net/UrlError.h"
#include "kit/runtime/Class.h"

namespace kit {

KIT_DEFINE_CLASS(UrlSessionDownloadTask, "NSURLSessionDownloadTask")

namespace {

constexpr const char* DownloadFileSuffix = ".tmp";

void removeDownloadFile(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

}  // namespace

UrlSessionDownloadTask::UrlSessionDownloadTask(std::shared_ptr<UrlSession> session, HttpRequest request,
                                               Completion completion)
    : UrlSessionTask(std::move(session), std::move(request)), m_completion(std::move(completion)) {}

UrlSessionDownloadTask::~UrlSessionDownloadTask() {
    // A task that was never resumed to its end leaves nothing behind.
    if (m_file >= 0) {
        ::close(m_file);
        // For instance, a cancel during prepare() can run finish() before the new file is stored;
        // the file is then removed here.
        removeDownloadFile(m_path);
    }
}

bool UrlSessionDownloadTask::isDownloadFileName(std::string_view name) {
    const std::string_view prefix = FilePrefix;
    const std::string_view suffix = DownloadFileSuffix;
    // The prefix has 18 characters and the suffix 4, so a name of 22 or fewer is refused, which
    // also keeps the subtraction below from wrapping. "CFNetworkDownload_a1B2c3.tmp" has 28,
    // leaving "a1B2c3" to check.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    return FileManager::isTemporaryLetters(
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

ErrorOr<void> UrlSessionDownloadTask::prepare() {
    std::string leaf(FilePrefix);
    leaf.append("XXXXXX").append(DownloadFileSuffix);
    const std::string name = Sandbox::join(Sandbox::tmpPath(), leaf);
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    // mkostemps replaces the six X's in place, so it needs a writable, NUL-terminated buffer and
    // the count of characters after them, here 4.
    const int file = ::mkostemps(pattern.data(), int(std::strlen(DownloadFileSuffix)), O_CLOEXEC);
    if (file < 0) return fail(urlError(URLErrorCannotCreateFile, std::strerror(errno)));
    std::lock_guard lock(m_fileMutex);
    m_file = file;
    m_path = pattern.data();
    return {};
}

bool UrlSessionDownloadTask::receive(const char* bytes, size_t length) {
    std::lock_guard lock(m_fileMutex);
    if (m_file < 0) return false;  // the task has ended meanwhile
    while (length > 0) {
        const ssize_t written = ::write(m_file, bytes, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            // Kept because errno may have changed by the time storeFailure() is called.
            m_writeError = errno;
            return false;
        }
        // write() may take fewer bytes than asked; the loop goes on with the rest.
        bytes += written;
        length -= size_t(written);
    }
    return true;
}

// complete() calls this with m_mutex held, so m_fileMutex is the inner lock: code holding
// m_fileMutex must not take m_mutex.
Error UrlSessionDownloadTask::storeFailure() const {
    std::lock_guard lock(m_fileMutex);
    return urlError(URLErrorCannotWriteToFile, m_writeError ? std::strerror(m_writeError) : std::string());
}

void UrlSessionDownloadTask::finish(const std::shared_ptr<SerialQueue>& queue,
                                    std::shared_ptr<UrlSession> session,
                                    std::shared_ptr<const HttpResponse> response,
                                    std::optional<Error> error) {
    Completion completion;
    std::optional<std::string> location;
    {
        std::lock_guard lock(m_fileMutex);
        completion = std::move(m_completion);
        m_completion = nullptr;
        // The file is closed whatever the outcome, but a failed close is reported only when there
        // is no earlier error.
        if (m_file >= 0 && ::close(m_file) != 0 && !error) {
            error = urlError(URLErrorCannotWriteToFile, std::strerror(errno));
        }
        // Makes a later receive() return false and the destructor leave the file to the handler's
        // block.
        m_file = -1;
        // What a failed task wrote is of no use to anyone: it goes now, not when the handler has run.
        if (error || !completion) {
            removeDownloadFile(m_path);
        } else if (!m_path.empty()) {
            location = m_path;
        }
        m_path.clear();
    }
    if (!completion) {
        return;
    }
    queue->async([completion = std::move(completion), location = std::move(location),
                  response = std::move(response), error = std::move(error), session = std::move(session)] {
        completion(location, response, error);
        // If the handler has moved the file away, this unlink finds nothing and its result is
        // ignored.
        if (location) removeDownloadFile(*location);
    });
}

}  // namespace kit
