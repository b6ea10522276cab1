/*
 * Copies a picked song into Caches, reduces a sound file to one mean level per block of frames,
 * and can write a mono copy in the same pass. While an export runs, a repeating timer polls its
 * progress; a completed export leads straight into the analysis of the copy. Plain analysis and
 * mono conversion share one loop, which fills an array of its own. That array and the loop's
 * notices travel through the main queue in order, so an array must be handed over before the
 * notice that announces it.
 */
#include "app/SoundProcessingUtils/SoundsFileConverter.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/SoundProcessingUtils/EAFRead.h"
#include "app/SoundProcessingUtils/EAFWrite.h"
#include "app/SoundProcessingUtils/SafeFileName.h"
#include "app/Views/SoundProcessingViews/WaveformGraphConfig.h"
#include "kit/base/Exception.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(SoundsFileConverter, "SoundsFileConverter")

namespace {

constexpr const char* kExportingLog = "exporting sound";
constexpr const char* kLibraryConversionFailedLog = "*** Failed to convert library sound %s ***";
constexpr const char* kExportedLog = "sound exported";
constexpr const char* kImportErrorLog = "Error importing: %s";
constexpr const char* kConvertLog = "Convert sound at path %s ..";
constexpr const char* kReadFailedLog = "Cannot read file - exiting with error %li";
constexpr const char* kPeaksCreatedLog = "Peaks Array Created";
constexpr const char* kFileConvertedLog = "File converted";
constexpr const char* kOutputFileName = "output.caf";
constexpr double kProgressInterval = 0.1;
constexpr double kRibbonRuleSeconds = 50.0;
// A block this long lasts about 0.37 seconds at 44100 frames a second.
constexpr int64_t kLongSoundBlockFrames = 16384;
// Divides each absolute sample: 8000 counts as 0.5, and a full-scale 32768 as 2.048, so a peak can
// exceed 1.
constexpr double kPeakScale = 16000.0;
// peakOfBlock handles one channel or two interleaved ones, and openReader keeps every file within
// that.
constexpr int32_t kMaxAnalysedChannels = 2;
constexpr uint32_t kMonoWordLength = 16;
const kit::FourCharCode kCAFType = kit::fourCharCode("caff");

// Frames per peak: short sounds fill the editor's full-screen ribbon, long ones use a fixed block. On a
// wide screen the fixed blocks of a long sound can give fewer peaks than the ribbon holds (a minute on a
// tablet fills half of it): such a sound takes the ribbon's blocks too, so its waveform still fills it.
int64_t blockFrames(int64_t frames, double sampleRate) {
    // An unknown rate counts as no duration, so such a file takes the ribbon's blocks.
    const double duration = sampleRate > 0 ? double(frames) / sampleRate : 0.0;
    const float stretch = WaveformGraphConfig::fullScreenRibbonStretch();
    const float offset = WaveformGraphConfig::peakOffset();
    const float ribbonPeaks = stretch / offset - 1.0f;
    // The quotient is cut to whole frames, and what is left over makes a further, shorter block.
    // With ribbonPeaks at 99, 441000 frames give a block of 4454: 99 full blocks and one of 54
    // frames.
    const int64_t ribbonBlock = int64_t(float(frames) / ribbonPeaks);
    if (duration <= kRibbonRuleSeconds) return ribbonBlock;
    // Rounded up, because a partial last block also gives a peak. A minute at 44100 is 2646000
    // frames, or 162 fixed blocks; if the ribbon holds more peaks than that, the shorter ribbon
    // block is chosen.
    const int64_t longSoundPeaks = (frames + kLongSoundBlockFrames - 1) / kLongSoundBlockFrames;
    return double(longSoundPeaks) < double(ribbonPeaks) ? ribbonBlock : kLongSoundBlockFrames;
}

// The mean absolute sample of a block, the two channels of a stereo frame first averaged (rounding down).
float peakOfBlock(const int16_t* samples, int64_t frames, int32_t channels, int16_t* mono) {
    float sum = 0.0f;
    for (int64_t j = 0; j < frames; ++j) {
        // The two samples are added as 32-bit values, so the sum cannot overflow and its half fits
        // 16 bits again. Left 16000 and right 8000 give 12000, which adds 0.75 to the sum;
        // opposite samples such as 5000 and -5000 cancel to 0.
        const int32_t m =
            channels == 1 ? samples[j] : (int32_t(samples[2 * j]) + int32_t(samples[2 * j + 1])) >> 1;
        if (mono) mono[j] = int16_t(m);
        sum = float(double(sum) + double(float(std::abs(m))) / kPeakScale);
    }
    // Divides by the frames really read, so a short last block is not understated. The caller must
    // not pass zero frames.
    return sum / float(frames);
}

// Opens the file at its own rate; more than two channels are read as two.
std::shared_ptr<EAFRead> openReader(const std::string& path, int32_t& status) {
    auto reader = EAFRead::init();
    status = reader->openFileForRead(path, -1.0, -1);
    // The first opening tells how many channels the file has. Only when there are more than two is
    // it closed and opened again by a fresh reader, whose status then replaces the first one;
    // callers must check the status before reading.
    if (status != 0 || reader->mExtAFNumChannels() <= kMaxAnalysedChannels) return reader;
    reader->closeFile();
    reader = EAFRead::init();
    status = reader->openFileForRead(path, -1.0, kMaxAnalysedChannels);
    return reader;
}

}  // namespace

