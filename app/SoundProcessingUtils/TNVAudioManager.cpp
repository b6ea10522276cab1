/*
 * Holds the one audio engine behind static calls that go through a single instance, made on first
 * use; controller returns null until start or setController has stored an engine.
 */
#include "app/SoundProcessingUtils/TNVAudioManager.h"

#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(TNVAudioManager, "TNVAudioManager")

std::shared_ptr<TNVAudioManager> TNVAudioManager::sharedInstance() {
    static const std::shared_ptr<TNVAudioManager> instance = TNVAudioManager::create();
    return instance;
}

void TNVAudioManager::start() {
    sharedInstance()->setController(kit::AudioEngine::create(kit::engineStreamFormat(), false));
}

std::shared_ptr<kit::AudioEngine> TNVAudioManager::controller() {
    return sharedInstance()->m_controller;
}

void TNVAudioManager::resetForTests() {
    sharedInstance()->setController(nullptr);
}

}  // namespace tunavo
