// Fixtures of the wall's tests: a fresh device home and main bundle holding the wall's configuration (with
// known SDK and AES keys), a loopback HTTP server that answers for the wall's fixed host names through host
// routes and records every request, and helpers that pump the main loop until a condition holds.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/Lumora/LMAES128.h"
#include "app/Lumora/LMBaseWebserviceOperation.h"
#include "app/Lumora/LMCacheManager.h"
#include "app/Lumora/LMConfig.h"
#include "kit/crypto/Base64.h"
#include "kit/foundation/data/JSON.h"
#include "kit/foundation/data/PropertyList.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/net/HostRoutes.h"
#include "kit/net/Reachability.h"
#include "kit/ui/Application.h"
#include "tests/support/TestFiles.h"

namespace tunavo::walltest {

inline constexpr const char* SdkKey = "SDK-KEY-0001";
inline constexpr const char* AesKey = "Sixteen byte key";
inline constexpr const char* ContentHost = "lumora-content.invalid";
inline constexpr const char* ApiHost = "lumora-api.invalid";
inline constexpr const char* ContentBase = "http://lumora-content.invalid/";
inline constexpr const char* ApiAddress = "http://lumora-api.invalid/api";
inline constexpr double BakedDate = 1400000000.0;

inline kit::Dictionary defaultConfig() {
    kit::Dictionary family{{"LMApplicationSDKKey", kit::Value(SdkKey)},
                           {"LMApplicationAESKey", kit::Value(AesKey)}};
    return {
        {"LMBaseContentAddress", kit::Value(ContentBase)},
        {"LMBaseAPIAddress", kit::Value(ApiAddress)},
        {"LMApplicationCodes",
         kit::Value(kit::Dictionary{{"iPhone", kit::Value(family)}, {"iPad", kit::Value(family)}})},
        {"LMBakedContentDirectory", kit::Value("LumoraBaked")},
        {"LMBakedContentDate", kit::Value(kit::Date{BakedDate})},
        {"LMPages", kit::Value(kit::Array{kit::Value("Help"), kit::Value("More")})},
        {"LMDefaultPageIndex", kit::Value(1)},
        {"LMAllowedUILocalizations", kit::Value(kit::Array{kit::Value("en"), kit::Value("de")})},
    };
}

inline std::string bytesText(const kit::Data& bytes) {
    return std::string(bytes.begin(), bytes.end());
}
inline kit::Data textBytes(const std::string& text) {
    return kit::Data(text.begin(), text.end());
}

// The value of a JSON text; a text that does not parse fails the test and gives an empty value.
inline kit::Value json(const std::string& text) {
    auto parsed = kit::JSON::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? *parsed : kit::Value();
}

// The Base64 body of a call decrypted and parsed, as the server reads it.
inline kit::Value decryptCall(const std::string& body, const std::string& key = AesKey) {
    auto bytes = kit::crypto::Base64::decode(body);
    if (!bytes) return {};
    if (!lmAES128Decrypt(*bytes, key)) return {};
    while (!bytes->empty() && bytes->back() == 0) bytes->pop_back();
    auto parsed = kit::JSON::parse(*bytes);
    return parsed ? *parsed : kit::Value();
}

// A request the server saw.
struct SeenRequest {
    std::string method;
    std::string host;
    std::string path;
    std::map<std::string, std::string> headers;
    std::string body;
    std::string header(const std::string& name) const {
        auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// A loopback server answering for both fixed names; routes are added before start().
class WallServer {
public:
    WallServer() {
        // One request per connection: a connection kept alive would hold the server's stop for seconds.
        m_server.set_keep_alive_max_count(1);
        // Noted before the answer goes out, so a client that heard the answer finds its request noted.
        m_server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            SeenRequest seen{
                request.method, request.get_header_value("Host"), request.path, {}, request.body};
            for (const auto& [name, value] : request.headers) seen.headers[name] = value;
            std::lock_guard lock(m_mutex);
            m_seen.push_back(std::move(seen));
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }
    ~WallServer() {
        m_server.stop();
        if (m_thread.joinable()) m_thread.join();
        kit::HostRoutes::removeAll();
    }
    httplib::Server& server() { return m_server; }
    void start() {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kit::HostRoutes::route(ContentHost, static_cast<uint16_t>(m_port));
        kit::HostRoutes::route(ApiHost, static_cast<uint16_t>(m_port));
    }
    std::vector<SeenRequest> seen() const {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    std::vector<SeenRequest> seenAt(const std::string& path) const {
        std::vector<SeenRequest> matching;
        for (auto& request : seen()) {
            if (request.path == path) matching.push_back(request);
        }
        return matching;
    }
    void clearSeen() {
        std::lock_guard lock(m_mutex);
        m_seen.clear();
    }
    int port() const { return m_port; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<SeenRequest> m_seen;
};

// A device home and a main bundle of their own, holding the wall's configuration; the wall's stores
// start again from them.
class WallFixture : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Device::current().reset();
        kit::Sandbox::setHome(home.path());
        previousBundle = kit::Bundle::main()->bundlePath();
        bundleFolder = home.path() + "-bundle";
        std::filesystem::create_directories(bundleFolder);
        writeBundleConfig(defaultConfig());
        // The wall's own resources (texts, interface files), as the application's bundle holds them.
        std::filesystem::copy(TUNAVO_SOURCE_DIR "/app/Resources/Lumora.bundle",
                              bundleFolder + "/Lumora.bundle", std::filesystem::copy_options::recursive);
        kit::Bundle::setMainBundlePath(bundleFolder);
        kit::Bundle::main()->setInfoValue("CFBundleShortVersionString", kit::Value("2.4"));
        kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWiFi);
        LMConfig::resetForTesting();
        LMCacheManager::resetForTesting();
    }
    void TearDown() override {
        // The calls still under way read the device home: they end before the home goes.
        LMBaseWebserviceOperation::sharedWebserviceOperationQueue().waitUntilAllOperationsAreFinished(10);
        drainNetworkThread();
        LMConfig::resetForTesting();
        LMCacheManager::resetForTesting();
        kit::Bundle::setMainBundlePath(previousBundle);
        std::filesystem::remove_all(bundleFolder);
        kit::Device::current().reset();
        kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWiFi);
    }
    void writeBundleConfig(const kit::Dictionary& config) {
        auto bytes = kit::PropertyList::write(kit::Value(config), kit::PropertyList::Format::Xml);
        ASSERT_TRUE(bytes.has_value());
        kit::testing::writeText(bundleFolder + "/Lumora-Config.plist", bytesText(*bytes));
        kit::testing::writeText(bundleFolder + "/Info.plist", infoPlist());
    }
    // Replaces the configuration the wall reads (its Library copy) and opens the store again.
    void useConfig(const kit::Dictionary& config) {
        auto bytes = kit::PropertyList::write(kit::Value(config), kit::PropertyList::Format::Xml);
        ASSERT_TRUE(bytes.has_value());
        kit::testing::writeText(LMConfig::configPath(), bytesText(*bytes));
        LMConfig::resetForTesting();
    }
    static std::string infoPlist() {
        auto bytes = kit::PropertyList::write(
            kit::Value(kit::Dictionary{{"CFBundleShortVersionString", kit::Value("2.4")},
                                       {"CFBundleIdentifier", kit::Value("com.example.tunavo")}}),
            kit::PropertyList::Format::Xml);
        return bytes ? bytesText(*bytes) : std::string();
    }
    // Waits until what is already posted to the wall's network thread has run.
    static void drainNetworkThread() {
        std::promise<void> drained;
        LMBaseWebserviceOperation::networkConnectionThread().perform([&] { drained.set_value(); });
        drained.get_future().wait_for(std::chrono::seconds(10));
    }
    static bool pumpUntil(const std::function<bool()>& done, double seconds = 10) {
        return kit::RunLoop::main().runUntil(done, seconds);
    }
    // Ends a death test's child process, which runs the test afresh with a home and a bundle of its own
    // (the "threadsafe" style) and never reaches its fixture's destructor: its folders go first.
    [[noreturn]] void exitRemovingFolders(int code) {
        std::error_code ignored;
        std::filesystem::remove_all(bundleFolder, ignored);
        std::filesystem::remove_all(home.path(), ignored);
        std::exit(code);
    }

    kit::testing::TemporaryFolder home{"lumora-home"};
    std::string bundleFolder;
    std::string previousBundle;
};

}  // namespace tunavo::walltest