std::shared_ptr<SoundsFileConverter> SoundsFileConverter::self() {
    return std::static_pointer_cast<SoundsFileConverter>(shared_from_this());
}

void SoundsFileConverter::post(std::function<void(SoundsFileConverterDelegate&)> call) {
    kit::MainQueue::async([converter = self(), call = std::move(call)] {
        // The delegate is looked up when the block runs, not when it is posted, so a screen that
        // has gone by then is simply skipped.
        if (auto target = converter->delegate()) call(*target);
    });
}

void SoundsFileConverter::handOver(std::shared_ptr<PeaksArray> peaks) {
    // The pointer is handed over, not a copy of the values, so the analysis must not add to the
    // array after this call.
    kit::MainQueue::async(
        [converter = self(), peaks = std::move(peaks)] { converter->m_peaksArray = peaks; });
}

// ---- Library export ----

void SoundsFileConverter::exportMediaItem(const kit::MediaItem& item) {
    exportFileUrl(item.assetURL(), item.title());
}

void SoundsFileConverter::exportFileUrl(const std::optional<kit::Url>& assetURL,
                                        const std::optional<std::string>& title) {
    KIT_ASSERT_MAIN_THREAD();
    kit::log(kExportingLog);
    // Declared outside the try block so that the handler can stop it. It is still null if the
    // exception comes before the timer is scheduled.
    std::shared_ptr<kit::Timer> timer;
    try {
        const std::string extension = TSLibraryImport::extensionForAssetURL(assetURL);
        // The title comes from the song's tags: it is made into one safe name inside Caches.
        const std::string path =
            kit::Sandbox::join(kit::Sandbox::cachesPath(), safeFileNameFromTitle(title, extension));
        const kit::Url destination = kit::Url::fileUrl(path);
        // A failed removal raises nothing here, and the export goes ahead regardless.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        auto import = TSLibraryImport::create();
        // The timer's block holds both the converter and the import, keeping them alive until the
        // timer is invalidated.
        timer = kit::Timer::scheduled(
            kProgressInterval, true,
            [converter = self(), import](kit::Timer& tick) { converter->progressTimer(tick, import); });
        import->importAsset(assetURL, destination,
                            [converter = self(), destination](const std::shared_ptr<TSLibraryImport>& ended) {
                                converter->exportCompleted(ended, destination);
    });
}
catch (const kit::Exception& exception) {
    kit::logf(kLibraryConversionFailedLog, exception.reason().c_str());
    failedToExportSound(exception.reason());
    if (timer) timer->invalidate();
}
}  // namespace tunavo

void SoundsFileConverter::progressTimer(kit::Timer& timer, const std::shared_ptr<TSLibraryImport>& import) {
    const int status = import->status();
    // The mp3 road drops its exporter when it ends, and the status then reads 0: the ended mark stops
    // the timer all the same.
    if (import->exportEnded() || status == kit::AVAssetExportSessionStatusCompleted ||
        status == kit::AVAssetExportSessionStatusFailed ||
        status == kit::AVAssetExportSessionStatusCancelled) {
        timer.invalidate();
        return;
    }
    // Before the export has begun nothing is reported. The delegate is called directly here,
    // without going through the queue.
    if (status == kit::AVAssetExportSessionStatusExporting)
        if (auto target = delegate()) target->exportProgress(import->progress());
}

void SoundsFileConverter::exportCompleted(const std::shared_ptr<TSLibraryImport>& import,
                                          const kit::Url& destination) {
    if (import->status() == kit::AVAssetExportSessionStatusCompleted) {
        kit::log(kExportedLog);
        // The timer stops on a completed status without reporting it, so the final 1.0 has to be
        // sent from here.
        post([](SoundsFileConverterDelegate& target) { target.exportProgress(1.0f); });
        soundExported(destination);
        return;
    }
    const auto error = import->error();
    // An export can end unfinished and carry no error; the fixed text then gives the delegate a
    // reason all the same.
    const std::string description = error ? error->description : "the export ended without an error";
    kit::logf(kImportErrorLog, error ? error->toString().c_str() : description.c_str());
    failedToExportSound(description);
}

void SoundsFileConverter::soundExported(const kit::Url& url) {
    post([url](SoundsFileConverterDelegate& target) { target.soundExportedToURL(url); });
    createPeaksArray(url.path().value_or(url.absoluteString()));
}

void SoundsFileConverter::failedToExportSound(const std::string& description) {
    post([description](SoundsFileConverterDelegate& target) {
        target.failedToExportSoundWithError(description);
    });
}

// ---- Analysis ----

void SoundsFileConverter::generatePeaksArray(const std::string& path) {
    kit::MainQueue::async([converter = self(), path] { converter->createPeaksArray(path); });
}

void SoundsFileConverter::createPeaksArray(const std::string& path) {
    analyse(path, false);
}

