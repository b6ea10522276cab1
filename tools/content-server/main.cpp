// content-server [--port N] [--catalogue FOLDER]: serves a catalogue folder (the generated sample catalogue
// by default) on 127.0.0.1 until interrupted, and prints its address.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/content-server/ContentServer.h"

namespace {

constexpr const char* Usage = "usage: content-server [--port N] [--catalogue FOLDER]\n";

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
    auto server = tunavo::content::ContentServer::start(options);
    if (!server) {
        std::fprintf(stderr, "content-server: %s\n", server.error().description.c_str());
        return 1;
    }
    std::printf("%s\n", (*server)->address().c_str());
    std::fflush(stdout);
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    while (!stopRequested) {
        pause();
    }
    return 0;
}
