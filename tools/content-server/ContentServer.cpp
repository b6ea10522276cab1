/*
 * Serves a catalogue folder over HTTP on the loopback address: feeds, signed sounds, pictures, a
 * setting and messages, with the wall and share routes beside them. start() reads the public key,
 * builds the server, binds the port and only then starts the listening thread; the constructor has
 * installed the routes by then, so no request finds them missing. Handlers read the rate type and
 * the messages under m_settingsMutex, as the setters may change them while the server runs. The
 * destructor stops the loop, joins its thread and closes the gate before the members that handlers
 * use are destroyed.
 */
#include "tools/content-server/ContentServer.h"

#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "kit/base/Log.h"
#include "tools/content-server/GuardedServer.h"
#include "tools/content-server/RequestReading.h"
#include "tools/content-server/ServedFile.h"
#include "tools/content-server/ServerLog.h"
#include "tools/content-server/ShareRoutes.h"
#include "tools/content-server/SignedQuery.h"
#include "tools/content-server/WallSample.h"

namespace tunavo::content {

namespace {

constexpr const char* ErrorDomain = "ContentServer";
constexpr const char* LoopbackHost = "127.0.0.1";
constexpr const char* FeedPath = "/items";
constexpr const char* SoundPathPattern = R"(/sounds/([^/]+))";
constexpr const char* FeedContentType = "application/xml; charset=utf-8";
constexpr const char* SoundContentType = "audio/mp4";
// The capture is digits only, so a file name built from it, such as 12.png, holds no separator and
// needs no check like isServableSoundName().
constexpr const char* ArtPathPattern = R"(/art/(\d+)\.png)";
constexpr const char* ArtContentType = "image/png";
constexpr const char* TextContentType = "text/plain; charset=utf-8";
// Only their presence is checked: an empty locale passes and leads to the plain feed.
constexpr const char* FeedParameters[] = {"version", "locale"};
constexpr const char* SettingPath = "/setting";
constexpr const char* SettingIdParameter = "id";
constexpr const char* RateTypeSetting = "rateType";
constexpr const char* MessagePathPattern = R"(/messages/([^/]+))";
constexpr const char* MessagingKeyParameter = "key";
constexpr const char* JsonContentType = "application/json";
constexpr const char* StartingMessageId = "starting";
constexpr const char* RateMessageId = "rate";

// A small file (the public key) in one read.
std::optional<std::string> readFile(const std::filesystem::path& path) {
    // Opening at the end makes tellg() give the size, which is read before seeking back to the
    // start.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return std::nullopt;
    const std::streamoff size = file.tellg();
    if (size < 0) return std::nullopt;
    std::string contents(static_cast<size_t>(size), '\0');
    file.seekg(0);
    file.read(contents.data(), size);
    // bad() rather than a plain stream test: a read that meets the end early sets the fail bit
    // too, and that case is handled by the resize below.
    if (file.bad()) return std::nullopt;
    contents.resize(static_cast<size_t>(file.gcount()));  // a file cut short meanwhile gives what it holds
    return contents;
}

// The HTTP date of the server's clock, written without the date formatter (whose set-up would cost every
// answer more than the rest of a small one).
std::string dateOf(double seconds) {
    // Rounds down rather than towards zero, which matters when the clock offset leads before 1970:
    // -0.5 becomes -1, where a cast alone would give 0.
    return httpDate(static_cast<int64_t>(std::floor(seconds)));
}

void answerText(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(text + "\n", TextContentType);
}

// A file that cannot be opened now for want of descriptors: the client may ask again.
void answerUnavailable(httplib::Response& response) {
    serverLogf("Content server: out of descriptors, a request is answered 503");
    answerText(response, 503, "Service Unavailable");
}

// Every connection, open file and answer under way takes a descriptor: the server may use as many as the
// system lets it, not the few the shell's soft limit gives.
void raiseDescriptorLimit() {
    rlimit limit{};
    // The limit belongs to the whole process. Failing to raise it is not fatal: the server goes on
    // with the soft limit it had.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        serverLogf("Content server: cannot raise the descriptor limit from %llu: %s",
                   static_cast<unsigned long long>(before), std::strerror(errno));
}

}  // namespace

