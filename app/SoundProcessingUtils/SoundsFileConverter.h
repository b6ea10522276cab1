// Turns a sound file into the peak values the waveform view draws (one per block of frames), and copies a
// picked music-library song into Caches before analysing it. Owned by one editor screen, its delegate.
// Analyses run on the main thread (a recording) or on the export's thread (a library song); either way
// the analysis fills its own array and hands it over on the main thread, where peaksArray is read and
// replaced, just before the callback that reports it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/SoundProcessingUtils/SoundsFileConverterDelegate.h"
#include "app/SoundProcessingUtils/TSLibraryImport.h"
#include "kit/base/Weak.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Url.h"
#include "kit/media/library/MediaItem.h"
#include "kit/runtime/Object.h"

namespace tunavo {

using PeaksArray = std::vector<float>;

class SoundsFileConverter : public kit::Object {
    KIT_OBJECT(SoundsFileConverter, kit::Object)
public:
    // Library export, main thread: copies the song into Caches under its title (replacing an earlier
    // copy), reports progress every 0.1 seconds, then analyses the copy.
    void exportMediaItem(const kit::MediaItem& item);
    void exportFileUrl(const std::optional<kit::Url>& assetURL, const std::optional<std::string>& title);
    void progressTimer(kit::Timer& timer, const std::shared_ptr<TSLibraryImport>& import);

    // Mono copy of the file as "output.caf" in Caches, with its peaks.
    void convertSoundAtPath(const std::string& path);
    static kit::Url outputFilePath();
    // Analyses the file on the calling thread.
    void createPeaksArray(const std::string& path);
    // Queues the analysis on the main queue and returns.
    void generatePeaksArray(const std::string& path);

    // Each posts the delegate callback of the same meaning to the main queue.
    void soundConvertedToPath(const kit::Url& url);
    void failedToConvertSound(const std::string& path);
    void failedToExportSound(const std::string& description);
    // Posts soundExportedToURL, then analyses the copy on the calling thread.
    void soundExported(const kit::Url& url);
    void peaksArrayCreated(const std::string& path);
    void failedToCreatePeaksArray(const std::string& path);

    std::shared_ptr<SoundsFileConverterDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(kit::Weak<SoundsFileConverterDelegate> delegate) { m_delegate = std::move(delegate); }
    // Main thread: the peaks of the last analysed file; none before the first analysis opened its file.
    const std::shared_ptr<PeaksArray>& peaksArray() const { return m_peaksArray; }
    int32_t samplesPerPeak() const { return m_samplesPerPeak; }
    void setSamplesPerPeak(int32_t samples) { m_samplesPerPeak = samples; }
    float samplesToPeakFactor() const { return m_samplesToPeakFactor; }
    void setSamplesToPeakFactor(float factor) { m_samplesToPeakFactor = factor; }

protected:
    SoundsFileConverter() = default;

private:
    struct Analysis;
    void analyse(const std::string& path, bool writeMono);
    void exportCompleted(const std::shared_ptr<TSLibraryImport>& import, const kit::Url& destination);
    // Posts a block for the delegate to the main queue; the converter stays alive until it has run.
    void post(std::function<void(SoundsFileConverterDelegate&)> call);
    // Posts the analysis's array, to become peaksArray on the main thread ahead of what follows.
    void handOver(std::shared_ptr<PeaksArray> peaks);
    std::shared_ptr<SoundsFileConverter> self();

    kit::Weak<SoundsFileConverterDelegate> m_delegate;
    std::shared_ptr<PeaksArray> m_peaksArray;
    int32_t m_samplesPerPeak = 0;
    float m_samplesToPeakFactor = 0;
};

}  // namespace tunavo
