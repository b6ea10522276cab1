// The HTTP client's thread: one thread for the whole process, driving a libcurl multi handle on which
// every transfer of kit/net runs. Other threads reach it only through perform() and start(); the
// transfer calls (add, remove) are made on the thread itself. Started at first use, stopped at exit, when
// the transfers still waiting or running are dropped without their callbacks.
#pragma once

#include <curl/curl.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace kit {

class HttpTransfer;

class NetworkThread {
public:
    static NetworkThread& shared();
    ~NetworkThread();
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;

    // Runs the block on the network thread, in the order posted; any thread.
    void perform(std::function<void()> block);
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // Any thread: the thread begins the transfer before it runs the blocks posted with it.
    void start(std::shared_ptr<HttpTransfer> transfer);

    // Network thread: runs the transfer until it completes (its completion is called from here) or is
    // removed. The thread keeps the transfer alive meanwhile.
    void add(std::shared_ptr<HttpTransfer> transfer);
    void remove(HttpTransfer& transfer);

    // Any thread: every running transfer (paused ones included) ends as when the connection drops, its
    // completion getting URLErrorNetworkConnectionLost; transfers that begin later are not touched.
    void loseConnections();

private:
    NetworkThread();
    void run();
    bool runPostedBlocks();  // false once the thread is stopping
    void collectCompleted();

    CURLM* m_multi = nullptr;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_blocks;
    std::deque<std::shared_ptr<HttpTransfer>> m_starting;
    bool m_stopping = false;
    std::map<CURL*, std::shared_ptr<HttpTransfer>> m_running;  // network thread only
    std::thread m_thread;
};

}  // namespace kit
