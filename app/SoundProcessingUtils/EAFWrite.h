// Creates a sound file of a chosen type (by the platform's four-character type codes) and writes 16-bit
// samples or floats into it through FFmpeg. A type FFmpeg cannot write fails with a status. Used by one
// thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kit/media/AudioFileEncoder.h"
#include "kit/media/AudioTypes.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class EAFWrite : public kit::Object {
    KIT_OBJECT(EAFWrite, kit::Object)

public:
    static std::shared_ptr<EAFWrite> init();
    ~EAFWrite() override;

    void SetupStreamAndFileFormatForType(kit::FourCharCode type, float sampleRate, uint32_t channels,
                                         uint32_t wordLength);
    int32_t openFileForWrite(const std::string& url, double sampleRate, uint32_t channels,
                             uint32_t wordLength, kit::FourCharCode type);
    void closeFile();
    int32_t writeShorts(uint32_t frames, const int16_t* const* arrays);
    int32_t quickWriteShorts(uint32_t frames, const int16_t* array);
    int32_t writeFloats(uint32_t frames, float* const* arrays);

    const kit::AudioStreamBasicDescription& mStreamFormat() const { return m_streamFormat; }
    const kit::AudioStreamBasicDescription& mOutputFormat() const { return m_outputFormat; }
    kit::FourCharCode mType() const { return m_type; }

protected:
    EAFWrite() = default;

private:
    int32_t write(uint32_t frames, const int16_t* const* channels);

    std::unique_ptr<kit::AudioFileEncoder> m_outputAudioFile;
    uint32_t m_audioChannels = 0;
    kit::AudioStreamBasicDescription m_outputFormat;
    kit::AudioStreamBasicDescription m_streamFormat;
    kit::FourCharCode m_type = 0;
};

}  // namespace tunavo
