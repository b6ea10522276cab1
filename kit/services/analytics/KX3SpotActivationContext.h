// What a spot's activation callback receives: whether a message is going to show at the spot, and a slot
// for the show completion, which the library runs once the shown message is dismissed. Made by the
// library; the callback may run on any thread, so the slot is locked.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kit::services {

class KX3SpotActivationContext {
public:
    using Block = std::function<void()>;
    static std::shared_ptr<KX3SpotActivationContext> create(std::string spotName, bool goingToShow) {
        return std::make_shared<KX3SpotActivationContext>(std::move(spotName), goingToShow);
    }

    const std::string& spotName() const { return m_spotName; }
    bool isGoingToShow() const { return m_goingToShow; }
    void setShowCompletion(Block completion);
    // The library takes the completion when the message is done (empty when none was set).
    Block takeShowCompletion();

    KX3SpotActivationContext(std::string spotName, bool goingToShow)
        : m_spotName(std::move(spotName)), m_goingToShow(goingToShow) {}

private:
    const std::string m_spotName;
    const bool m_goingToShow;
    std::mutex m_mutex;
    Block m_showCompletion;
};

}  // namespace kit::services