// Fails with code 1 for an unreadable key file, 2 for a key that does not parse and 3 for a port
// that cannot be bound. Each failure returns before the thread exists, so a caller never gets a
// server that is only partly running.
kit::ErrorOr<std::unique_ptr<ContentServer>> ContentServer::start(ContentServerOptions options) {
    raiseDescriptorLimit();
    auto keyPath = std::filesystem::path(options.catalogueFolder) / PublicKeyFileName;
    auto pem = readFile(keyPath);
    if (!pem) {
        return kit::fail(ErrorDomain, 1, "No public key at " + keyPath.string());
    }
    auto key = kit::crypto::RsaPublicKey::fromPem(*pem);
    if (!key) {
        return kit::fail(ErrorDomain, 2,
                         "Unusable public key " + keyPath.string() + ": " + key.error().toString());
    }
    // The options are moved away here, so the lines below read them from server->m_options.
    auto server = std::make_unique<ContentServer>(std::move(options), std::move(*key));
    // Port 0 asks the system for a free port and keeps the number it gives; a named port is stored
    // only once it is bound. A positive m_port is thus the sign that either way worked.
    if (server->m_options.port == 0) {
        server->m_port = server->m_server->bind_to_any_port(LoopbackHost);
    } else if (server->m_server->bind_to_port(LoopbackHost, server->m_options.port)) {
        server->m_port = server->m_options.port;
    }
    if (server->m_port <= 0) {
        return kit::fail(ErrorDomain, 3,
                         kit::format("Cannot listen on %s port %d", LoopbackHost, server->m_options.port));
    }
    if (!server->m_server->widenBacklog()) {
        serverLogf("Content server: cannot widen the backlog of port %d: %s", server->m_port,
                   std::strerror(errno));
    }
    // The thread takes the plain pointer because the owning one is moved out to the caller on
    // return. The object itself stays where it is, and its destructor joins the thread.
    ContentServer* self = server.get();
    // A connection that comes before the loop starts waits in the backlog; a stop before it ends it at once.
    server->m_thread = std::thread([self] { self->m_server->listen_after_bind(); });
    return server;
}

// The clock offset is read from m_options, as the parameter has been moved from by then, so
// m_options must be declared before m_clockOffset in the class.
ContentServer::ContentServer(ContentServerOptions options, kit::crypto::RsaPublicKey key)
    : m_options(std::move(options)),
      m_publicKey(std::move(key)),
      m_feeds(std::make_unique<RenderedFiles>()),
      m_clockOffset(m_options.clockOffset) {
    RequestLimits limits;
    limits.headDeadline = m_options.headDeadline;
    limits.bodyIdleTime = m_options.bodyIdleTime;
    limits.bodyFloorBytesPerSecond = m_options.bodyFloorBytesPerSecond;
    limits.bodyFolder = m_options.bodyFolder;
    limits.writeTimeout = m_options.answerIdleTime;
    limits.answerFloorBytesPerSecond = m_options.answerFloorBytesPerSecond;
    limits.bodyLimit = bodyLimitFor;
    // Called for each date the gate needs, so its own answers follow the same shifted clock as
    // those of the routes.
    limits.date = [this] { return dateOf(now()); };
    m_server = std::make_unique<GuardedServer>(std::move(limits));
    installRoutes();
}

ContentServer::~ContentServer() {
    m_server->stop();
    // Not joinable when start() gave up before making the thread, as after a failed bind.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // The routes use this object: the requests under way end before its members go.
    m_server->closeGate();
}

std::string ContentServer::acceptFailure() const {
    return m_server->acceptFailure();
}

GuardedServer& ContentServer::server() {
    return *m_server;
}

size_t ContentServer::waitingRequests() const {
    return m_server->waitingRequests();
}

size_t ContentServer::answersBeingSent() const {
    return m_server->answersBeingSent();
}

// Both method and path must match exactly: a GET of the share path, or a POST to a path below it,
// gets the default limit.
uint64_t bodyLimitFor(const std::string& method, const std::string& path) {
    if (method == "POST" && path == SharePath) return ShareBodyLimit;
    return DefaultBodyLimit;
}

void ContentServer::setRateType(std::string type) {
    std::lock_guard lock(m_settingsMutex);
    m_options.rateType = std::move(type);
}

// Both messages change under one lock, so an update answer never pairs an old one with a new one.
// A client may still be told of a message that is gone when it asks for the text, and then gets a
// 404.
void ContentServer::setMessages(std::optional<std::string> startingMessage,
                                std::optional<std::string> rateMessage) {
    std::lock_guard lock(m_settingsMutex);
    m_options.startingMessage = std::move(startingMessage);
    m_options.rateMessage = std::move(rateMessage);
}

