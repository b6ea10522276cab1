// The application's shared cookie storage: one libcurl share of cookies that every transfer of kit/net
// joins, so a cookie set by one response goes with the next request to the same site, as on the
// platform. One instance for the process; any thread (the share is locked per access).
#pragma once

#include <curl/curl.h>

#include <mutex>
#include <string>
#include <vector>

namespace kit {

class HttpCookieStorage {
public:
    static HttpCookieStorage& sharedStorage();
    ~HttpCookieStorage();
    HttpCookieStorage(const HttpCookieStorage&) = delete;
    HttpCookieStorage& operator=(const HttpCookieStorage&) = delete;

    // Network thread: lets the transfer's handle read and store cookies in the shared storage.
    void attach(CURL* easy);
    // Any thread: the stored cookies, each as "domain name=value".
    std::vector<std::string> cookies();
    // Any thread: forgets every stored cookie.
    void deleteAllCookies();

private:
    HttpCookieStorage();
    static void lock(CURL*, curl_lock_data, curl_lock_access, void* self);
    static void unlock(CURL*, curl_lock_data, void* self);
    CURLSH* m_share = nullptr;
    std::mutex m_mutex;
};

}  // namespace kit
