// One HTTP exchange on the network thread: a libcurl easy handle set up from an HttpRequest, the final
// response's header gathered (headers of redirect responses are dropped), the body handed on in pieces
// that the receiver may refuse to pause the transfer, held to the request's size and time limits, and one
// completion.
// Shared by its owner and, while it runs, by the network thread. start/cancel/resume from any thread;
// handlers run on the network thread.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/base/Error.h"
#include "kit/net/HttpRequest.h"
#include "kit/net/HttpResponse.h"

namespace kit {

class HttpTransfer : public std::enable_shared_from_this<HttpTransfer> {
public:
    enum class BodyResult { Taken, Pause, Stop };

    struct Handlers {
        // The final response's header, once, before any body and before a successful completion.
        std::function<void(std::shared_ptr<const HttpResponse>)> response;
        // A piece of the body: Taken, or Pause to refuse it and pause the transfer until resume() (the
        // same bytes then come again), or Stop to end the transfer as unable to store its body. The bytes
        // decoded after a refused piece wait in the transfer, counted against the size limit.
        std::function<BodyResult(const char* bytes, size_t length)> body;
        // Once, at the end: nothing for a complete response (whatever its status), else the error. Not
        // called after cancel().
        std::function<void(std::optional<Error>)> completion;
        // After a turn of the network thread that handed on body pieces, once no more are waiting: a
        // receiver that gathers pieces passes them on now rather than holding them while the network is
        // slow. Optional.
        std::function<void()> drained;
    };

    static std::shared_ptr<HttpTransfer> create(HttpRequest request, Handlers handlers);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Any thread. A transfer starts at most once. While the internet is not reachable it completes at
    // once with the not-connected error.
    void start();
    // Any thread: stops the transfer; no handler starts after this returns (one under way may finish).
    void cancel();
    // Any thread: lets a paused transfer go on, the bytes it holds handed on first.
    void resume();
    bool isCancelled() const { return m_cancelled; }

    // Network thread.
    void begin();  // the started transfer's first step: configure and run, or fail at once
    CURL* easyHandle() const { return m_easy; }
    void didComplete(CURLcode result);
    void turnEnded();      // the thread's turn is over: tells `drained` when body pieces came in it
    void releaseHandle();  // after it has left the multi handle
    // The network thread is going away with the transfer still running: its handle is closed and its
    // handlers dropped without being called (what they hold would otherwise keep itself alive).
    void abandon();

    HttpTransfer(HttpRequest request, Handlers handlers);  // use create()

private:
    bool configure();
    // Body bytes refused by the receiver, and those after them, wait here until resume().
    size_t hold(const char* bytes, size_t length);
    void handOnHeld();
    void pauseWhileHolding();
    // The time allowed is over (network thread): the transfer stops and completes as timed out.
    void expire(double seconds);
    void complete(std::optional<Error> error);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    void headerLine(std::string line);
    void deliverResponse();
    // Whether a body piece of this length may be taken under the request's size limit; when not, the
    // reason is kept for the completion's error.
    bool fitsLimit(size_t length);
    std::optional<uint64_t> announcedLength() const;  // Content-Length, unless a content coding applies
    Error errorFor(CURLcode result) const;

    HttpRequest m_request;
    Handlers m_handlers;
    CURL* m_easy = nullptr;
    curl_slist* m_headerList = nullptr;
    curl_slist* m_connectTo = nullptr;  // the host routes at the transfer's start
    char m_errorText[CURL_ERROR_SIZE] = {};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_cancelled{false};

    // Network thread only.
    int m_statusCode = 0;
    std::string m_statusLine;
    HttpResponse::Fields m_fields;
    bool m_responseDelivered = false;
    bool m_bodyInTurn = false;
    uint64_t m_bodyBytes = 0;  // decoded body bytes taken or held so far
    std::string m_overLimit;   // why the body passed the size limit; empty while it has not
    bool m_finished = false;   // the completion has been called
    // The bytes refused by the receiver and those decoded after them, from m_heldAt on; m_holding while
    // the receiver has not taken them all.
    std::string m_held;
    size_t m_heldAt = 0;
    bool m_holding = false;
    bool m_networkPaused = false;  // libcurl reads nothing until resume()
    // The transfer's end, when it came while bytes were held: told once the receiver has them.
    std::optional<CURLcode> m_endWhileHolding;
};

}  // namespace kit
