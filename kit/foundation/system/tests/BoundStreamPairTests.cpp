// The bound stream pair: what the output end writes the input end reads, the buffer's limit, the end and
// an error as the reader sees them, and has-space events as the reader frees room.
#include <gtest/gtest.h>

#include <string>

#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/OutputStream.h"

namespace kit {
namespace {

// Serves as delegate of both ends and records what each reports, so the tests can compare the
// totals after running the loop.
struct Ends : StreamDelegate, OutputStreamDelegate {
    std::string read;
    int spaceEvents = 0;
    bool ended = false;
    std::optional<Error> error;
    void stream(InputStream& input, StreamEvent event) override {
        if (event == StreamEvent::HasBytesAvailable) {
            // Smaller than the 4096 bytes buffered below, so one event cannot empty the stream: at
            // least three reads are needed, and the event has to come again while bytes remain.
            uint8_t chunk[1500];
            const int64_t got = input.read(chunk, sizeof chunk);
            if (got > 0) read.append(reinterpret_cast<const char*>(chunk), size_t(got));
        } else if (event == StreamEvent::EndEncountered) {
            ended = true;
        } else if (event == StreamEvent::ErrorOccurred) {
            error = input.streamError();
        }
    }
    void stream(OutputStream&, StreamEvent event) override {
        if (event == StreamEvent::HasSpaceAvailable) ++spaceEvents;
    }
};

TEST(BoundStreamPair, BytesTheLimitTheEndAndAnError) {
    // Both endings share the same steps up to the close; only then does the reader see either an
    // end or an error.
    for (bool fail : {false, true}) {
        auto pair = createBoundStreamPair(4096);
        auto ends = std::make_shared<Ends>();
        // The delegates are held weakly, so the local shared pointer is what keeps the recorder
        // alive.
        pair.input->setDelegate(Weak<StreamDelegate>(ends));
        pair.output->setDelegate(Weak<OutputStreamDelegate>(ends));
        pair.input->scheduleInRunLoop(RunLoop::main());
        pair.output->scheduleInRunLoop(RunLoop::main());
        pair.input->open();
        pair.output->open();
        const std::string payload(10000, 'p');
        EXPECT_EQ(pair.output->write(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()), 4096);
        EXPECT_FALSE(pair.output->hasSpaceAvailable());
        // A full buffer answers 0, which means try later; -1 is kept for a stream that can take no
        // more.
        EXPECT_EQ(pair.output->write(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()), 0);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return ends->read.size() == 4096; }, 2));
        EXPECT_GE(ends->spaceEvents, 2);  // after the open, and once the reader freed room
        if (fail) {
            pair.output->closeWithError(Error{"test", 5, "the download failed"});
        } else {
            pair.output->close();
        }
        // Waits for either outcome, so a wrong one shows up in the comparisons below and not as a
        // timeout.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return ends->ended || ends->error; }, 2));
        EXPECT_EQ(ends->ended, !fail);
        EXPECT_EQ(ends->error.has_value(), fail);
        EXPECT_EQ(pair.output->write(reinterpret_cast<const uint8_t*>(payload.data()), 1), -1);
    }
}

// No run loop or delegate takes part: the failure has to show in the write call itself and in the
// status after it.
TEST(BoundStreamPair, AClosedReaderMakesWritesFail) {
    auto pair = createBoundStreamPair(16);
    pair.input->open();
    pair.output->open();
    pair.input->close();
    const uint8_t byte = 1;
    EXPECT_EQ(pair.output->write(&byte, 1), -1);
    EXPECT_EQ(pair.output->streamStatus(), StreamStatus::Error);
    EXPECT_TRUE(pair.output->streamError());
}

}  // namespace
}  // namespace kit
