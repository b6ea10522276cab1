// Reads a sound file as 16-bit interleaved samples (or floats) at a chosen rate and channel count, with a
// read position, a playable chunk with fade ramps and a reverse mode. Used by one thread at a time; seeks,
// length queries and consecutive reads are serialised on the reader's own lock.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>

#include "kit/media/AudioFileDecoder.h"
#include "kit/runtime/Object.h"

namespace tunavo {

// A read's outcome: the frames delivered, or the failure's status (-1 when no file is open).
using EAFReadResult = std::expected<int64_t, int32_t>;

class EAFRead : public kit::Object {
    KIT_OBJECT(EAFRead, kit::Object)

public:
    static std::shared_ptr<EAFRead> init();
    ~EAFRead() override;

    int32_t openFileForRead(const std::string& url, double sampleRate, int32_t channels);
    int32_t closeFile();
    void seekToPercent(double percent);
    void seekToFrame(double frame);
    double sampleRate() const;
    double fileSampleRate() const;
    int64_t tell() const;
    void seekToStart();
    EAFReadResult readFloatsConsecutive(int64_t frames, float* const* arrays, int64_t offset = 0);
    EAFReadResult readShortsConsecutive(int64_t frames, int16_t* const* arrays, int64_t offset = 0);
    EAFReadResult readShortsInterleaved(int64_t frames, int16_t* destination);
    void setFadeIn(bool on);
    void setFadeOut(bool on);
    void calculateVolume();
    int64_t fileNumFrames();
    void setPlayableChunkFrom(float from, float to);
    void normalizeRange();
    void seekToPercentInSelectedChunk(float fraction);
    float currentPercent() const;
    void setIsReversed(bool reversed);

    int32_t mExtAFNumChannels() const { return m_numChannels; }
    bool mExtAFReachedEOF() const { return m_reachedEOF; }
    double mExtAFRateRatio() const { return m_rateRatio; }
    double mLeftBoarderFrame() const { return m_leftBoarderFrame; }
    double mRightBoarderFrame() const { return m_rightBoarderFrame; }
    double mFadeDistance() const { return m_fadeDistance; }
    int64_t fadeInBoarder() const { return m_fadeInBoarder; }
    int64_t fadeOutBoarder() const { return m_fadeOutBoarder; }
    float mVolume() const { return m_volume; }
    bool isReversed() const { return m_isReversed; }
    bool fadeIn() const { return m_fadeIn; }
    bool fadeOut() const { return m_fadeOut; }
    float fadeDistanceRange() const { return m_fadeDistanceRange; }
    void setFadeDistanceRange(float fraction) { m_fadeDistanceRange = fraction; }

protected:
    EAFRead() = default;

private:
    void recomputeFades();
    EAFReadResult readBlock(int64_t frames, std::vector<int16_t>& samples);

    std::unique_ptr<kit::AudioFileDecoder> m_file;
    int32_t m_numChannels = 0;
    double m_rateRatio = 1.0;
    bool m_reachedEOF = false;
    double m_playbackSampleRate = 0;
    double m_fileSampleRate = 0;
    int64_t m_rpos = 0;
    int64_t m_currentOffset = 0;
    double m_leftBoarderFrame = 0;
    double m_rightBoarderFrame = 0;
    float m_volume = 1.0f;
    int64_t m_fadeInBoarder = 0;
    int64_t m_fadeOutBoarder = 0;
    double m_fadeDistance = 0;
    int64_t m_fileNumFrames = 0;
    bool m_isReversed = false;
    bool m_fadeIn = false;
    bool m_fadeOut = false;
    float m_fadeDistanceRange = 0;
    mutable std::recursive_mutex m_lock;
};

}  // namespace tunavo
