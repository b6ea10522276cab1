// The engine's file writer: takes buffer lists in a stream format and writes them to an AAC-LC file in an
// M4A container (44,100 Hz stereo, fixed bit rate, brand "M4A "). Begin opens the file, so an unwritable
// path fails there. Made and used by one thread at a time (the offline render's queue).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/base/Error.h"
#include "kit/media/AudioFileStream.h"  // kAudioFileM4AType, the file type beginWriting takes
#include "kit/media/AudioTypes.h"

namespace kit {

class AudioFileEncoder;

class AudioFileWriter {
public:
    explicit AudioFileWriter(const AudioStreamBasicDescription& format);
    ~AudioFileWriter();

    ErrorOr<void> beginWriting(const std::string& path, FourCharCode fileType);
    // Adds frames of a buffer list in the writer's format; 0 or the failure's status (its reason in
    // writeError()).
    OSStatus addAudioSynchronously(const AudioBufferList& audio, uint32_t frames);
    // The error behind the first add that failed (its status and the system's own words); empty before.
    const std::optional<Error>& addError() const { return m_addError; }
    ErrorOr<void> finishWriting();

    // Tests: sees every block handed to the writer, before the encoder.
    using BlockTap = std::function<void(const AudioBufferList&, uint32_t frames)>;
    static void setBlockTap(BlockTap tap);

    const std::string& path() const { return m_path; }

private:
    AudioStreamBasicDescription m_format;
    std::unique_ptr<AudioFileEncoder> m_encoder;
    std::string m_path;
    std::optional<Error> m_addError;
};

}  // namespace kit
