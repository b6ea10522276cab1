/*
 * Decodes a file into 16-bit frames and hands them out whole, split by channel, or as a faded and
 * reversible chunk. Positions, chunk borders and fade lengths are all counted in frames at the
 * playback rate; seekToFrame converts them to file frames for the decoder. A file must be opened
 * first, and setPlayableChunkFrom must run before readShortsConsecutive, because both borders
 * start at 0 and leave nothing to read. The reads share m_rpos, the position after the last frame
 * delivered, while m_currentOffset tracks the reverse walk.
 */
#include "app/SoundProcessingUtils/EAFRead.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kit/base/Log.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(EAFRead, "EAFRead")

namespace {

constexpr int32_t kNotOpen = -1;
constexpr double kMaxChunkSeconds = 40.0;

}  // namespace

std::shared_ptr<EAFRead> EAFRead::init() {
    return EAFRead::create();
}

EAFRead::~EAFRead() {
    closeFile();
}

int32_t EAFRead::openFileForRead(const std::string& url, double sampleRate, int32_t channels) {
    m_reachedEOF = false;
    m_rpos = 0;
    auto opened = kit::AudioFileDecoder::open(url);
    if (!opened) {
        kit::logf("!!! Error in ExtAudioFileOpen, %ld", long(opened.error().code));
        return int32_t(opened.error().code);
    }
    m_file = std::move(*opened);
    const double fileRate = m_file->fileSampleRate();
    // A negative rate or channel count means "use the file's own".
    if (sampleRate < 0) sampleRate = fileRate;
    if (channels <= -1) channels = int32_t(m_file->fileChannels());
    m_playbackSampleRate = sampleRate;
    // Playback frames per file frame: a 44100 Hz file opened at 22050 gives 0.5.
    m_rateRatio = sampleRate / fileRate;
    m_fileSampleRate = fileRate;
    auto set = m_file->setClientFormat(sampleRate, uint32_t(std::max(channels, 0)),
                                       kit::SampleLayout::Int16Interleaved);
    if (!set) {
        kit::logf("!!! Error in ExtAudioFileSetProperty, %d", int(set.error().code));
        return int32_t(set.error().code);
    }
    m_numChannels = channels;
    return 0;
}

int32_t EAFRead::closeFile() {
    std::lock_guard lock(m_lock);
    m_file.reset();
    return 0;
}

void EAFRead::seekToPercent(double percent) {
    if (!m_file) return;
    // Takes 0 to 100, unlike the chunk functions, which take fractions: 25 in a file of 44100
    // frames seeks to 11025.
    seekToFrame(std::trunc(percent * 0.01 * double(fileNumFrames())));
}

void EAFRead::seekToFrame(double frame) {
    // Set before the file check and kept even if the decoder's seek fails, which is only logged.
    m_rpos = int64_t(frame);
    std::lock_guard lock(m_lock);
    if (!m_file) return;
    const int64_t leading = m_file->leadingPrimingFrames();
    // Dividing by the ratio gives file frames, and the priming frames before the real audio are
    // skipped: at ratio 0.5 with 100 priming frames, frame 11025 becomes 22150.
    if (auto sought = m_file->seek(int64_t(frame / m_rateRatio + double(leading))); !sought)
        kit::logf("EAFRead: %s", sought.error().toString().c_str());
}

double EAFRead::sampleRate() const {
    return m_file ? m_playbackSampleRate : 0;
}
double EAFRead::fileSampleRate() const {
    return m_file ? m_fileSampleRate : 0;
}
int64_t EAFRead::tell() const {
    return m_file ? m_rpos : 0;
}

void EAFRead::seekToStart() {
    std::lock_guard lock(m_lock);
    if (!m_file) return;
    (void)m_file->seek(0);
    m_rpos = 0;
}

int64_t EAFRead::fileNumFrames() {
    // Zero means "not known yet", so a failed length query, which leaves 0, is tried again on the
    // next call.
    if (m_fileNumFrames != 0) return m_fileNumFrames;
    std::lock_guard lock(m_lock);
    if (!m_file) return 0;
    int64_t length = 0;
    if (auto frames = m_file->fileLengthFrames()) {
        length = *frames;
    } else {
        kit::logf("!!! Error in ExtAudioFileGetProperty kExtAudioFileProperty_FileLengthFrames, %ld",
                  long(frames.error().code));
    }
    // Adding 0.5 rounds to the nearest frame: 1001 file frames at ratio 0.5 give 501.
    m_fileNumFrames = int64_t(double(length) * m_rateRatio + 0.5);
    return m_fileNumFrames;
}

