// The engine's file writer: takes buffer lists in a stream format and writes them to an AAC-LC file in an
// M4A container (44,100 Hz stereo, fixed bit rate, brand "M4A "). Begin opens the file, so an unwritable
// path fails there. Made by create(format); used by one thread at a time (the offline render's queue).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/base/Error.h"
#include "kit/media/AudioFileStream.h"  // kAudioFileM4AType, the file type beginWriting takes
#include "kit/media/AudioTypes.h"
#include "kit/runtime/Hookable.h"
#include "kit/runtime/Object.h"

namespace kit {

class AudioFileEncoder;

class AudioFileWriter : public Object {
    KIT_OBJECT(AudioFileWriter, Object)

public:
    ~AudioFileWriter() override;

    ErrorOr<void> beginWriting(const std::string& path, FourCharCode fileType);
    // Adds frames of a buffer list in the writer's format; 0 or the failure's status (its reason in
    // addError()). The hookable operation AudioFileWriterAddAudio (below), which a test replaces for a scope
    // to see the blocks handed to the writer, wrapping what it did.
    OSStatus addAudioSynchronously(const AudioBufferList& audio, uint32_t frames);
    // The error behind the first add that failed (its status and the system's own words); empty before.
    const std::optional<Error>& addError() const { return m_addError; }
    ErrorOr<void> finishWriting();

    const std::string& path() const { return m_path; }

protected:
    explicit AudioFileWriter(const AudioStreamBasicDescription& format);

private:
    friend void registerAudioFileWriter(const runtime::Class& cls);
    OSStatus addAudioBody(const AudioBufferList& audio, uint32_t frames);

    AudioStreamBasicDescription m_format;
    std::unique_ptr<AudioFileEncoder> m_encoder;
    std::string m_path;
    std::optional<Error> m_addError;
};

// The writer's add of each block, on the writer's thread.
using AudioFileWriterAddAudio =
    runtime::Op<AudioFileWriter, "addAudioSynchronously:frames:", OSStatus(const AudioBufferList&, uint32_t)>;

}  // namespace kit
