// Sends the text of one file to the content server as an HTTP POST with the single form field "content",
// and tells its delegate the answer's body (a status from 200 to 299) or the failure. At most one request
// runs: asking again for the same file while it runs changes nothing, another file cancels the running
// one. Releasing the uploader cancels its request, whose outcome then reaches nobody. Main thread (the
// transfer runs on the network thread; its outcome comes back on the main queue).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/base/Error.h"
#include "kit/base/Weak.h"
#include "kit/foundation/system/Url.h"
#include "kit/net/HttpRequestOperation.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class TNVUploaderProtocol {
public:
    virtual ~TNVUploaderProtocol() = default;
    virtual void itemUploadedWithString(const std::string& text) = 0;
    virtual void failedToUploadItem(const std::optional<kit::Error>& error) = 0;
};

class TNVUploader : public kit::Object {
    KIT_OBJECT(TNVUploader, kit::Object)
public:
    static constexpr const char* ContentField = "content";
    static constexpr const char* ErrorDomain = "TNVUploaderErrorDomain";
    // The largest answer taken: the public link, a line of text.
    static constexpr uint64_t MaxAnswerBytes = 64 * 1024;
    // The longest an upload and its answer may take: the largest upload the server takes (20 MB) at
    // 12 KB a second.
    static constexpr double MaxExchangeSeconds = 1800;

    ~TNVUploader() override;

    void uploadFileAtPath(const std::string& path, const kit::Url& url);
    void sendSoundRequestToUrl(const kit::Url& url);
    void stopDownload();

    const std::optional<std::string>& fileToUpload() const { return m_fileToUpload; }
    void setDelegate(kit::Weak<TNVUploaderProtocol> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<kit::HttpRequestOperation>& requestOperation() const { return m_requestOperation; }

protected:
    TNVUploader() = default;

private:
    void fail(const kit::Error& error);
    bool isCurrent(const kit::HttpRequestOperation& operation) const;

    std::optional<std::string> m_fileToUpload;
    kit::Weak<TNVUploaderProtocol> m_delegate;
    std::shared_ptr<kit::HttpRequestOperation> m_requestOperation;
    bool m_inFlight = false;  // started and its outcome not yet delivered on the main thread
};

}  // namespace tunavo