// Right only once start() has bound the port, so the routes call it for each request rather than
// keep its result when they are installed.
std::string ContentServer::address() const {
    return kit::format("http://%s:%d", LoopbackHost, m_port);
}

// Seconds since 1970 on the shifted clock. The check of signed requests and the Date header both
// use it, so an offset of 3600 moves both an hour ahead.
double ContentServer::now() const {
    auto real = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return real + m_clockOffset;
}

// "pt-br" gives items.pt-br.xml, while "pt-BR" (a capital), an empty tag or one of 17 characters
// gives the plain feed. Dots and slashes are refused too, so the tag cannot lead to another
// folder.
std::string localizedFeedFileName(const std::string& locale) {
    // Only a plain language tag names a file; anything else falls back to the plain feed.
    const bool plain = !locale.empty() && locale.size() <= 16 &&
                       std::all_of(locale.begin(), locale.end(), [](unsigned char c) {
                           // The parameter is an unsigned char because islower() and isdigit() are
                           // undefined for negative values, which a plain char may hold for bytes
                           // above 127.
                           return std::islower(c) || std::isdigit(c) || c == '-' || c == '_';
                       });
    return plain ? "items." + locale + ".xml" : std::string(FeedFileName);
}

// "track 1.m4a" passes; ".." and hidden files fail on the leading dot, and a name with a slash or
// a byte outside ASCII fails on the set. The ranges are spelled out so that the process's locale
// cannot widen them.
bool isServableSoundName(const std::string& name) {
    return !name.empty() && name[0] != '.' && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == ' ' || c == '-';
    });
}

