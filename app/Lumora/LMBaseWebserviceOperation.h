// The base of every transfer of the wall: an asynchronous operation that a queue starts and that then runs
// its URL connection on the wall's one network thread ("LMWebserviceOperations", a thread with its own
// run loop). Subclasses say where to go (constructURL), how the request looks (makeURLRequest) and what to
// do with the body (processData); the base owns the state, the connection, the status check, the error
// codes and the one report to its delegate, always on the network thread. start() and cancel() come from
// any thread; everything else runs on the network thread under the operation's recursive lock, which is
// held while the delegate is called (a delegate may queue new operations from its callback).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/Lumora/LMErrors.h"
#include "kit/foundation/data/Value.h"
#include "kit/foundation/loop/OperationQueue.h"
#include "kit/foundation/loop/RunLoopThread.h"
#include "kit/net/HttpRequest.h"
#include "kit/net/HttpResponse.h"
#include "kit/net/UrlConnection.h"
#include "kit/runtime/Object.h"
#include "kit/ui/Application.h"

namespace tunavo {

class LMBaseWebserviceOperation;

// Hears how an operation ended, on the network thread and under the operation's lock; a cancelled operation
// never reports. A delegate must not take a lock here that it holds elsewhere while it calls into an
// operation: LMContentUpdateAgent, which does, handles its reports in a later turn of the network thread.
class ILMWebserviceOperationDelegate {
public:
    virtual ~ILMWebserviceOperationDelegate() = default;
    virtual void webserviceOperationDidFinishWithResult(LMBaseWebserviceOperation& operation,
                                                        const kit::Value& result) = 0;
    virtual void webserviceOperationDidFailWithError(LMBaseWebserviceOperation& operation,
                                                     const LMError& error) = 0;
};

class LMBaseWebserviceOperation : public kit::Operation, public kit::UrlConnectionDelegate {
public:
    enum StateBits : int { Executing = 1, Finished = 2, Cancelled = 4 };
    static constexpr int MaxConcurrentOperations = 2;
    static constexpr const char* NetworkThreadName = "LMWebserviceOperations";
    // The largest answer an operation takes, and the longest its transfer may take: a page's archive
    // (its one entry at most LMZipArchive::MaximumEntrySize, in Base64: 5.6 MB) or a picture of the wall,
    // at 8 KB a second with room to spare. The service calls take less (LMAPIOperation).
    static constexpr uint64_t MaxAnswerBytes = 8 * 1024 * 1024;
    static constexpr double MaxAnswerSeconds = 900;

    // The queue of the facade's calls, clicks and impressions (at most 2 at a time).
    static kit::OperationQueue& sharedWebserviceOperationQueue();
    static kit::RunLoopThread& networkConnectionThread();
    // A queue of the wall's kind: at most 2 operations at a time.
    static std::unique_ptr<kit::OperationQueue> makeQueue(const std::string& name);

    LMBaseWebserviceOperation();
    ~LMBaseWebserviceOperation() override;

    // kit::Operation
    void start() override;
    void cancel() override;
    bool isAsynchronous() const override { return true; }
    bool isExecuting() const override { return (state() & Executing) != 0; }
    bool isFinished() const override { return (state() & Finished) != 0; }
    bool isCancelled() const override { return (state() & Cancelled) != 0; }
    int state() const;
    void setState(int state);

    // Runs the block on the network thread, keeping the operation alive until it has run.
    void performOnNetworkThread(std::function<void(LMBaseWebserviceOperation&)> block);

    // Override points.
    virtual std::optional<kit::Url> constructURL() { return std::nullopt; }
    virtual std::optional<kit::HttpRequest> makeURLRequest();
    // The limits the operation's request is held to.
    virtual uint64_t maximumAnswerBytes() const { return MaxAnswerBytes; }
    virtual double maximumAnswerSeconds() const { return MaxAnswerSeconds; }
    virtual void processData(const kit::Data& data);
    // An accepted response without a body: the base finishes with no result.
    virtual void processEmptyBody();

    // Finishes with the result, or with -1017 when an error is given (the given error is not passed on).
    void completeDataProcessWithResult(const kit::Value& result, const std::optional<kit::Error>& error);
    void finishOperationWithError(const kit::Error& error);
    void finishOperationWithResult(const kit::Value& result);

    // The platform's time for the operation ran out: it ends as cancelled (-999), reported to its
    // delegate, so whoever waits for it goes on; cancel() by its owner stays silent.
    void expire();
    void executeAsBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    void endBackgroundTask();

    std::recursive_mutex& lock() const { return m_lock; }
    std::shared_ptr<ILMWebserviceOperationDelegate> delegate() const;
    void setDelegate(std::shared_ptr<ILMWebserviceOperationDelegate> delegate);
    std::shared_ptr<kit::Object> userData() const;
    void setUserData(const std::shared_ptr<kit::Object>& userData);
    std::optional<kit::HttpRequest> urlRequest() const;
    std::shared_ptr<const kit::HttpResponse> urlResponse() const;
    kit::ui::BackgroundTaskIdentifier backgroundTaskIdentifier() const;
    // Which attempt of its owner the operation belongs to; the owner ignores reports of other attempts.
    uint64_t attempt() const { return m_attempt; }
    void setAttempt(uint64_t attempt) { m_attempt = attempt; }

    // Connection callbacks (network thread).
    void connectionDidReceiveResponse(kit::UrlConnection& connection,
                                      const kit::HttpResponse& response) override;
    void connectionDidReceiveData(kit::UrlConnection& connection, const kit::Data& data) override;
    void connectionDidFinishLoading(kit::UrlConnection& connection) override;
    void connectionDidFailWithError(kit::UrlConnection& connection, const kit::Error& error) override;

protected:
    void startConnection();
    void cancelConnection();
    void returnToDelegateWithError(const LMError& error);
    void returnToDelegateWithResult(const kit::Value& result);
    // Whether the connection callback comes from this operation's live connection.
    bool isCurrentConnection(const kit::UrlConnection& connection) const;
    // The start of the base class, for subclasses that look at their caches first.
    void startBase();

private:
    std::shared_ptr<LMBaseWebserviceOperation> self();

    mutable std::recursive_mutex m_lock;
    int m_state = 0;
    std::shared_ptr<kit::UrlConnection> m_connection;
    kit::Data m_receivedData;
    std::shared_ptr<ILMWebserviceOperationDelegate> m_delegate;
    std::weak_ptr<kit::Object> m_userData;
    std::optional<kit::HttpRequest> m_urlRequest;
    std::shared_ptr<const kit::HttpResponse> m_urlResponse;
    kit::ui::BackgroundTaskIdentifier m_backgroundTaskIdentifier = kit::ui::BackgroundTaskInvalid;
    std::atomic<uint64_t> m_attempt{0};
};

}  // namespace tunavo
