// Helpers of the feed tests: a recording client of XMLStreamParser, a small loopback HTTP server for odd
// response shapes, and waiting on the main loop for a worker's read to end.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Catalogue/Feed/XMLStreamParser.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/net/HttpReadStream.h"
#include "kit/net/tests/LoopbackServer.h"
#include "tests/support/TestFiles.h"

namespace tunavo::feedtest {

inline constexpr double WaitSeconds = 20;

inline std::shared_ptr<kit::InputStream> memoryStream(const std::string& text) {
    return kit::InputStream::withData(kit::Data(text.begin(), text.end()));
}

inline std::shared_ptr<kit::InputStream> httpStream(const std::string& url) {
    auto stream = kit::HttpReadStream::create(kit::HttpRequest(*kit::Url::parse(url)));
    stream->setProperty(kit::Value(true), kit::kCFStreamPropertyHTTPShouldAutoredirect);
    return stream;
}

// A file in a fresh temporary folder, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string& contents) : m_path(m_folder.write("data.xml", contents)) {}
    const std::string& path() const { return m_path; }

private:
    kit::testing::TemporaryFolder m_folder{"feed-test"};
    std::string m_path;
};

// Records what an XMLStreamParser tells its client, as lines ("start", "end", "error:<domain>:<code>",
// "error:none", "progress").
class Recorder : public XMLStreamParserProtocol {
public:
    explicit Recorder(std::shared_ptr<kit::InputStream> stream) : m_stream(std::move(stream)) {}

    std::shared_ptr<kit::InputStream> getStream(XMLStreamParser&) override { return m_stream; }
    void parseError(XMLStreamParser&, const std::optional<kit::Error>& error) override {
        add(error ? "error:" + error->domain + ":" + std::to_string(error->code) : "error:none");
    }
    void startParsingDocument(XMLStreamParser&) override { add("start"); }
    void endParsingDocument(XMLStreamParser&) override { add("end"); }
    void updateProgress(XMLStreamParser&, float progress) override {
        std::lock_guard lock(m_mutex);
        m_progress.push_back(progress);
    }

    std::vector<std::string> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<float> progress() const {
        std::lock_guard lock(m_mutex);
        return m_progress;
    }
    void add(const std::string& event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }

private:
    std::shared_ptr<kit::InputStream> m_stream;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<float> m_progress;
};

// Pumps the main loop until the parser's read has ended.
inline void waitForEnd(const XMLStreamParser& parser) {
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return !parser.isParsing(); }, WaitSeconds))
        << "the read did not end";
}

// Starts a read of the stream with a recorder as client and waits for its end.
inline std::shared_ptr<Recorder> readAll(const std::shared_ptr<XMLStreamParser>& parser,
                                         std::shared_ptr<kit::InputStream> stream) {
    auto recorder = std::make_shared<Recorder>(std::move(stream));
    parser->setDelegate(recorder);
    parser->startParsing();
    waitForEnd(*parser);
    return recorder;
}

using LoopbackServer = kit::testing::LoopbackServer;

}  // namespace tunavo::feedtest
