// The audio session's preferences, activation and the values the hardware reports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/media/AudioSession.h"

namespace kit {
namespace {

class AudioSessionTest : public ::testing::Test {
protected:
    // The session is one shared object, so it is reset on both sides: no test depends on what ran
    // earlier, and nothing is left for later ones.
    void SetUp() override { session->reset(); }
    void TearDown() override { session->reset(); }
    std::shared_ptr<AudioSession> session = AudioSession::sharedInstance();
};

TEST_F(AudioSessionTest, ActiveSessionRunsAtTheOneRateWithTheBufferAskedFor) {
    ASSERT_TRUE(session->setCategory(AVAudioSessionCategoryPlayback));
    ASSERT_TRUE(session->setPreferredSampleRate(48000));
    // About 1024 frames at 44100 Hz, since 0.023219954 × 44100 ≈ 1024.
    ASSERT_TRUE(session->setPreferredIOBufferDuration(0.023219954));
    EXPECT_DOUBLE_EQ(session->IOBufferDuration(), AudioSession::DefaultIOBufferDuration)
        << "preferences wait for activation";
    ASSERT_TRUE(session->setActive(true));
    EXPECT_TRUE(session->isActive());
    EXPECT_DOUBLE_EQ(session->preferredSampleRate(), 48000);
    // The preference still reads 48000, but the rate in use stays 44100.
    EXPECT_DOUBLE_EQ(session->sampleRate(), 44100);
    EXPECT_DOUBLE_EQ(session->IOBufferDuration(), 0.023219954);
    EXPECT_EQ(session->inputNumberOfChannels(), 1);
    ASSERT_TRUE(session->setActive(false));
    EXPECT_FALSE(session->isActive());
}

TEST_F(AudioSessionTest, UnusablePreferencesFailAndKeepThePreviousOnes) {
    // Valid values that differ from the bad ones below, so an overwritten preference would show at
    // the end.
    ASSERT_TRUE(session->setPreferredSampleRate(44100));
    ASSERT_TRUE(session->setPreferredIOBufferDuration(0.01));
    // NaN fails every ordered comparison and infinity is above zero, so a plain check for "zero or
    // less" would let both through.
    for (double bad :
         {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        auto rate = session->setPreferredSampleRate(bad);
        auto buffer = session->setPreferredIOBufferDuration(bad);
        EXPECT_FALSE(rate) << bad;
        EXPECT_FALSE(buffer) << bad;
        // EXPECT_FALSE does not end the test, so error() is guarded against a call that succeeded.
        if (!rate) {
            EXPECT_EQ(rate.error().domain, "NSOSStatusErrorDomain");
        }
    }
    EXPECT_DOUBLE_EQ(session->preferredSampleRate(), 44100);
    EXPECT_DOUBLE_EQ(session->preferredIOBufferDuration(), 0.01);
}

}  // namespace
}  // namespace kit