// One interleaved read of up to `frames` frames; the samples vector is sized for them.
EAFReadResult EAFRead::readBlock(int64_t frames, std::vector<int16_t>& samples) {
    // The caller must have checked m_file. The buffer is zeroed and holds frames times channels
    // samples.
    samples.assign(size_t(std::max<int64_t>(frames, 0)) * size_t(m_numChannels), 0);
    void* planes[1] = {samples.data()};
    auto read = m_file->read(uint32_t(std::max<int64_t>(frames, 0)), planes);
    if (!read) return std::unexpected(int32_t(read.error().code));
    // A short read is the sign of the end of the file; a read that ends exactly on the last frame
    // does not set the flag.
    if (int64_t(*read) < frames) m_reachedEOF = true;
    m_rpos += *read;
    return int64_t(*read);
}

EAFReadResult EAFRead::readShortsInterleaved(int64_t frames, int16_t* destination) {
    if (!m_file) return std::unexpected(kNotOpen);
    void* planes[1] = {destination};
    auto read = m_file->read(uint32_t(std::max<int64_t>(frames, 0)), planes);
    if (!read) return std::unexpected(int32_t(read.error().code));
    if (int64_t(*read) < frames) m_reachedEOF = true;
    m_rpos += *read;
    return int64_t(*read);
}

// Ignores the chunk borders, fades and reverse mode. All requested slots from offset on are
// written, with silence after the last delivered frame, and a channel whose array is null is
// skipped. Dividing by 32768 maps 16384 to 0.5.
EAFReadResult EAFRead::readFloatsConsecutive(int64_t frames, float* const* arrays, int64_t offset) {
    if (!m_file) return std::unexpected(kNotOpen);
    std::lock_guard lock(m_lock);
    std::vector<int16_t> samples;
    auto read = readBlock(frames, samples);
    if (!read) return read;
    for (int32_t c = 0; c < m_numChannels; ++c) {
        if (!arrays[c]) continue;
        for (int64_t j = 0; j < frames; ++j)
            arrays[c][offset + j] =
                j < *read ? float(samples[size_t(j * m_numChannels + c)]) / 32768.0f : 0.0f;
    }
    return read;
}

EAFReadResult EAFRead::readShortsConsecutive(int64_t frames, int16_t* const* arrays, int64_t offset) {
    if (!m_file) return std::unexpected(kNotOpen);
    const auto left = int64_t(m_leftBoarderFrame);
    const auto right = int64_t(m_rightBoarderFrame);
    if (!m_isReversed) {
        // Stops at the right border: with 900 read of a chunk ending at 1000, a request for 256
        // becomes 100, and later ones become 0.
        frames = std::max<int64_t>(0, std::min(frames, right - m_rpos));
    } else {
        // In reverse, m_currentOffset is the start of the previous block and so the end of the
        // next. With borders 0 and 1000 and an offset of 600, requests for 256 read 344-600,
        // 88-344 and 0-88. The next call finds m_rpos at 88, resets it to 0, flags the end and
        // returns 0. The call after that starts again from the right border with 744-1000.
        int64_t blockEnd = m_currentOffset;
        if (m_currentOffset <= left) {
            if (m_rpos > left) {
                m_rpos = left;
                m_reachedEOF = true;
                return 0;
            }
            blockEnd = right;
        }
        const int64_t blockStart = std::max(left, blockEnd - frames);
        frames = blockEnd - blockStart;
        m_currentOffset = blockStart;
        seekToFrame(double(blockStart));
    }
    std::lock_guard lock(m_lock);
    std::vector<int16_t> samples;
    auto read = readBlock(frames, samples);
    if (!read) return read;
    // Runs after readBlock has advanced m_rpos, so the whole block gets one gain, taken at its end
    // position.
    calculateVolume();
    for (int32_t c = 0; c < m_numChannels; ++c) {
        if (!arrays[c]) continue;
        for (int64_t j = 0; j < frames; ++j) {
            const int16_t value =
                j < *read ? int16_t(float(samples[size_t(j * m_numChannels + c)]) * m_volume) : 0;
            // Reverse mode mirrors the block within its own slots: of 88 frames, the first one
            // read lands in slot 87.
            arrays[c][offset + (m_isReversed ? frames - 1 - j : j)] = value;
        }
    }
    return read;
}

