// Weak handles: delegates, listeners and targets are held as kit::Weak and locked for each call.
#pragma once

#include <memory>

namespace kit {

template <class T>
using Weak = std::weak_ptr<T>;

// Locks a weak handle; a null shared_ptr when the object is gone.
template <class T>
std::shared_ptr<T> lock(const Weak<T>& weak) {
    return weak.lock();
}

}  // namespace kit
