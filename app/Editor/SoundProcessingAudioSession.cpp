// The editor's audio session: playback category, 44,100 Hz and a 1,024-frame I/O buffer, activated, with
// the device and the values the hardware runs at logged. Failures are only logged; the screen goes on.
#include <string>

#include "app/Editor/SoundProcessingController.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/Device.h"
#include "kit/media/AudioSession.h"

namespace tunavo {

namespace {

constexpr double PreferredSampleRate = 44100;
constexpr double PreferredIOBufferDuration = 0.023219954;  // 1,024 frames at 44,100 Hz

constexpr const char* FixedPointLine = "fixed point";
constexpr const char* DeviceRunningLine = "device is running";
constexpr const char* PhoneLine = "running iphone or ipod touch...\n";
constexpr const char* DeviceTypeLine = "device type is: %s";
constexpr const char* SystemVersionLine = "OS version is: %s";
constexpr const char* SampleRateErrorLine = "Error setting preferred hardware sample rate.";
constexpr const char* BufferDurationLine = "setting buffer duration to: %f";
constexpr const char* ActivationErrorLine = "Error activating audio session during initial setup.";
constexpr const char* ActualSampleRateLine = "Actual sample rate is: %f";
constexpr const char* ActualBufferDurationLine = "Actual current hardware io buffer duration: %f ";
constexpr const char* InputChannelsLine = "number of channels: %d";

// The device's model as the platform names it: "iPad", "iPod touch" or "iPhone".
std::string deviceModel(const kit::Device& device) {
    // The iPad test comes first and accepts either the identifier or the idiom. An identifier such
    // as "iPod7,1" gives "iPod touch", and anything unrecognised falls through to "iPhone".
    const std::string identifier = device.modelIdentifier();
    if (identifier.starts_with("iPad") || device.idiom() == kit::InterfaceIdiom::Pad) return "iPad";
    if (identifier.starts_with("iPod")) return "iPod touch";
    return "iPhone";
}

}  // namespace

// Asks for the settings, activates the session, then reads back what was granted. It returns
// nothing, so a caller learns of a failure only from the log.
void SoundProcessingController::setupAudioSession() {
    const kit::Device& device = kit::Device::current();
    kit::log(FixedPointLine);
    kit::log(DeviceRunningLine);
    if (device.idiom() != kit::InterfaceIdiom::Pad) kit::log(PhoneLine);
    // The temporary string lives until the end of this statement, so its c_str() is valid for the
    // call.
    kit::logf(DeviceTypeLine, deviceModel(device).c_str());
    kit::logf(SystemVersionLine, device.systemVersion().c_str());

    auto session = kit::AudioSession::sharedInstance();
    bool failed = false;
    // Category, rate and buffer are requested before setActive, so that the session becomes active
    // with them already in place.
    if (auto category = session->setCategory(kit::AVAudioSessionCategoryPlayback); !category) failed = true;
    if (auto rate = session->setPreferredSampleRate(PreferredSampleRate); !rate) failed = true;
    if (failed) kit::log(SampleRateErrorLine);

    if (auto buffer = session->setPreferredIOBufferDuration(PreferredIOBufferDuration); !buffer)
        failed = true;
    // Logs the requested duration, about 23 ms, whether or not the request succeeded.
    kit::logf(BufferDurationLine, PreferredIOBufferDuration);

    if (auto active = session->setActive(true); !active) failed = true;
    if (failed) kit::log(ActivationErrorLine);

    // The preferred values are only requests, so the real ones are read after activation; hardware
    // running at 48,000 Hz, for instance, would show up here.
    kit::logf(ActualSampleRateLine, session->sampleRate());
    kit::logf(ActualBufferDurationLine, session->IOBufferDuration());
    // The cast to int matches the %d in the format string.
    kit::logf(InputChannelsLine, int(session->inputNumberOfChannels()));
}

}  // namespace tunavo
