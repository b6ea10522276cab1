/*
 * Builds the chain when it is created, keeps its settings in step with the engine objects and
 * takes it apart at the end. Creation goes through initializeWithURL to setup, which takes the
 * shared engine, makes a channel group, loads the player into it and then makes the pitch filter.
 * The setters here store a value in the chain and pass it on to the player or filter when there is
 * one, so a chain that could not get its engine, file or pitch unit still holds its settings.
 * Border and fade-range values outside their limits are dropped silently.
 */
#include "app/SoundProcessingUtils/SoundProcessor.h"

#include <cmath>

#include "app/SoundProcessingUtils/TNVAudioManager.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(SoundProcessor, "SoundProcessor")

namespace {

constexpr float kPitchEpsilon = 1.1920929e-7f;
constexpr float kCentsPerSemitone = 100.0f;
// The editor's pitches, -6 to +6 semitones: the pitch unit is sized for them alone, which makes it cheaper
// to run than one sized for its whole range (any other pitch still plays).
constexpr float kPreparedSemitones = 6.0f;
constexpr const char* kPlayingFinished = "playing finished";
constexpr const char* kStartNewLoop = "start new loop";

// The sign does not matter, so -3 counts as set just as 3 does, while 0 and NaN both count as no
// shift.
bool pitchIsSet(float semitones) {
    return std::fabs(semitones) > kPitchEpsilon;
}

}  // namespace

std::shared_ptr<SoundProcessor> SoundProcessor::initWithSoundURL(const std::string& url) {
    auto chain = SoundProcessor::create();
    chain->initializeWithURL(url);
    return chain;
}

void SoundProcessor::initializeWithURL(const std::string& url, bool renderOnly,
                                       const kit::AudioEngine::FileLoader& loader) {
    // Both members must be stored before setup runs: loadPlayer reads the path and
    // createPitchFilter reads the render-only flag.
    m_sourceInputPath = url;
    m_renderOnly = renderOnly;
    setup(loader);
}

void SoundProcessor::setup(const kit::AudioEngine::FileLoader& loader) {
    KIT_ASSERT_MAIN_THREAD();
    m_leftBoarderPercent = 0;
    m_rightBoarderPercent = 1;
    m_fadeIn = true;
    m_fadeOut = true;
    m_engine = TNVAudioManager::controller();
    // Returning here leaves the player, the filter and the group unset, which is why the other
    // methods test their pointers before use.
    if (!m_engine) {
        kit::log("SoundProcessor: no audio engine; was TNVAudioManager::start called?");
        return;
    }
    // The group has to exist before the next two calls, since the player and the filter are both
    // attached to it.
    m_samplerCroup = m_engine->createChannelGroup();
    (void)m_engine->start();
    loadPlayer(m_engine, loader);
    createPitchFilter(m_engine);
}

void SoundProcessor::loadPlayer(const std::shared_ptr<kit::AudioEngine>& engine,
                                const kit::AudioEngine::FileLoader& loader) {
    auto loaded = TNVAudioFilePlayer::audioFilePlayerWithURL(m_sourceInputPath, engine, loader);
    if (!loaded) {
        // A chain without a player stores its settings only and never adds an empty channel.
        kit::logf("SoundProcessor: cannot load %s: %s", m_sourceInputPath.c_str(),
                  loaded.error().toString().c_str());
        return;
    }
    auto player = *loaded;
    player->setChannelIsPlaying(false);
    player->setStartFromPercent(m_leftBoarderPercent);
    player->setEndOnPercent(m_rightBoarderPercent);
    player->setCompletionBlock([] { kit::log(kPlayingFinished); });
    player->setStartLoopBlock([] { kit::log(kStartNewLoop); });
    player->setRemoveUponFinish(false);
    player->setFadeIn(m_fadeIn);
    player->setFadeOut(m_fadeOut);
    player->setReverse(m_isReverse);
    engine->addChannels({player}, m_samplerCroup);
    // Stored only once the player is configured and in the group, so a non-null m_player means
    // loading went through.
    m_player = player;
}