void SoundsFileConverter::convertSoundAtPath(const std::string& path) {
    analyse(path, true);
}

kit::Url SoundsFileConverter::outputFilePath() {
    // The name is fixed, so every conversion writes to the same path and a result must be used or
    // moved before the next one.
    return kit::Url::fileUrl(kit::Sandbox::join(kit::Sandbox::cachesPath(), kOutputFileName));
}

void SoundsFileConverter::analyse(const std::string& path, bool writeMono) {
    kit::logf(kConvertLog, path.c_str());
    int32_t status = 0;
    auto reader = openReader(path, status);
    // Nothing has been handed over yet, so the peaks of the previous file stay in place when this
    // one does not open.
    if (status != 0) {
        if (writeMono)
            failedToConvertSound(path);
        else
            failedToCreatePeaksArray(path);
        reader->closeFile();
        return;
    }
    reader->setPlayableChunkFrom(0.0f, 1.0f);
    // Clears the previous file's peaks with an empty array, distinct from the one filled below, so
    // the main thread never sees an array that is still growing.
    handOver(std::make_shared<PeaksArray>());
    auto peaks = std::make_shared<PeaksArray>();

    const int64_t frames = reader->fileNumFrames();
    const double sampleRate = reader->sampleRate();
    const int64_t block = blockFrames(frames, sampleRate);
    const int32_t channels = reader->mExtAFNumChannels();
    std::vector<int16_t> buffer(size_t(std::max<int64_t>(block, 0) * channels));
    // Room for the averaged samples is needed only when a copy is written; peakOfBlock gets a null
    // pointer otherwise.
    std::vector<int16_t> mono(writeMono ? size_t(std::max<int64_t>(block, 0)) : 0);

    std::shared_ptr<EAFWrite> writer;
    if (writeMono) {
        writer = EAFWrite::init();
        if (writer->openFileForWrite(outputFilePath().path().value_or(""), sampleRate, 1, kMonoWordLength,
                                     kCAFType) != 0)
            kit::log("Cannot create the mono copy " + outputFilePath().absoluteString());
    }
    int64_t analysed = 0;
    int64_t sinceReport = 0;
    // Each pass reads one block and adds one peak, until a read fails or delivers no frames.
    while (true) {
        const EAFReadResult read = reader->readShortsInterleaved(block, buffer.data());
        if (!read || *read < 0) {
            kit::logf(kReadFailedLog, long(read ? *read : read.error()));
            // The peaks gathered before the error are still handed over.
            handOver(peaks);
            failedToConvertSound(path);
            break;
        }
        // A reader never delivers more than asked; the buffer bounds a peak all the same.
        const int64_t n = std::min(*read, block);
        // No more frames means the end of the file. The array is queued first, so the delegate
        // finds it complete when the notice arrives.
        if (n == 0) {
            handOver(peaks);
            if (writeMono) {
                kit::log(kFileConvertedLog);
                soundConvertedToPath(outputFilePath());
            } else {
                kit::log(kPeaksCreatedLog);
                peaksArrayCreated(path);
            }
            break;
        }
        // This call also fills the mono buffer that is written further down, so it must come
        // before the write.
        peaks->push_back(peakOfBlock(buffer.data(), n, channels, writeMono ? mono.data() : nullptr));
        analysed += n;
        if (!writeMono) {
            const float fraction = float(analysed) / float(frames);
            post([fraction](SoundsFileConverterDelegate& target) { target.conversionProgress(fraction); });
            continue;
        }
        writer->quickWriteShorts(uint32_t(n), mono.data());
        sinceReport += n;
        // With a copy, progress is posted only after more than a second of sound: at 44100 and
        // blocks of 16384 that is every third block, at 49152 frames. Plain analysis reports after
        // each block.
        if (sinceReport > int64_t(sampleRate)) {
            const float fraction = float(analysed) / float(frames);
            post([fraction](SoundsFileConverterDelegate& target) { target.conversionProgress(fraction); });
            sinceReport = 0;
        }
    }
    if (writeMono) {
        post([](SoundsFileConverterDelegate& target) { target.conversionProgress(1.0f); });
        // On the main thread the queued notices cannot run before this method returns, so the copy
        // is already closed when the delegate hears of it.
        writer->closeFile();
    }
    reader->closeFile();
}

void SoundsFileConverter::soundConvertedToPath(const kit::Url& url) {
    // The URL is captured by value, because the block runs after the caller's reference may have
    // ended; the notices below do the same with their path.
    post([url](SoundsFileConverterDelegate& target) { target.soundConvertedToURL(url); });
}

void SoundsFileConverter::failedToConvertSound(const std::string& path) {
    post([path](SoundsFileConverterDelegate& target) { target.failedToConvertSound(path); });
}

void SoundsFileConverter::peaksArrayCreated(const std::string& path) {
    post([path](SoundsFileConverterDelegate& target) { target.peaksArrayCreated(path); });
}

void SoundsFileConverter::failedToCreatePeaksArray(const std::string& path) {
    post([path](SoundsFileConverterDelegate& target) { target.failedToCreatePeaksArray(path); });
}

}  // namespace tunavo
