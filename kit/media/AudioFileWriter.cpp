/*
 * Checks the file type and PCM layout, then hands the work to an AudioFileEncoder that exists only
 * between a successful beginWriting and finishWriting. That pointer doubles as the open state:
 * adds and finishes made without it fail with kAudioFileNotOpenError. Blocks travel from
 * addAudioSynchronously through the runtime operation to addAudioBody and on to the encoder.
 */
#include "kit/media/AudioFileWriter.h"

#include "kit/base/Log.h"
#include "kit/media/AudioFileDecoder.h"
#include "kit/media/AudioFileEncoder.h"

namespace kit {

namespace {

constexpr const char* kMuxer = "ipod";
constexpr const char* kEncoder = "aac";
constexpr const char* kBrand = "M4A ";

}  // namespace

void registerAudioFileWriter(const runtime::Class& cls) {
    runtime::addMethod<AudioFileWriterAddAudio>(
        cls, [](AudioFileWriter& writer, const AudioBufferList& audio, uint32_t frames) {
            return writer.addAudioBody(audio, frames);
        });
}

KIT_DEFINE_CLASS_WITH_METHODS(AudioFileWriter, "AudioFileWriter", registerAudioFileWriter)

AudioFileWriter::AudioFileWriter(const AudioStreamBasicDescription& format) : m_format(format) {}
// Defaulted here because the header only forward-declares AudioFileEncoder, and unique_ptr needs
// the complete type to delete it.
AudioFileWriter::~AudioFileWriter() = default;

ErrorOr<void> AudioFileWriter::beginWriting(const std::string& path, FourCharCode fileType) {
    if (fileType != kAudioFileM4AType)
        return fail(AudioFileErrorDomain, kAudioFileUnsupportedFileTypeError,
                    format("%s: the writer makes M4A files only, not %s", path.c_str(),
                           statusText(OSStatus(fileType)).c_str()));
    // addAudioBody casts each buffer to int16_t and treats it as one channel, so other sample
    // sizes or interleaved data would be misread.
    if (m_format.mFormatID != kAudioFormatLinearPCM || m_format.mBitsPerChannel != 16 ||
        !(m_format.mFormatFlags & kAudioFormatFlagIsNonInterleaved))
        return fail(AudioFileErrorDomain, kAudioFileUnsupportedDataFormatError,
                    path + ": the writer takes 16-bit non-interleaved PCM");
    AudioEncoderSettings settings{
        kMuxer, kEncoder, int(m_format.mSampleRate), int(m_format.mChannelsPerFrame), kAACBitRate, kBrand};
    KIT_TRY(m_encoder, AudioFileEncoder::create(path, settings));
    m_path = path;
    return {};
}

OSStatus AudioFileWriter::addAudioSynchronously(const AudioBufferList& audio, uint32_t frames) {
    // Calling addAudioBody directly would bypass a replacement installed for the operation.
    return runtime::invoke<AudioFileWriterAddAudio>(*this, audio, frames);
}

OSStatus AudioFileWriter::addAudioBody(const AudioBufferList& audio, uint32_t frames) {
    if (!m_encoder) {
        if (!m_addError)
            m_addError = Error{AudioFileErrorDomain, kAudioFileNotOpenError, "the writer was never begun"};
        return kAudioFileNotOpenError;
    }
    // Slots without a buffer stay null: a two-buffer list fills channels[0] and channels[1] only.
    // Buffers past kMaxAudioBuffers are dropped.
    const int16_t* channels[kMaxAudioBuffers] = {};
    for (uint32_t i = 0; i < audio.mNumberBuffers && i < kMaxAudioBuffers; ++i)
        channels[i] = static_cast<const int16_t*>(audio.mBuffers[i].mData);
    auto written = m_encoder->write(channels, frames);
    if (!written) {
        logf("AudioFileWriter: %s", written.error().description.c_str());
        // Later failures still return their own status, but the first error is kept.
        if (!m_addError) m_addError = written.error();
        return OSStatus(written.error().code);
    }
    return 0;
}

ErrorOr<void> AudioFileWriter::finishWriting() {
    if (!m_encoder) return fail(AudioFileErrorDomain, kAudioFileNotOpenError, "the writer was never begun");
    auto finished = m_encoder->finish();
    // Dropped even when finish fails, so a second finishWriting reports not open.
    m_encoder.reset();
    return finished;
}

}  // namespace kit
