// An audio-unit filter of the engine, made from a component description. The one unit the kit provides is
// the time-pitch converter ('aufc'/'nutp'/'appl'), done by Rubber Band in real-time mode with its faster
// engine and its high-quality pitch path, whose start delay matches the output within a few milliseconds
// over the editor's range of pitches (the high-speed path runs up to 8 ms early at +6 semitones):
// parameter 1 is the pitch in cents (-2400 to 2400). Made and configured on the main thread; processed on
// the render thread, which reads the pitch from an atomic. Making it sizes the stretchers for every pitch
// in the range it is prepared for (the whole range unless told less), so that no pitch change and no reset
// within it allocates in the render; a pitch beyond it plays too, but its first call may allocate. A unit
// prepared for less shifts more cheaply (its resampler keeps a shorter history), and what it plays depends
// on the range: units that must sound alike are prepared alike. A unit made for offline renders alone
// skips the sizing that changes nothing in what it plays (its render may allocate). The channels'
// stretchers are made ready side by side when the process may use more than one processor.
//
// Each channel has a stretcher of its own, so the channels can be shifted side by side: an offline render
// (never the live output, whose thread may not wait) hands every channel but the first to a helper thread
// for as long as it runs (setHelperThread). With the helper the unit plays what it plays without one,
// twelve calls late (more leading silence, counted in the latency), so that the helper may fall behind the
// caller by that much without holding it up.
//
// Latency: the unit's output is its input, pitch-shifted, delayed by latencyFrames() frames of silence.
// From a fresh state the stretcher is primed with its preferred padding and its start delay is dropped, so
// its own output is aligned with the input; the unit then plays silence until the stretcher holds a margin
// beyond what one call takes, and from there on plays it without gaps. Those leading frames of silence are
// the latency; an offline render drops them and renders as many again past the end to drain the unit.
#pragma once

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "kit/base/Error.h"
#include "kit/media/AudioChannel.h"
#include "kit/media/AudioTypes.h"

namespace RubberBand {
class RubberBandStretcher;
}

namespace kit {

class AudioEngine;

inline constexpr FourCharCode kAudioUnitType_FormatConverter = fourCharCode("aufc");
inline constexpr FourCharCode kAudioUnitSubType_NewTimePitch = fourCharCode("nutp");
inline constexpr FourCharCode kAudioUnitManufacturer_Apple = fourCharCode("appl");
inline constexpr uint32_t kNewTimePitchParam_Pitch = 1;
inline constexpr uint32_t kAudioUnitScope_Global = 0;
inline constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
inline constexpr OSStatus kAudioComponentErr_NotFound = -66754;  // shown for an unknown description
inline constexpr const char* AudioUnitErrorDomain = "NSOSStatusErrorDomain";

// Processors this process may run on (its affinity): a thread of its own pays only with a second one.
int usableProcessors();

class AudioUnitFilter : public AudioFilter {
public:
    enum class Use {
        LiveAndRender,  // the live output may play it: nothing allocates in its render
        RenderOnly,     // offline renders alone; plays exactly what a unit for live use plays
    };

    static constexpr float kAllCents = 2400;

    // `preparedCents`: the pitches, from -preparedCents to +preparedCents, that the unit is sized for.
    static ErrorOr<std::shared_ptr<AudioUnitFilter>> create(const AudioComponentDescription& description,
                                                            const AudioEngine& engine,
                                                            Use use = Use::LiveAndRender,
                                                            float preparedCents = kAllCents);
    ~AudioUnitFilter() override;

    // Main thread. Only the pitch (global scope, element 0) is a parameter of this unit.
    ErrorOr<void> setParameter(uint32_t parameter, uint32_t scope, uint32_t element, float value);
    float parameter(uint32_t parameter) const;

    // Any thread: the next render starts the unit from a fresh state, so equal input and settings give
    // equal output.
    void reset() { m_resetRequested.store(true); }

    void process(AudioBufferList& audio, uint32_t frames) override;

    // On the thread that processes, while the live output is stopped: with `on`, a helper thread shifts
    // every channel but the first, a few calls behind the caller at most (only when the process may use
    // more than one processor); without, the caller does all: the helper thread ends and the unit starts
    // afresh at its next call.
    void setHelperThread(bool on);

    // Frames of silence the unit has played ahead of its aligned output since its last fresh state (it
    // grows again only if the stretcher ever runs short). Read on the thread that processes, or after.
    uint32_t latencyFrames() const { return m_latency.load(); }

    explicit AudioUnitFilter(const AudioEngine& engine, Use use = Use::LiveAndRender,
                             float preparedCents = kAllCents);

private:
    class Helper;
    void warmUp(Use use, float preparedCents);
    void warmUpChannel(uint32_t channel, Use use, float preparedCents);
    void restart(float cents);
    // Feeds channels [first, end) their input and drops what remains of their start delay.
    void shiftChannels(uint32_t first, uint32_t end, uint32_t frames);
    uint32_t alignedAvailable(uint32_t channel, float* scratch);
    std::pair<uint32_t, uint32_t> choose(uint64_t available, uint32_t frames);

    std::vector<std::unique_ptr<RubberBand::RubberBandStretcher>> m_stretchers;  // one per channel
    uint32_t m_channels;
    std::atomic<float> m_cents{0};
    std::atomic<bool> m_resetRequested{true};
    float m_appliedCents = 0;
    std::vector<uint32_t> m_startDelayLeft;  // per channel: output still to drop before it is aligned
    std::vector<uint32_t> m_aligned;         // per channel: aligned output held after the last feed
    bool m_flowing = false;                  // the aligned output has begun
    std::atomic<uint32_t> m_latency{0};
    std::vector<float> m_input;
    std::vector<float> m_output;
    std::unique_ptr<Helper> m_helper;
};

}  // namespace kit