void ContentServer::installRoutes() {
    // Files are served from inside the catalogue folder only, wherever links within it lead.
    std::error_code error;
    // canonical() fails when the folder cannot be reached; the fallback still makes the path
    // absolute. The routes keep their own copies, so a later change of working directory does not
    // move what is served.
    std::filesystem::path folder = std::filesystem::canonical(m_options.catalogueFolder, error);
    if (error) folder = std::filesystem::absolute(m_options.catalogueFolder, error).lexically_normal();
    installWallRoutes(*m_server, folder / WallFolderName, folder);
    // The address is passed as a function because this runs in the constructor, before start() has
    // bound a port.
    m_shareHost = std::make_unique<ShareRouteHost>(ShareRouteHost{
        m_server.get(), [this] { return address(); }, [this] { return now(); }, &m_publicKey, KeyPairId});
    m_shares = installShareRoutes(*m_shareHost);

    m_server->Get(FeedPath, [this, folder](const httplib::Request& request, httplib::Response& response) {
        for (const char* name : FeedParameters) {
            if (!request.has_param(name)) {
                return answerText(response, 400, std::string("missing parameter ") + name);
            }
        }
        // The feed as kept with this server's address in it; one too large to keep is read as it goes out.
        bool outOfDescriptors = false;
        // Returns true once the response is filled, false to let the next candidate be tried. A
        // shortage of descriptors is remembered across both tries: if the localized feed meets one
        // and the plain feed is missing, the answer is 503, not 404.
        const auto send = [&](const std::filesystem::path& path) {
            auto kept = m_feeds->get(path, folder, ServerPlaceholder, address());
            if (!kept) {
                outOfDescriptors = outOfDescriptors || isOutOfDescriptors(kept.error());
                return false;
            }
            // Three outcomes are told apart: an error was handled above, bytes are sent from
            // memory, and an empty pointer means the feed must be opened as a file.
            if (*kept) {
                sendBytes(request, response, std::move(*kept), FeedContentType);
                return true;
            }
            auto feed = ServedFile::open(path, folder, ServerPlaceholder, address());
            if (!feed) {
                outOfDescriptors = outOfDescriptors || isOutOfDescriptors(feed.error());
                return false;
            }
            sendFile(request, response, std::move(*feed), FeedContentType);
            return true;
        };
        // The plain feed is tried only when the localized one could not be sent, so a language
        // without a feed of its own still gets an answer.
        if (!send(folder / localizedFeedFileName(request.get_param_value("locale"))) &&
            !send(folder / FeedFileName)) {
            if (outOfDescriptors) return answerUnavailable(response);
            serverLogf("Content server: no feed in %s", folder.c_str());
            return answerText(response, 404, "no feed");
        }
    });

    m_server->Get(SoundPathPattern,
                  [this, folder](const httplib::Request& request, httplib::Response& response) {
                      // The check takes the target as the client sent it, query included, rather
                      // than the decoded path, as the signature is carried there. It comes before
                      // the name is looked at, so a refused request gets 403 whether or not the
                      // sound exists.
                      SignedRequest signedRequest{"http", request.get_header_value("Host"), request.target};
                      auto allowed = checkSignedRequest(signedRequest, m_publicKey, KeyPairId, now());
                      if (!allowed) {
                          serverLogf("Content server: %s refused: %s", loggedClientText(request.path).c_str(),
                                     allowed.error().description.c_str());
                          return answerText(response, 403, "Access denied: " + allowed.error().description);
                      }
                      std::string name = request.matches[1];
                      if (!isServableSoundName(name)) return answerText(response, 404, "no sound " + name);
                      auto sound = ServedFile::open(folder / SoundsFolderName / name, folder);
                      // Tested before the 404, so a client does not take a passing shortage for a
                      // missing sound.
                      if (!sound && isOutOfDescriptors(sound.error())) return answerUnavailable(response);
                      if (!sound) return answerText(response, 404, "no sound " + name);
                      sendFile(request, response, std::move(*sound), SoundContentType);
                  });

    // Cover pictures, which the feed's affiliate picture links name; open, as picture hosts are.
    m_server->Get(ArtPathPattern, [folder](const httplib::Request& request, httplib::Response& response) {
        auto picture =
            ServedFile::open(folder / ArtFolderName / (std::string(request.matches[1]) + ".png"), folder);
        if (!picture && isOutOfDescriptors(picture.error())) return answerUnavailable(response);
        if (!picture) return answerText(response, 404, "no picture");
        sendFile(request, response, std::move(*picture), ArtContentType);
    });

    m_server->Get(SettingPath, [this](const httplib::Request& request, httplib::Response& response) {
        // An absent parameter reads as an empty string, so a request without an id gets the same
        // 404 as an unknown one.
        if (request.get_param_value(SettingIdParameter) != RateTypeSetting) {
            return answerText(response, 404, "no such setting");
        }
        std::lock_guard lock(m_settingsMutex);
        response.set_content(m_options.rateType, TextContentType);
    });

    m_server->Get(MessagingUpdateRoute, [this](const httplib::Request& request, httplib::Response& response) {
        if (!request.has_param(MessagingKeyParameter)) {
            return answerText(response, 400, std::string("missing parameter ") + MessagingKeyParameter);
        }
        std::lock_guard lock(m_settingsMutex);
        // Lists ids only; the client fetches each text from the message route. With neither
        // message set the answer is {"spots": {}}. Names and ids go in unescaped, so these
        // constants must stay free of quotes and backslashes.
        std::string spots;
        if (m_options.startingMessage)
            spots += kit::format("\"%s\": \"%s\"", StartingAdsSpotName, StartingMessageId);
        if (m_options.rateMessage) {
            if (!spots.empty()) spots += ", ";
            spots += kit::format("\"%s\": \"%s\"", RateAppSpotName, RateMessageId);
        }
        response.set_content("{\"spots\": {" + spots + "}}", JsonContentType);
    });

    m_server->Get(MessagePathPattern, [this](const httplib::Request& request, httplib::Response& response) {
        std::string id = request.matches[1];
        std::lock_guard lock(m_settingsMutex);
        // The last case is a temporary, so the whole expression yields a copy, which the reference
        // keeps alive to the end of the handler. An unknown id and an unset message both come out
        // empty and get the 404, while a message set to an empty text is still answered.
        const auto& message = id == StartingMessageId ? m_options.startingMessage
                              : id == RateMessageId   ? m_options.rateMessage
                                                      : std::optional<std::string>();
        if (!message) return answerText(response, 404, "no message " + id);
        response.set_content(*message, TextContentType);
    });

    // Every answer, those of unknown paths included, carries the server's own date in the HTTP form.
    m_server->set_post_routing_handler([this](const httplib::Request&, httplib::Response& response) {
        response.set_header("Date", dateOf(now()));
    });
}

}  // namespace tunavo::content