void SoundProcessor::createPitchFilter(const std::shared_ptr<kit::AudioEngine>& engine) {
    const kit::AudioComponentDescription description{kit::kAudioUnitType_FormatConverter,
                                                     kit::kAudioUnitSubType_NewTimePitch,
                                                     kit::kAudioUnitManufacturer_Apple};
    auto filter = kit::AudioUnitFilter::create(
        description, *engine,
        m_renderOnly ? kit::AudioUnitFilter::Use::RenderOnly : kit::AudioUnitFilter::Use::LiveAndRender,
        kPreparedSemitones * kCentsPerSemitone);
    if (!filter) {
        kit::logf("SoundProcessor: no pitch unit: %s", filter.error().toString().c_str());
        return;
    }
    m_pitchFilter = *filter;
    (void)m_pitchFilter->setParameter(kit::kNewTimePitchParam_Pitch, kit::kAudioUnitScope_Global, 0,
                                      m_pitchMutation * kCentsPerSemitone);
    // The filter sits in the group only while a shift is set; setPitchMutation relies on this to
    // know whether to add or remove it.
    if (pitchIsSet(m_pitchMutation)) engine->addFilter(m_pitchFilter, m_samplerCroup);
}

// The engine, the group, the player and the filter are let go on the main thread, wherever the last
// reference to the chain was dropped.
SoundProcessor::~SoundProcessor() {
    if (!m_engine) return;
    // Captures copies of the pointers instead of the chain itself, because a queued teardown can
    // run after the chain is gone.
    auto teardown = [engine = m_engine, group = m_samplerCroup, player = m_player,
                     filter = m_pitchFilter]() mutable {
        engine->stop();
        engine->removeChannelGroup(group);
        player.reset();
        filter.reset();
    };
    if (kit::isMainThread()) {
        teardown();
    } else {
        kit::MainQueue::async(std::move(teardown));
    }
}

// Compares the old shift with the new one so the filter is added or removed only on a change
// between none and some. Going 0, 3, 5, 0 adds it at 3, only changes the parameter to 500 cents at
// 5, and removes it at the last 0.
void SoundProcessor::setPitchMutation(float semitones) {
    if (m_pitchFilter && m_engine) {
        if (!pitchIsSet(m_pitchMutation) && pitchIsSet(semitones))
            m_engine->addFilter(m_pitchFilter, m_samplerCroup);
        if (pitchIsSet(m_pitchMutation) && !pitchIsSet(semitones))
            m_engine->removeFilter(m_pitchFilter, m_samplerCroup);
    }
    // Must come after the comparisons above, which need the previous value.
    m_pitchMutation = semitones;
    if (m_pitchFilter)
        (void)m_pitchFilter->setParameter(kit::kNewTimePitchParam_Pitch, kit::kAudioUnitScope_Global, 0,
                                          semitones * kCentsPerSemitone);
}

void SoundProcessor::setIsReverse(bool reverse) {
    m_isReverse = reverse;
    if (m_player) m_player->setReverse(reverse);
}

void SoundProcessor::setFadeIn(bool on) {
    m_fadeIn = on;
    if (m_player) m_player->setFadeIn(on);
}

void SoundProcessor::setFadeOut(bool on) {
    m_fadeOut = on;
    if (m_player) m_player->setFadeOut(on);
}

void SoundProcessor::setFadeDistanceRange(float fraction) {
    // Written as a negated test so that NaN is refused along with 0.5 and above.
    if (!(fraction < 0.5f)) return;
    m_fadeDistanceRange = fraction;
    if (m_player) m_player->setFadeDistanceRange(fraction);
}

// The left border must stay strictly below the right one, so the order of calls matters when both
// move: going from 0–0.3 to 0.5–0.8, the right border has to be set first, or 0.5 is refused
// against 0.3.
void SoundProcessor::setLeftBoarderPercent(float fraction) {
    if (!(fraction >= 0 && fraction < m_rightBoarderPercent)) return;
    m_leftBoarderPercent = fraction;
    if (m_player) m_player->setStartFromPercent(fraction);
}

// The mirror case: moving from 0.5–0.8 down to 0.1–0.3 needs the left border set first.
void SoundProcessor::setRightBoarderPercent(float fraction) {
    if (!(m_leftBoarderPercent < fraction && fraction <= 1)) return;
    m_rightBoarderPercent = fraction;
    if (m_player) m_player->setEndOnPercent(fraction);
}

// Works once per request: the flag is cleared even when there is no filter to reset.
// SoundPlayer::play calls it before starting the channel.
void SoundProcessor::resetPitchIfAsked() {
    if (m_resetPitchOnPlay && m_pitchFilter) m_pitchFilter->reset();
    m_resetPitchOnPlay = false;
}

}  // namespace tunavo
