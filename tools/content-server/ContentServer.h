// The local content server: serves a catalogue folder over HTTP on 127.0.0.1 the way the real content
// server does. The feed "/items?version=...&locale=..." comes with this server's own address filled into
// its sound URLs; sound files are served only to a valid signed query (canned policy, RSA-SHA1, key-pair
// id, expiry ahead of the server's clock), anything else gets 403. Every response carries a "Date". Files
// go out from disk as the connection takes them (one range of bytes when asked for), so neither the time
// to the first byte nor the server's memory grows with the file. Requests pass the gate of
// GuardedServer.h: a deadline for the head and one for the body, a floor rate for the body, and a body no
// larger than its route takes.
// Owned by whoever starts it (the executable, a test, the simulated device); it serves on its own threads
// until destroyed. setClockOffset and address may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "kit/base/Error.h"
#include "kit/crypto/RsaPublicKey.h"
#include "tools/content-server/GuardedServer.h"

namespace tunavo::content {

class RenderedFiles;
class ShareStore;
struct ShareRouteHost;

// A catalogue folder holds the feed, the public key and the sounds under these names. A feed for one
// language ("items.de.xml", with the collections' translated titles) is served for that locale; any other
// locale gets the plain feed.
inline constexpr const char* FeedFileName = "items.xml";
std::string localizedFeedFileName(const std::string& locale);
inline constexpr const char* PublicKeyFileName = "public-key.pem";
inline constexpr const char* SoundsFolderName = "sounds";
inline constexpr const char* ArtFolderName = "art";  // cover pictures "<id>.png"
// The feed's sound URLs name the server as this placeholder ("{server}/sounds/bell.m4r").
inline constexpr const char* ServerPlaceholder = "{server}";
inline constexpr const char* KeyPairId = "KQZV7RM2XH4TDN9WBJ3P";

// Whether a sound request's name (the path's last part, percent-decoded) may name a file of the sounds
// folder: letters, digits, '.', '_', ' ' and '-' only, and no leading '.'. Anything else (a NUL that would
// cut the name short, a control byte, a separator, a hidden file) is answered 404 even when signed.
bool isServableSoundName(const std::string& name);

struct ContentServerOptions {
    std::string catalogueFolder;
    int port = 0;                // 0: any free port
    double clockOffset = 0;      // seconds added to the real clock: the server's own time
    std::string rateType = "1";  // the body of "setting?id=rateType"
    // The messages the messaging routes name for their spots (none: the spot shows nothing).
    std::optional<std::string> startingMessage;
    std::optional<std::string> rateMessage;
    // How long a client may take to send its request's head (from connecting), the longest pause within a
    // body and the rate a body must keep after it (RequestLimits.h), before it is answered 408 and let go.
    std::chrono::milliseconds headDeadline{10'000};
    std::chrono::milliseconds bodyIdleTime{60'000};
    uint64_t bodyFloorBytesPerSecond = 16 * 1024;
    // Where bodies past a small buffer are kept while they come, each in an unlinked file of its own
    // (empty: $TMPDIR, else /tmp).
    std::string bodyFolder;
    // The rate at which a client must take its answer, after an idle time, and how long a client behind that
    // rate may go without taking more (GuardedServer.h), before the answer is cut off.
    std::chrono::milliseconds answerIdleTime{5'000};
    uint64_t answerFloorBytesPerSecond = 16 * 1024;
};

// The largest body each route takes; beyond it the answer is 413 before any of it is read. A shared sound
// is the largest upload: the file in Base64 lines, form-encoded (ShareRoutes.h); every other request body
// (a theme's JSON, the wall's service calls) is a few kilobytes at most.
inline constexpr uint64_t DefaultBodyLimit = 256 * 1024;
uint64_t bodyLimitFor(const std::string& method, const std::string& path);

// The messaging routes: "/frontend/update?key=..." names the spots that hold a message, as
// {"spots": {"<spot>": "<message id>"}}; "/messages/<message id>" is the message's text.
inline constexpr const char* MessagingUpdateRoute = "/frontend/update";
inline constexpr const char* StartingAdsSpotName = "StartingAds";
inline constexpr const char* RateAppSpotName = "RateApp";

class ContentServer {
public:
    // Reads the catalogue's public key, binds 127.0.0.1 and starts serving.
    static kit::ErrorOr<std::unique_ptr<ContentServer>> start(ContentServerOptions options);
    ~ContentServer();
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    int port() const { return m_port; }
    std::string address() const;  // "http://127.0.0.1:<port>"

    // The server's clock: seconds since 1970, shifted by the offset.
    double now() const;
    void setClockOffset(double seconds) { m_clockOffset = seconds; }

    // The rate type and the messages served from now on (any thread).
    void setRateType(std::string type);
    void setMessages(std::optional<std::string> startingMessage, std::optional<std::string> rateMessage);

    // Why the server stopped accepting connections on its own (empty while it accepts).
    std::string acceptFailure() const;
    // Where later routes join (before or while serving): the routes only, behind the gate.
    GuardedServer& server();
    // How many connections are still sending their request, head or body (any thread).
    size_t waitingRequests() const;
    // How many answers are still going out to clients that did not take them at once (any thread).
    size_t answersBeingSent() const;
    const kit::crypto::RsaPublicKey& publicKey() const { return m_publicKey; }
    // What was shared through this server, and the shortener's settings (ShareRoutes.h).
    ShareStore& shares() { return *m_shares; }

    ContentServer(ContentServerOptions options, kit::crypto::RsaPublicKey key);  // use start()

private:
    void installRoutes();

    ContentServerOptions m_options;
    kit::crypto::RsaPublicKey m_publicKey;
    std::unique_ptr<ShareRouteHost> m_shareHost;  // what the sharing routes use of this server
    std::shared_ptr<ShareStore> m_shares;
    std::unique_ptr<RenderedFiles> m_feeds;  // the feeds with this server's address in them
    std::unique_ptr<GuardedServer> m_server;
    std::atomic<double> m_clockOffset;
    mutable std::mutex m_settingsMutex;  // guards the options' rate type and messages
    int m_port = 0;
    std::thread m_thread;
};

}  // namespace tunavo::content
