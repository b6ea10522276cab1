// A registration that ends when this handle is destroyed or reset: notification observers, and any other
// listener a component hands out. Move-only; owned by the listener. reset() may be called on any thread and
// from inside the callback it ends; once it returns, the callback is not called again.
#pragma once

#include <functional>

namespace kit {

class Subscription {
public:
    Subscription() = default;
    // `cancel` ends the registration; it runs once, at the first reset() or at destruction.
    explicit Subscription(std::function<void()> cancel);
    ~Subscription();
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void reset();
    bool isActive() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

}  // namespace kit
