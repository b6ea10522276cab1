// The content server side of the update tests: pages and files served by path with "Last-Modified" and
// 304 answers, ".data" pages made as the wall's servers make them (zip of Base64 of AES-128-ECB), counts of
// requests per path and the most requests seen at once; and an agent run to its end on the main loop.
#pragma once

#include <minizip/zip.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/Lumora/LMContentUpdateAgent.h"
#include "app/Lumora/LMLumora.h"
#include "app/Lumora/LMPageExpert.h"
#include "app/Lumora/tests/WallTestSupport.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/system/DateFormatter.h"

namespace tunavo::walltest {

inline constexpr const char* HelpPath = "/about/SDK-KEY-0001/en/2.4/US.json";
inline constexpr const char* MorePath = "/lumoras/live/SDK-KEY-0001/US.data";
inline constexpr double PageDate = 1500000000.0;

inline std::string httpDate(double seconds) {
    kit::DateFormatter formatter("EEE',' dd MMM yyyy HH':'mm':'ss 'GMT'");
    formatter.setLocaleIdentifier("en_US");
    formatter.setTimeZone("GMT");
    return formatter.stringFromDate(kit::Date{seconds});
}

inline std::string contentURL(const std::string& path) {
    return std::string("http://") + ContentHost + path;
}

// A zip written by minizip holding the entries in order.
inline std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    kit::testing::TemporaryFolder folder("lumora-update-zip");
    const std::string path = folder.path() + "/page.zip";
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    for (const auto& [name, content] : entries) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0);
        zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    return kit::testing::readText(path);
}

// The body of a ".data" page: the document encrypted, in Base64, as the archive's last entry.
inline std::string dataPage(const std::string& json, const std::string& key = AesKey) {
    kit::Data bytes = textBytes(json);
    EXPECT_TRUE(lmAES128Encrypt(bytes, key));
    return zipOf({{"decoy.txt", "not this one"}, {"page", kit::crypto::Base64::encode(bytes)}});
}

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// A page or file with a date: 304 to a request whose "If-Modified-Since" is not older.
inline Handler dated(std::string body, double lastModified = PageDate, std::string country = "US") {
    return [body = std::move(body), lastModified, country](const httplib::Request& request,
                                                           httplib::Response& r) {
        if (!country.empty()) r.set_header("LMIPCOUNTRYCODE", country);
        r.set_header("Last-Modified", httpDate(lastModified));
        const std::string since = request.get_header_value("If-Modified-Since");
        if (!since.empty() && since == httpDate(lastModified)) {
            r.status = 304;
            return;
        }
        r.set_content(body, "application/octet-stream");
    };
}

inline Handler status(int code) {
    return [code](const httplib::Request&, httplib::Response& r) { r.status = code; };
}

class UpdateServer {
public:
    UpdateServer() {
        m_server.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            Handler handler;
            {
                std::unique_lock lock(m_mutex);
                ++m_hits[request.path];
                m_maxActive = std::max(m_maxActive, ++m_active);
                if (gathered(request.path)) waitForCompany(lock);
                auto found = m_routes.find(request.path);
                if (found != m_routes.end()) {
                    auto& queue = found->second;
                    handler = queue.size() > 1 ? queue.front() : queue.back();
                    if (queue.size() > 1) queue.erase(queue.begin());
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
            if (handler) {
                handler(request, response);
            } else {
                response.status = 404;
            }
            std::lock_guard lock(m_mutex);
            --m_active;
            if (gathered(request.path)) --m_gatheredActive;
        });
        m_server.start();
    }
    // Answers the path with the handlers in turn (the last one for ever after).
    void serve(const std::string& path, std::vector<Handler> handlers) {
        std::lock_guard lock(m_mutex);
        m_routes[path] = std::move(handlers);
    }
    int hits(const std::string& path) {
        std::lock_guard lock(m_mutex);
        return m_hits[path];
    }
    int maxActive() {
        std::lock_guard lock(m_mutex);
        return m_maxActive;
    }
    void resetCounts() {
        std::lock_guard lock(m_mutex);
        m_hits.clear();
        m_maxActive = 0;
    }
    void setDelay(int milliseconds) { m_delayMs = milliseconds; }
    // Requests for paths that begin with `prefix` are held until `count` of them are in flight together
    // (each for at most 5 s); once that has happened none is held. A client that runs fewer side by side
    // shows it in maxActive() without depending on how fast the requests happen to overlap.
    void gather(std::string prefix, int count) {
        std::lock_guard lock(m_mutex);
        m_gatherPrefix = std::move(prefix);
        m_gatherCount = count;
        m_gatherMet = false;
    }
    WallServer& wall() { return m_server; }

private:
    bool gathered(const std::string& path) const {
        return !m_gatherPrefix.empty() && path.starts_with(m_gatherPrefix);
    }
    // Called with m_mutex held through `lock`.
    void waitForCompany(std::unique_lock<std::mutex>& lock) {
        ++m_gatheredActive;
        m_company.notify_all();
        m_company.wait_for(lock, std::chrono::seconds(5),
                           [this] { return m_gatherMet || m_gatheredActive >= m_gatherCount; });
        if (m_gatheredActive >= m_gatherCount) m_gatherMet = true;
    }

    WallServer m_server;
    std::mutex m_mutex;
    std::condition_variable m_company;
    std::string m_gatherPrefix;
    int m_gatherCount = 0;
    int m_gatheredActive = 0;
    bool m_gatherMet = false;
    std::map<std::string, std::vector<Handler>> m_routes;
    std::map<std::string, int> m_hits;
    int m_active = 0;
    int m_maxActive = 0;
    std::atomic<int> m_delayMs{0};
};

// Hears the agent's two notices (main thread).
class AgentListener : public ILMContentUpdateAgentDelegate {
public:
    int started = 0;
    int finished = 0;
    void contentAgentWillStartUpdating(LMContentUpdateAgent&) override { ++started; }
    void contentAgentDidFinishUpdating(LMContentUpdateAgent&) override { ++finished; }
};

}  // namespace tunavo::walltest
