#include "kit/net/NetworkThread.h"

#include "kit/base/Log.h"
#include "kit/net/HttpTransfer.h"

namespace kit {

namespace {

// The longest the thread sleeps without a socket event or a posted block; curl's own timers are shorter.
constexpr int IdleWaitMilliseconds = 1000;

}  // namespace

NetworkThread& NetworkThread::shared() {
    static NetworkThread thread;
    return thread;
}

NetworkThread::NetworkThread() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_multi = curl_multi_init();
    m_thread = std::thread([this] { run(); });
}

NetworkThread::~NetworkThread() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    curl_multi_wakeup(m_multi);
    m_thread.join();
    // Transfers still waiting or running when the process ends are dropped without their callbacks: what
    // their handlers hold (often the task that holds the transfer) would otherwise keep itself alive.
    for (auto& transfer : m_starting) transfer->abandon();
    m_starting.clear();
    for (auto& [easy, transfer] : m_running) {
        curl_multi_remove_handle(m_multi, easy);
        transfer->abandon();
    }
    m_running.clear();
    curl_multi_cleanup(m_multi);
}

void NetworkThread::perform(std::function<void()> block) {
    {
        std::lock_guard lock(m_mutex);
        m_blocks.push_back(std::move(block));
    }
    curl_multi_wakeup(m_multi);
}

void NetworkThread::start(std::shared_ptr<HttpTransfer> transfer) {
    {
        std::lock_guard lock(m_mutex);
        m_starting.push_back(std::move(transfer));
    }
    curl_multi_wakeup(m_multi);
}

void NetworkThread::add(std::shared_ptr<HttpTransfer> transfer) {
    CURL* easy = transfer->easyHandle();
    CURLMcode code = curl_multi_add_handle(m_multi, easy);
    if (code != CURLM_OK) {
        transfer->didComplete(CURLE_FAILED_INIT);
        return;
    }
    m_running.emplace(easy, std::move(transfer));
}

void NetworkThread::remove(HttpTransfer& transfer) {
    auto found = m_running.find(transfer.easyHandle());
    if (found == m_running.end()) {
        return;
    }
    curl_multi_remove_handle(m_multi, found->first);
    auto keepAlive = std::move(found->second);  // the transfer may go only once it is out of the map
    m_running.erase(found);
    keepAlive->releaseHandle();  // closes its connection now, not when its owner lets go
}

void NetworkThread::loseConnections() {
    perform([this] {
        // A completion may start or cancel transfers: it runs once the map no longer holds the lost ones.
        std::map<CURL*, std::shared_ptr<HttpTransfer>> lost;
        lost.swap(m_running);
        for (auto& [easy, transfer] : lost) curl_multi_remove_handle(m_multi, easy);
        for (auto& [easy, transfer] : lost) {
            transfer->didComplete(CURLE_RECV_ERROR);
            transfer->releaseHandle();
        }
    });
}

void NetworkThread::run() {
    while (runPostedBlocks()) {
        int running = 0;
        CURLMcode code = curl_multi_perform(m_multi, &running);
        if (code != CURLM_OK) {
            logf("The network thread's transfers failed to run: %s", curl_multi_strerror(code));
        }
        collectCompleted();
        // What came in this turn is with its receivers; the next waits for the network.
        for (auto& [easy, transfer] : m_running) transfer->turnEnded();
        curl_multi_poll(m_multi, nullptr, 0, IdleWaitMilliseconds, nullptr);
    }
}

bool NetworkThread::runPostedBlocks() {
    std::deque<std::shared_ptr<HttpTransfer>> starting;
    std::deque<std::function<void()>> blocks;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return false;
        }
        starting.swap(m_starting);
        blocks.swap(m_blocks);
    }
    for (auto& transfer : starting) {
        transfer->begin();
    }
    for (auto& block : blocks) {
        block();
    }
    return true;
}

void NetworkThread::collectCompleted() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        auto found = m_running.find(message->easy_handle);
        if (found == m_running.end()) {
            continue;
        }
        CURLcode result = message->data.result;
        auto transfer = std::move(found->second);
        curl_multi_remove_handle(m_multi, found->first);
        m_running.erase(found);
        transfer->didComplete(result);
    }
}

}  // namespace kit
