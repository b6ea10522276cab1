/*
 * Owns a libcurl share that holds cookies and joins easy handles to it. Transfers join through
 * attach, while cookies and deleteAllCookies each make a short-lived handle, since libcurl reaches
 * the cookies through an easy handle. libcurl calls lock and unlock around its own accesses, so
 * the methods here do not take m_mutex themselves.
 */
#include "kit/net/HttpCookieStorage.h"

#include <memory>

#include "kit/base/Log.h"

namespace kit {

namespace {
// Fields of a cookie line in libcurl's Netscape form.
constexpr size_t DomainField = 0;
constexpr size_t NameField = 5;
constexpr size_t ValueField = 6;

// Empty fields are kept, so the column positions hold: a cookie with an empty value still gives
// seven fields. A line without tabs gives one.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

// A handle that only reaches the share, for reading and clearing it outside a transfer.
struct ShareHandle {
    CURL* easy;
    explicit ShareHandle(CURLSH* share) : easy(curl_easy_init()) {
        if (!easy) return;
        curl_easy_setopt(easy, CURLOPT_SHARE, share);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    }
    ~ShareHandle() {
        // Cleaning up the handle also takes it off the share, which libcurl will not free while a
        // handle uses it.
        if (easy) curl_easy_cleanup(easy);
    }
};
}  // namespace

HttpCookieStorage& HttpCookieStorage::sharedStorage() {
    static HttpCookieStorage storage;
    return storage;
}

HttpCookieStorage::HttpCookieStorage() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_share = curl_share_init();
    // The lock functions are set before a handle can join, as libcurl does not synchronise a share
    // by itself.
    curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &HttpCookieStorage::lock);
    curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &HttpCookieStorage::unlock);
    curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

HttpCookieStorage::~HttpCookieStorage() {
    // A handle still using the share at exit keeps it: libcurl then refuses and nothing is freed twice.
    if (curl_share_cleanup(m_share) != CURLSHE_OK)
        kit::log("HttpCookieStorage: the share is still in use at exit");
}

// The mutex is not recursive, so no libcurl call that reaches the share may be made while holding
// it. The access kind is ignored: readers exclude each other too.
void HttpCookieStorage::lock(CURL*, curl_lock_data, curl_lock_access, void* self) {
    static_cast<HttpCookieStorage*>(self)->m_mutex.lock();
}

void HttpCookieStorage::unlock(CURL*, curl_lock_data, void* self) {
    static_cast<HttpCookieStorage*>(self)->m_mutex.unlock();
}

void HttpCookieStorage::attach(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_SHARE, m_share);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // turns the cookie engine on, reading no file
}

std::vector<std::string> HttpCookieStorage::cookies() {
    ShareHandle handle(m_share);
    std::vector<std::string> result;
    curl_slist* list = nullptr;
    if (!handle.easy || curl_easy_getinfo(handle.easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) {
        kit::log("HttpCookieStorage: the cookie list could not be read");
        return result;
    }
    for (curl_slist* item = list; item; item = item->next) {
        auto fields = splitTabs(item->data);
        // Shorter lines are skipped. Fields "example.com", "TRUE", "/", "FALSE", "0", "id", "42"
        // give "example.com id=42".
        if (fields.size() > ValueField)
            result.push_back(fields[DomainField] + " " + fields[NameField] + "=" + fields[ValueField]);
    }
    // The list belongs to the caller, and its text has been copied into result by now.
    curl_slist_free_all(list);
    return result;
}

void HttpCookieStorage::deleteAllCookies() {
    ShareHandle handle(m_share);
    // "ALL" is libcurl's command to erase the cookies; through the share it empties them for every
    // joined handle.
    if (!handle.easy || curl_easy_setopt(handle.easy, CURLOPT_COOKIELIST, "ALL") != CURLE_OK)
        kit::log("HttpCookieStorage: the cookies could not be deleted");
}

}  // namespace kit
