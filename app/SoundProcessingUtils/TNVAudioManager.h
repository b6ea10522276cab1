// Keeps the application's one audio engine for the whole run. Built once at launch (start), started and
// stopped by the processing chains. Main thread.
#pragma once

#include <memory>

#include "kit/media/AudioEngine.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class TNVAudioManager : public kit::Object {
    KIT_OBJECT(TNVAudioManager, kit::Object)

public:
    static std::shared_ptr<TNVAudioManager> sharedInstance();
    // Builds the engine in the fixed format with input disabled; it is not started.
    static void start();
    static std::shared_ptr<kit::AudioEngine> controller();

    const std::shared_ptr<kit::AudioEngine>& instanceController() const { return m_controller; }
    void setController(std::shared_ptr<kit::AudioEngine> controller) { m_controller = std::move(controller); }

    // Tests: forgets the engine so the next start builds a fresh one.
    static void resetForTests();

protected:
    TNVAudioManager() = default;

private:
    std::shared_ptr<kit::AudioEngine> m_controller;
};

}  // namespace tunavo
