// The export session: the progress it reports while it runs, heard through ExportProgressDidChange; an
// export held there and cancelled; the presets it refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <vector>

#include "kit/media/library/AssetExportSession.h"
#include "kit/media/tests/MediaFixtures.h"
#include "tests/support/ScopedRuntime.h"

namespace {

using kit::AssetExportSession;
using tunavo::testing::ScopedReplacement;

// Only a bound for a broken export: every wait below ends when the export reaches the state waited for.
constexpr auto kExportBound = std::chrono::seconds(120);

std::shared_ptr<kit::URLAsset> exportSource(const std::string& path) {
    return kit::URLAsset::create(kit::Url::fileUrl(path));
}

// Starts the export; the future is ready once the completion has run.
std::future<void> startExport(AssetExportSession& session, const std::string& output, const char* fileType) {
    session.setOutputURL(kit::Url::fileUrl(output));
    session.setOutputFileType(fileType);
    auto ended = std::make_shared<std::promise<void>>();
    auto future = ended->get_future();
    session.exportAsynchronouslyWithCompletionHandler([ended] { ended->set_value(); });
    return future;
}

struct ProgressSeen {
    int status;
    float progress;
};

TEST(AssetExportSession, ProgressRisesWhileExportingUntilTheExportCompletes) {
    mediatest::TempFolder folder;
    const std::string source = folder.path() + "/tone.wav";
    // Three encode blocks and a bit: the last block ends the range exactly.
    mediatest::writeWav(source, 3 * 4096 + 100, 44100, mediatest::tone);
    const struct {
        const char* preset;
        const char* fileType;
        const char* output;
        bool lastSeenIsWhole;  // the M4A preset reports its last block; a remux ends before the last packet
    } cases[] = {
        {kit::AVAssetExportPresetAppleM4A, kit::AVFileTypeAppleM4A, "encoded.m4a", true},
        {kit::AVAssetExportPresetPassthrough, kit::AVFileTypeWAVE, "copied.wav", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        std::mutex mutex;
        std::vector<ProgressSeen> seen;
        ScopedReplacement<kit::ExportProgressDidChange> listen(
            AssetExportSession::staticClass(), [&](AssetExportSession& session) {
                std::lock_guard lock(mutex);
                seen.push_back({session.status(), session.progress()});
            });
        auto session = AssetExportSession::create(exportSource(source), c.preset);
        ASSERT_TRUE(session);
        auto ended = startExport(*session, folder.path() + "/" + c.output, c.fileType);
        ASSERT_EQ(ended.wait_for(kExportBound), std::future_status::ready);

        EXPECT_EQ(session->status(), kit::AVAssetExportSessionStatusCompleted);
        EXPECT_EQ(session->progress(), 1.0f);
        std::lock_guard lock(mutex);
        ASSERT_GE(seen.size(), 2u);
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].status, kit::AVAssetExportSessionStatusExporting) << "call " << i;
            EXPECT_GE(seen[i].progress, 0.0f) << "call " << i;
            if (i > 0) {
                EXPECT_GT(seen[i].progress, seen[i - 1].progress) << "call " << i;
            }
        }
        if (c.lastSeenIsWhole) {
            EXPECT_EQ(seen.back().progress, 1.0f);
        } else {
            EXPECT_LT(seen.back().progress, 1.0f);
        }
    }
}

// A replacement that does not return holds the export where it is; a cancel then ends it as cancelled,
// with no file left behind.
TEST(AssetExportSession, AnExportHeldAtItsFirstProgressEndsCancelledWithoutAFile) {
    mediatest::TempFolder folder;
    const std::string source = folder.path() + "/tone.wav";
    mediatest::writeWav(source, 44100 * 2, 44100, mediatest::tone);
    const std::string output = folder.path() + "/held.m4a";

    std::promise<void> reached;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The export's thread goes on however the test ends.
    struct ReleaseAtEnd {
        std::promise<void>& release;
        bool done = false;
        void now() {
            if (!std::exchange(done, true)) release.set_value();
        }
        ~ReleaseAtEnd() { now(); }
    } releaseAtEnd{release};
    bool first = true;  // only the export's thread changes it
    ScopedReplacement<kit::ExportProgressDidChange> hold(AssetExportSession::staticClass(),
                                                         [&first, &reached, released](AssetExportSession&) {
                                                             if (!std::exchange(first, false)) return;
                                                             reached.set_value();
                                                             released.wait();
                                                         });
    auto session = AssetExportSession::create(exportSource(source), kit::AVAssetExportPresetAppleM4A);
    ASSERT_TRUE(session);
    auto ended = startExport(*session, output, kit::AVFileTypeAppleM4A);
    ASSERT_EQ(reached.get_future().wait_for(kExportBound), std::future_status::ready);

    EXPECT_EQ(session->status(), kit::AVAssetExportSessionStatusExporting);
    EXPECT_GT(session->progress(), 0.0f);
    EXPECT_LT(session->progress(), 1.0f);
    session->cancelExport();
    releaseAtEnd.now();
    ASSERT_EQ(ended.wait_for(kExportBound), std::future_status::ready);

    EXPECT_EQ(session->status(), kit::AVAssetExportSessionStatusCancelled);
    ASSERT_TRUE(session->error());
    EXPECT_EQ(session->error()->domain, kit::AVFoundationErrorDomain);
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(AssetExportSession, IsMadeOnlyForAnAssetAndOneOfItsTwoPresets) {
    mediatest::TempFolder folder;
    const std::string source = folder.path() + "/tone.wav";
    mediatest::writeWav(source, 4096, 44100, mediatest::tone);
    const struct {
        bool withAsset;
        const char* preset;
        bool made;
    } cases[] = {
        {true, kit::AVAssetExportPresetPassthrough, true},  {true, kit::AVAssetExportPresetAppleM4A, true},
        {true, "AVAssetExportPresetHighestQuality", false}, {true, "", false},
        {false, kit::AVAssetExportPresetAppleM4A, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.preset << (c.withAsset ? "" : " without an asset"));
        auto session = AssetExportSession::create(c.withAsset ? exportSource(source) : nullptr, c.preset);
        EXPECT_EQ(session != nullptr, c.made);
    }
}

}  // namespace