void EAFRead::setFadeIn(bool on) {
    m_fadeIn = on;
    // With the fade off calculateVolume no longer sets this ramp, so its last value would
    // otherwise stay as the gain.
    if (!on) m_volume = 1.0f;
}

void EAFRead::setFadeOut(bool on) {
    m_fadeOut = on;
    if (!on) m_volume = 1.0f;
}

// With the left border at 0 and a distance of 44100, position 11025 gives 0.25. The fade-out is
// tested last, so it wins where the two ramps overlap.
void EAFRead::calculateVolume() {
    if (m_fadeIn && m_fadeDistance > 0)
        m_volume =
            m_rpos < m_fadeInBoarder ? float((double(m_rpos) - m_leftBoarderFrame) / m_fadeDistance) : 1.0f;
    if (m_fadeOut && m_fadeDistance > 0 && m_rpos > m_fadeOutBoarder)
        m_volume = float((m_rightBoarderFrame - double(m_rpos)) / m_fadeDistance);
}

// The fade is a share of the chunk but at least m_fileSampleRate frames: a chunk of 441000 with a
// range of 0.25 fades over 110250. A new range takes effect only when this runs again.
void EAFRead::recomputeFades() {
    m_fadeDistance =
        std::max(m_fileSampleRate, (m_rightBoarderFrame - m_leftBoarderFrame) * double(m_fadeDistanceRange));
    m_fadeInBoarder = int64_t(m_leftBoarderFrame + m_fadeDistance);
    m_fadeOutBoarder = int64_t(m_rightBoarderFrame - m_fadeDistance);
}

// Takes fractions of the file: 0.25 and 0.75 of 441000 frames give 110250 and 330750. Position and
// reverse offset both go to the left border, so a first reverse read starts from the right end.
void EAFRead::setPlayableChunkFrom(float from, float to) {
    const auto frames = float(fileNumFrames());
    m_leftBoarderFrame = double(from * frames);
    m_rightBoarderFrame = double(to * frames);
    recomputeFades();
    m_rpos = int64_t(m_leftBoarderFrame);
    m_currentOffset = m_rpos;
    seekToFrame(m_leftBoarderFrame);
}

void EAFRead::normalizeRange() {
    // At 44100 Hz the limit is 1764000 frames, so a chunk of 2000000 loses 236000 from its right
    // end. The left border and the position stay put.
    const auto limit = int64_t(m_playbackSampleRate * kMaxChunkSeconds);
    const auto excess = int64_t(m_rightBoarderFrame - m_leftBoarderFrame) - limit;
    if (excess <= 0) return;
    m_rightBoarderFrame -= double(excess);
    recomputeFades();
    kit::logf("Dropping out %lld frames..", static_cast<long long>(excess));
}

// The argument is a fraction from 0 to 1: 0.5 in a chunk from 110250 to 330750 lands on 220500.
void EAFRead::seekToPercentInSelectedChunk(float fraction) {
    const float position =
        float(m_leftBoarderFrame) + fraction * float(m_rightBoarderFrame - m_leftBoarderFrame);
    m_rpos = int64_t(position);
    m_currentOffset = m_rpos;
    seekToFrame(double(position));
}

float EAFRead::currentPercent() const {
    const double width = m_rightBoarderFrame - m_leftBoarderFrame;
    // An empty chunk, as before any range is set, would divide by zero.
    if (width == 0) return 0;
    return float((double(m_rpos) - m_leftBoarderFrame) / width);
}

void EAFRead::setIsReversed(bool reversed) {
    // The reverse walk begins at the current position, so the audio just played comes back first.
    m_currentOffset = m_rpos;
    m_isReversed = reversed;
}

}  // namespace tunavo
