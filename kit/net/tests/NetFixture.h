// The loopback routes the kit/net tests share: echo, any status, a redirect, a large body, a slow body and
// a body the server breaks off.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "kit/foundation/data/Value.h"
#include "kit/foundation/system/Url.h"
#include "kit/net/tests/LoopbackServer.h"

namespace kit::testing {

// Must stay well above HttpReadStream::BufferLimit, or the buffer would never fill and the pause
// test would time out.
inline constexpr size_t LargeBodySize = 4 * 1024 * 1024;
// The length announced for "/broken"; being larger than what is sent, it lets the client tell a
// lost connection from a normal end.
inline constexpr size_t BrokenBodyDeclared = 1000;
inline constexpr size_t BrokenBodySent = 100;

// Byte i of the large body; a pattern that shows a lost or repeated piece.
inline char largeBodyByte(size_t i) {
    // i * 7 alone repeats every 26 bytes; i / 997 shifts the letters by one every 997, so the
    // whole repeats only after 997 * 26 = 25922. Byte 0 is 'a', byte 1 'h', byte 26 'a' again, but
    // byte 997 is 'm' instead of 'l'.
    return static_cast<char>('a' + (i * 7 + i / 997) % 26);
}

struct NetRoutes {
    // Set by "/slow" once its client has gone away.
    std::shared_ptr<std::atomic<bool>> slowAborted = std::make_shared<std::atomic<bool>>(false);
    // Set by the test before the server stops, to release a "/slow" handler still sending.
    std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);

    void install(httplib::Server& server) const {
        server.Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
            std::string query;
            // "/echo?a=1" answers "GET a=1;".
            for (const auto& [name, value] : request.params) query += name + "=" + value + ";";
            response.set_content("GET " + query, "text/plain");
        });
        server.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("POST " + request.get_header_value("Content-Type") + " " + request.body,
                                 "text/plain");
        });
        server.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            // The pattern admits digits only, so stoi can fail only on a number too large for an
            // int.
            response.status = std::stoi(request.matches[1]);
            response.set_content("status body", "text/plain");
        });
        server.Get("/redirect", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("X-Hop", "first");
            response.set_header("Date", "Mon, 01 Jan 2001 00:00:00 GMT");
            response.set_redirect("/final", 302);
        });
        server.Get("/final", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("X-Final", "yes");
            response.set_content("done", "text/plain");
        });
        server.Get("/large", [](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(LargeBodySize, "application/octet-stream",
                                          [](size_t offset, size_t length, httplib::DataSink& sink) {
                                              // Called again with a growing offset until the full
                                              // length is sent, at most 64 KiB a time. The pattern
                                              // continues from offset, so it runs on across
                                              // pieces.
                                              std::string piece(std::min<size_t>(length, 65536), '\0');
                                              for (size_t i = 0; i < piece.size(); ++i)
                                                  piece[i] = largeBodyByte(offset + i);
                                              return sink.write(piece.data(), piece.size());
                                          });
        });
        // Local copies let the handler share the flags without capturing this object.
        auto aborted = slowAborted;
        auto stop = stopping;
        server.Get("/slow", [aborted, stop](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider(
                "application/octet-stream", [aborted, stop](size_t, httplib::DataSink& sink) {
                    // A chunked body has no declared length, so it can go on until the test stops
                    // it or the client leaves.
                    while (!*stop) {
                        if (!sink.is_writable() || !sink.write("x", 1)) {
                            *aborted = true;
                            return false;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    // Completes the body properly, so that stopping does not look like a broken
                    // transfer.
                    sink.done();
                    return true;
                });
        });
        server.Get("/broken", [](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(BrokenBodyDeclared, "application/octet-stream",
                                          [](size_t offset, size_t, httplib::DataSink& sink) {
                                              // The first call, at offset 0, sends 100 bytes; the
                                              // next comes at offset 100 and gives up with 900
                                              // still owed.
                                              if (offset > 0) return false;  // breaks the connection
                                              std::string part(BrokenBodySent, 'b');
                                              return sink.write(part.data(), part.size());
                                          });
        });
    }
};

inline Url urlOf(const std::string& text) {
    auto url = Url::parse(text);
    // A malformed URL is a mistake in the test itself, so it ends the whole process.
    if (!url) std::abort();
    return *url;
}

}  // namespace kit::testing
