#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/InputStream.h"
#include "kit/foundation/system/tests/TempFolder.h"

namespace {

using kit::InputStream;
using kit::StreamEvent;
using kit::StreamStatus;
using kit::testing::StreamTimeout;
using kit::testing::TempFolder;

// Records every event and, like the feed reader, reads one block of at most 1024 bytes per bytes event.
class Reader : public kit::StreamDelegate {
public:
    void stream(InputStream& stream, StreamEvent event) override {
        events.push_back(event);
        if (event == StreamEvent::HasBytesAvailable) {
            uint8_t block[1024];
            int64_t count = stream.read(block, sizeof block);
            if (count > 0) received.insert(received.end(), block, block + count);
        }
        if (onEvent) onEvent(stream, event);
        finished = event == StreamEvent::EndEncountered || event == StreamEvent::ErrorOccurred;
    }

    std::vector<StreamEvent> events;
    kit::Data received;
    bool finished = false;
    std::function<void(InputStream&, StreamEvent)> onEvent;
};

kit::Data pattern(size_t size) {
    kit::Data bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    return bytes;
}

std::vector<StreamEvent> expectedEvents(size_t size) {
    std::vector<StreamEvent> events{StreamEvent::OpenCompleted};
    for (size_t read = 0; read < size; read += 1024) events.push_back(StreamEvent::HasBytesAvailable);
    events.push_back(StreamEvent::EndEncountered);
    return events;
}

TEST(InputStream, DeliversOpenBytesAndEndOnItsRunLoop) {
    struct Case {
        const char* name;
        bool file;
        size_t size;
    };
    const Case cases[] = {
        {"memory, three blocks", false, 2500},
        {"file, three blocks", true, 2500},
        {"memory, exactly one block", false, 1024},
        {"file, exactly one block", true, 1024},
        {"memory, empty", false, 0},
        {"file, empty", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        const kit::Data bytes = pattern(c.size);
        std::shared_ptr<InputStream> stream;
        if (c.file) {
            t.write("data.xml", std::string(bytes.begin(), bytes.end()));
            stream = InputStream::withFileAtPath(t / "data.xml");
        } else {
            stream = InputStream::withData(bytes);
        }
        auto reader = std::make_shared<Reader>();
        stream->setDelegate(reader);
        stream->scheduleInRunLoop(kit::RunLoop::current());
        EXPECT_EQ(stream->streamStatus(), StreamStatus::NotOpen);
        stream->open();
        EXPECT_TRUE(reader->events.empty());  // events arrive only when the loop runs

        ASSERT_TRUE(kit::RunLoop::current().runUntil([&] { return reader->finished; }, StreamTimeout));
        EXPECT_EQ(reader->events, expectedEvents(c.size));
        EXPECT_EQ(reader->received, bytes);
        EXPECT_EQ(stream->streamStatus(), StreamStatus::AtEnd);
        EXPECT_FALSE(stream->hasBytesAvailable());
        EXPECT_FALSE(stream->streamError());
        stream->close();
        EXPECT_EQ(stream->streamStatus(), StreamStatus::Closed);
        stream->removeFromRunLoop(kit::RunLoop::current());
    }
}

TEST(InputStream, UnreadableFileGivesTheErrorEvent) {
    struct Case {
        const char* name;
        const char* path;
        bool opens;
        std::vector<StreamEvent> events;
        int code;
    };
    const Case cases[] = {
        {"missing file", "none.xml", false, {StreamEvent::ErrorOccurred}, ENOENT},
        {"a folder opens but cannot be read",
         "folder",
         true,
         {StreamEvent::OpenCompleted, StreamEvent::HasBytesAvailable, StreamEvent::ErrorOccurred},
         EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        t.write("folder/inside", "x");
        auto stream = InputStream::withFileAtPath(t / c.path);
        auto reader = std::make_shared<Reader>();
        stream->setDelegate(reader);
        stream->scheduleInRunLoop(kit::RunLoop::current());
        EXPECT_EQ(stream->open(), c.opens);
        ASSERT_TRUE(kit::RunLoop::current().runUntil([&] { return reader->finished; }, StreamTimeout));
        EXPECT_EQ(reader->events, c.events);
        EXPECT_EQ(stream->streamStatus(), StreamStatus::Error);
        ASSERT_TRUE(stream->streamError());
        EXPECT_EQ(stream->streamError()->domain, kit::PosixErrorDomain);
        EXPECT_EQ(stream->streamError()->code, c.code);
        EXPECT_NE(stream->streamError()->description.find(t / c.path), std::string::npos);
        uint8_t block[16];
        EXPECT_EQ(stream->read(block, sizeof block), -1);
        stream->removeFromRunLoop(kit::RunLoop::current());
    }
}

// A source that opens later (as a network stream does) and fails on its own thread before open returns:
// the open itself went through, so it answers true, and the failure comes as the error event.
class FailsWhileOpening : public InputStream {
protected:
    kit::ErrorOr<OpenResult> openSource() override {
        signalError(kit::Error{"test", 54, "the connection was reset"});
        return OpenResult::Pending;
    }
    kit::ErrorOr<size_t> readSource(uint8_t*, size_t) override { return size_t(0); }
    Availability availability() const override { return Availability::Waiting; }
    void closeSource() override {}
};

TEST(InputStream, AFailureBeforeALaterOpenReturnsIsAnEventNotAFailedOpen) {
    auto stream = std::make_shared<FailsWhileOpening>();
    auto reader = std::make_shared<Reader>();
    stream->setDelegate(reader);
    stream->scheduleInRunLoop(kit::RunLoop::current());
    EXPECT_TRUE(stream->open());
    EXPECT_EQ(stream->streamStatus(), StreamStatus::Error);
    ASSERT_TRUE(kit::RunLoop::current().runUntil([&] { return reader->finished; }, StreamTimeout));
    EXPECT_EQ(reader->events, std::vector<StreamEvent>{StreamEvent::ErrorOccurred});
    ASSERT_TRUE(stream->streamError());
    EXPECT_EQ(stream->streamError()->code, 54);
    EXPECT_FALSE(stream->open());  // a second open
    stream->removeFromRunLoop(kit::RunLoop::current());
}

TEST(InputStream, ClosingInsideAnEventStopsFurtherEvents) {
    auto stream = InputStream::withData(pattern(5000));
    auto reader = std::make_shared<Reader>();
    reader->onEvent = [](InputStream& s, StreamEvent event) {
        if (event == StreamEvent::HasBytesAvailable) s.close();
    };
    stream->setDelegate(reader);
    stream->scheduleInRunLoop(kit::RunLoop::current());
    stream->open();
    kit::RunLoop::current().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(reader->events,
              (std::vector<StreamEvent>{StreamEvent::OpenCompleted, StreamEvent::HasBytesAvailable}));
    EXPECT_EQ(reader->received.size(), 1024u);
    uint8_t block[16];
    EXPECT_EQ(stream->read(block, sizeof block), -1);
    stream->removeFromRunLoop(kit::RunLoop::current());
}

TEST(InputStream, ReadsWithoutARunLoopAndRefusesReadsBeforeOpening) {
    auto stream = InputStream::withData(kit::Data{1, 2, 3});
    uint8_t block[2];
    EXPECT_EQ(stream->read(block, sizeof block), -1);
    stream->open();
    EXPECT_TRUE(stream->hasBytesAvailable());
    EXPECT_EQ(stream->read(block, sizeof block), 2);
    EXPECT_EQ(stream->read(block, sizeof block), 1);
    EXPECT_EQ(block[0], 3);
    EXPECT_EQ(stream->streamStatus(), StreamStatus::AtEnd);
    EXPECT_EQ(stream->read(block, sizeof block), 0);
    EXPECT_TRUE(stream->propertyForKey("kCFStreamPropertyFTPResourceSize").isNull());
    EXPECT_TRUE(stream->propertyForKey("UncompressedDataLength").isNull());
}

}  // namespace
