// What the ringtone editor hears from its processing chain: the offline render's progress and its one
// ending notice. Held weakly by the chain; every call arrives on the main thread.
#pragma once

#include <memory>

namespace tunavo {

class SoundProcessor;

class SoundRiflerDelegate {
public:
    virtual ~SoundRiflerDelegate() = default;
    virtual void fileProcessed(const std::shared_ptr<void>& object) = 0;  // never sent
    virtual void fileRifled(const std::shared_ptr<SoundProcessor>& processor) = 0;
    virtual void rifleFailed(const std::shared_ptr<SoundProcessor>& processor) = 0;
    virtual void processingProgress(float fraction) = 0;
    virtual void convertedProgress(float fraction) = 0;  // never sent
};

}  // namespace tunavo
