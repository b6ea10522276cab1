// The catalogue feed reader: reads the feed (from the content server or the local copy, whichever stream
// the stream creator makes) with an XMLStreamParser and fills the store with its sounds and collections,
// telling its delegate of the document's start, end, progress and failures. The application delegate owns
// the one reader for the run. parse, abortParsing and isParsing are called on the main thread (the stream
// creator runs there); the store is filled and the delegate told on the reading worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/Catalogue/Collection.h"
#include "app/Catalogue/Feed/ListsParserDelegate.h"
#include "app/Catalogue/Feed/XMLStreamParser.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/Sound.h"

namespace tunavo {

inline constexpr const char* TNVListsParserErrorDomain = "TNVListsParserErrorDomain";

class ListsParser : public kit::Object, public XMLStreamParserProtocol {
    KIT_OBJECT(ListsParser, kit::Object)
public:
    enum ErrorCode : int64_t { UnknownError = 0, RootNotReceived = 100 };
    using StreamCreator = std::function<std::shared_ptr<kit::InputStream>()>;

    ~ListsParser() override;

    // Stops a read that still runs, then starts a new one on a fresh stream and returns at once.
    void parse();
    // The running read stops; its delegate hears nothing more of it.
    void abortParsing();
    bool isParsing() const;
    // Detaches and drops the current stream reader.
    void wipeOutParser();

    void assignParserEvents(XMLStreamParser& parser);
    static kit::Error createUnknownParserError();
    // Error 100 for 100, the unknown error for any other code, to the delegate.
    void spamDelegateError(int64_t code);

    // The stream reader's notices; only those of the current read are acted on.
    std::shared_ptr<kit::InputStream> getStream(XMLStreamParser& parser) override;
    void parseError(XMLStreamParser& parser, const std::optional<kit::Error>& error) override;
    void startParsingDocument(XMLStreamParser& parser) override;
    void endParsingDocument(XMLStreamParser& parser) override;
    // Hands the value to the delegate on the main thread and waits for it, unless the delegate has
    // answered during this read that it does not implement updateProgress.
    void updateProgress(XMLStreamParser& parser, float progress) override;

    // The feed's decodings.
    static std::optional<int32_t> getIDFromAttributes(const XMLAttributes& attributes);
    static std::optional<int32_t> getDurationFromAttributes(const XMLAttributes& attributes);
    static SoundIDList parseValue(const std::string& value);
    static std::shared_ptr<Sound> createSoundWithAttributes(const std::optional<XMLAttributes>& attributes);
    // "+" to space, then percent escapes; absent when they are malformed or decode to anything but UTF-8
    // text, or to a NUL (the store's archive cannot hold one). Other control characters are kept.
    static std::optional<std::string> decodeURLString(const std::optional<std::string>& text);
    static std::shared_ptr<Collection> createCollectionWithAttributes(const XMLAttributes& attributes);

    // The element callbacks; each holds this reader until the read that uses it ends.
    XMLStreamParser::Callback soundTagCallback();
    XMLStreamParser::Callback typeTagCallback();
    XMLStreamParser::Callback categoryTagCallback();
    XMLStreamParser::Callback rootTagCallback();

    // Any thread.
    StreamCreator streamCreator() const;
    void setStreamCreator(StreamCreator creator);
    kit::Weak<ListsParserDelegate> delegate() const;
    void setDelegate(kit::Weak<ListsParserDelegate> delegate);
    std::shared_ptr<XMLStreamParser> parser() const;
    std::shared_ptr<ListsBase> base() const;
    void setBase(std::shared_ptr<ListsBase> base);
    bool isRootReceived() const { return m_isRootReceived; }

protected:
    ListsParser() = default;

private:
    std::shared_ptr<ListsParser> self();
    std::shared_ptr<ListsParserDelegate> lockedDelegate() const;
    bool isCurrent(const XMLStreamParser& parser) const;
    // Drops the stream reader only when it is still the given one (a newer read keeps its own).
    void wipeOutParser(const XMLStreamParser& parser);
    XMLStreamParser::Callback collectionCallback(const char* tag, const char* missingAttributesLog);

    std::atomic<bool> m_isRootReceived{false};
    std::atomic<bool> m_progressUnheard{false};  // the delegate does not implement updateProgress
    mutable std::mutex m_mutex;
    StreamCreator m_streamCreator;
    kit::Weak<ListsParserDelegate> m_delegate;
    std::shared_ptr<XMLStreamParser> m_parser;
    std::shared_ptr<ListsBase> m_base;
};

}  // namespace tunavo
