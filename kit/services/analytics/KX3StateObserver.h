// An observer of the messaging library's data updates: three callbacks without arguments (did start,
// did finish, did fail). The owner sets them before registering it; the library calls them on one of
// its global-queue threads.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace kit::services {

class KX3StateObserver {
public:
    using Block = std::function<void()>;
    static std::shared_ptr<KX3StateObserver> create() { return std::make_shared<KX3StateObserver>(); }

    void setKx3DidStartUpdateBlock(Block block);
    void setKx3DidFinishUpdateBlock(Block block);
    void setKx3DidFailUpdateBlock(Block block);

    // Called by the library (any thread); a missing block does nothing.
    void didStartUpdate() const;
    void didFinishUpdate() const;
    void didFailUpdate() const;

private:
    void run(Block KX3StateObserver::*member) const;
    mutable std::mutex m_mutex;
    Block m_didStart;
    Block m_didFinish;
    Block m_didFail;
};

}  // namespace kit::services
