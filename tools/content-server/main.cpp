// content-server [--port N] [--catalogue FOLDER]: serves a catalogue folder (the generated sample catalogue
// by default) on 127.0.0.1 until interrupted, and prints its address.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "kit/base/Log.h"
#include "tools/content-server/ContentServer.h"
#include "tools/content-server/ServerLog.h"

namespace {

constexpr const char* Usage = "usage: content-server [--port N] [--catalogue FOLDER]\n";

constexpr std::chrono::milliseconds LogFlushInterval{200};

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

}  // namespace

int main(int argc, char** argv) {
    tunavo::content::ContentServerOptions options;
    options.catalogueFolder = TUNAVO_SAMPLE_CATALOGUE_DIR;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            char* end = nullptr;
            long port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) {
                std::fprintf(stderr, "content-server: not a port: %s\n%s", argv[i], Usage);
                return 2;
            }
            options.port = static_cast<int>(port);
        } else if (argument == "--catalogue" && i + 1 < argc) {
            options.catalogueFolder = argv[++i];
        } else {
            std::fprintf(stderr, "%s", Usage);
            return 2;
        }
    }
    // The server's lines go to standard error whole, from the log's own thread: a standard error nobody
    // reads holds that thread only, and lines past the log's bound are dropped, counted and told.
    tunavo::content::ServerLog::shared().useOutput(tunavo::content::ServerLog::lineWriter(STDERR_FILENO));
    auto server = tunavo::content::ContentServer::start(options);
    if (!server) {
        std::fprintf(stderr, "content-server: %s\n", server.error().description.c_str());
        return 1;
    }
    std::printf("%s\n", (*server)->address().c_str());
    std::fflush(stdout);
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    // The server logs from its own threads; nothing here runs a run loop, so write its lines out now and
    // then.
    while (!stopRequested) {
        kit::flushLog();
        const std::string failure = (*server)->acceptFailure();
        if (!failure.empty()) {
            tunavo::content::ServerLog::shared().flush();
            kit::flushLog();
            std::fprintf(stderr, "content-server: %s\n", failure.c_str());
            return 1;
        }
        std::this_thread::sleep_for(LogFlushInterval);
    }
    // Closed before the last lines go out, so what the server says as it closes is among them.
    server->reset();
    tunavo::content::ServerLog::shared().flush();
    return 0;
}
