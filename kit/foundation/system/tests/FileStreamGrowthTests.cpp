// A file stream counts what it has read and looks at the file's size again only at the size it knew: a file
// that grows while it is read must still be read to its new end, and one that shrinks must end where its
// bytes end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/InputStream.h"
#include "kit/foundation/system/tests/TempFolder.h"

namespace {

using kit::InputStream;
using kit::StreamEvent;
using kit::testing::StreamTimeout;

// Reads one block of at most 1024 bytes per bytes event; after the first block, changes the file.
class ChangingReader : public kit::StreamDelegate {
public:
    explicit ChangingReader(std::function<void()> change) : m_change(std::move(change)) {}
    void stream(InputStream& stream, StreamEvent event) override {
        if (event == StreamEvent::HasBytesAvailable) {
            uint8_t block[1024];
            int64_t count = stream.read(block, sizeof block);
            if (count > 0) received.append(reinterpret_cast<const char*>(block), static_cast<size_t>(count));
            if (m_change) std::exchange(m_change, nullptr)();
        }
        finished = finished || event == StreamEvent::EndEncountered || event == StreamEvent::ErrorOccurred;
    }

    std::string received;
    bool finished = false;

private:
    std::function<void()> m_change;
};

TEST(FileStream, ReadsAGrowingFileToItsNewEndAndAShrunkFileToItsLastByte) {
    const std::string first(2500, 'a');
    const std::string added(1500, 'b');
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> change;
        std::string expected;
    };
    const Case cases[] = {
        {"grows after the first block",
         [&](const std::filesystem::path& file) {
             std::ofstream(file, std::ios::app | std::ios::binary) << added;
         },
         first + added},
        {"shrinks after the first block",
         [](const std::filesystem::path& file) { std::filesystem::resize_file(file, 1500); },
         first.substr(0, 1500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::testing::TempFolder t;
        t.write("feed.xml", first);
        const auto file = t / "feed.xml";
        auto stream = InputStream::withFileAtPath(file);
        auto reader = std::make_shared<ChangingReader>([&] { c.change(file); });
        stream->setDelegate(reader);
        stream->scheduleInRunLoop(kit::RunLoop::current());
        stream->open();
        ASSERT_TRUE(kit::RunLoop::current().runUntil([&] { return reader->finished; }, StreamTimeout));
        EXPECT_EQ(reader->received.size(), c.expected.size());
        EXPECT_EQ(reader->received, c.expected);
        stream->close();
        stream->removeFromRunLoop(kit::RunLoop::current());
    }
}

}  // namespace
