// Fixtures of the listening tests: a device home of its own, the manual clock at today's date (so the
// content server accepts the signatures), a content server on loopback over a small catalogue folder made
// in the test, and a few extra routes that count, stall or hold their answers.
#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/Catalogue/Encryptor.h"
#include "app/Catalogue/Sound.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Sandbox.h"
#include "tests/support/TestFiles.h"
#include "tools/content-server/ServerForTests.h"

namespace browsingtest {

using kit::testing::readText;
using kit::testing::realNow;
using kit::testing::TemporaryFolder;
using kit::testing::writeText;

// A sound of `size` bytes (at least 44) that shows any misplaced byte: a WAV header for 8-bit mono samples at
// 8000 Hz, then samples of a pattern that differs with the seed. Every byte count is whole samples, so the
// decoder opens any size, and a half of it is a body cut short.
inline std::string soundBody(size_t size, int seed) {
    constexpr size_t HeaderSize = 44;
    std::string body(std::max(size, HeaderSize), '\0');
    auto put = [&body](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) body[at + size_t(i)] = char((value >> (8 * i)) & 0xff);
    };
    const uint32_t samples = uint32_t(body.size() - HeaderSize);
    body.replace(0, 4, "RIFF");
    put(4, uint32_t(body.size() - 8), 4);
    body.replace(8, 8, "WAVEfmt ");
    put(16, 16, 4);    // format chunk size
    put(20, 1, 2);     // PCM
    put(22, 1, 2);     // mono
    put(24, 8000, 4);  // sample rate
    put(28, 8000, 4);  // bytes per second
    put(32, 1, 2);     // block size
    put(34, 8, 2);     // bits per sample
    body.replace(36, 4, "data");
    put(40, samples, 4);
    for (size_t i = HeaderSize; i < body.size(); ++i)
        body[i] = char((i * 131 + size_t(seed) * 7 + i / 251) & 0xff);
    return body;
}

// The public half of a fresh key pair: a server holding it refuses the application's signatures.
inline std::string foreignPublicKeyPem() {
    EVP_PKEY* key = EVP_RSA_gen(1024);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, size_t(length));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

// A gate a server route waits at until the test opens it. Copies share one gate: a route holding its own
// copy never reads a gate gone with the test, even when its thread leaves the wait after the test ended.
class Gate {
public:
    void open() const {
        std::lock_guard lock(m_state->mutex);
        m_state->open = true;
        m_state->changed.notify_all();
    }
    bool waitOpen(double seconds) const {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                         [this] { return m_state->open; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Home, clock, signer and a content server over "<catalogue>/sounds/<name>" files.
class ServerFixture {
public:
    explicit ServerFixture(bool foreignKey = false) : clock(realNow()) {
        kit::Sandbox::setHome(home.path());
        tunavo::Encryptor::resetSharedEncryptor();
        const std::filesystem::path sample = TUNAVO_SAMPLE_CATALOGUE_DIR;
        const std::string key =
            foreignKey ? foreignPublicKeyPem() : readText(sample / tunavo::content::PublicKeyFileName);
        writeText(std::filesystem::path(catalogue.path()) / tunavo::content::PublicKeyFileName, key);
        std::filesystem::create_directories(std::filesystem::path(catalogue.path()) /
                                            tunavo::content::SoundsFolderName);
        auto started = tunavo::content::ContentServer::start({catalogue.path()});
        if (started) server = std::move(*started);
        if (!server) return;
        // Counted before routing: a logger runs only after the answer is sent, when the client may already
        // have finished with it.
        server->server().set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(
                request.path + (request.params.empty() ? "" : "?") +
                (request.has_param("sound_id") ? "sound_id=" + request.get_param_value("sound_id") : ""));
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }
    ~ServerFixture() {
        server.reset();
        tunavo::Encryptor::resetSharedEncryptor();
    }

    // A sound file served behind the signed URL "<server>/sounds/<name>".
    std::string addSound(const std::string& name, const std::string& body) {
        writeText(std::filesystem::path(catalogue.path()) / tunavo::content::SoundsFolderName / name, body);
        return url("/sounds/" + name);
    }
    std::string url(const std::string& path) const { return server->address() + path; }

    std::vector<std::string> requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    size_t requestCount(const std::string& prefix) {
        size_t count = 0;
        for (const auto& request : requests()) count += request.starts_with(prefix) ? 1 : 0;
        return count;
    }

    TemporaryFolder home{"browsing-home"};
    TemporaryFolder catalogue{"browsing-catalogue"};
    kit::ManualClockScope clock;
    std::unique_ptr<tunavo::content::ContentServer> server;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

inline std::shared_ptr<tunavo::Sound> makeSound(int32_t id, std::optional<std::string> title,
                                                std::optional<std::string> url) {
    auto sound = tunavo::Sound::create();
    sound->setID(id);
    sound->setTitle(std::move(title));
    sound->setUrl(std::move(url));
    return sound;
}

// Runs the main loop until the condition holds (real time, at most ten seconds).
inline bool pumpUntil(const std::function<bool()>& condition) {
    return kit::RunLoop::main().runUntil(condition, 10);
}

}  // namespace browsingtest
