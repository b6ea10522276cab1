/*
 * Runs small documents through the stream reader and checks what element callbacks receive, which
 * events the delegate sees and how a read ends when something goes wrong. Calls turns each
 * callback into a string and Recorder does the same for delegate events, so a comparison of two
 * lists checks content and order at once. Callbacks and the delegate are set before parsing
 * starts, and results are looked at after the read is over. A failed read closes with
 * "error:none", preceded by the specific error where there is one, while an aborted read reports
 * neither an end nor an error.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/Catalogue/Feed/XMLStreamParser.h"
#include "app/Catalogue/Feed/tests/FeedTestSupport.h"
#include "kit/base/Log.h"

using namespace tunavo;
using namespace tunavo::feedtest;

namespace {

// Renders what a callback received: "-" for absent attributes or text, otherwise "k=v,k=v|text".
std::string rendered(const std::optional<XMLAttributes>& attributes, const std::optional<std::string>& text) {
    std::string out;
    // Absent and empty stay distinct: missing attributes give "-" but an empty set gives nothing
    // before the bar, and missing text gives "-" but empty text gives two quotes. For example,
    // x="1" y="two" without text becomes "x=1,y=two|-".
    if (!attributes) {
        out = "-";
    } else {
        for (const auto& [name, value] : *attributes) out += (out.empty() ? "" : ",") + name + "=" + value;
    }
    return out + "|" + (text ? "'" + *text + "'" : std::string("-"));
}

// Collects the rendered calls of one element name.
struct Calls {
    // Guards the list while callbacks add to it; the tests read the list without the lock, once
    // the read has ended.
    std::mutex mutex;
    std::vector<std::string> list;
    // The returned callback points back to this object, which must outlive the read. The label
    // tells apart several registrations that share one list.
    XMLStreamParser::Callback callback(const std::string& label = "") {
        return [this, label](const std::optional<XMLAttributes>& attributes,
                             const std::optional<std::string>& text) {
            std::lock_guard lock(mutex);
            list.push_back(label + rendered(attributes, text));
        };
    }
};

struct ElementCase {
    const char* name;
    const char* document;
    const char* tag;
    // In the order in which the elements end, so a nested element comes before the one around it.
    std::vector<std::string> expected;
};

class ElementCallbacks : public ::testing::TestWithParam<ElementCase> {};

TEST_P(ElementCallbacks, ReceiveAttributesAndTextAtTheElementsEnd) {
    const auto& param = GetParam();
    auto parser = XMLStreamParser::create();
    Calls calls;
    parser->addCallback(calls.callback(), std::string(param.tag));
    auto recorder = readAll(parser, memoryStream(param.document));
    EXPECT_EQ(calls.list, param.expected);
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"start", "end"}));
}

// In NestedSameName the inner element ends first, and its text also counts as text of the outer
// one, so both show 'in'. In PrefixedNamesAndNamespaces the callback for "a" matches p:a, while
// attribute names keep their prefix and a namespace declaration is listed like an attribute. The
// case names become test names, so they may hold only letters and digits, without spaces or
// dashes.
INSTANTIATE_TEST_SUITE_P(
    StreamReader, ElementCallbacks,
    ::testing::Values(
        ElementCase{"AbsentAttributes", "<r><a/></r>", "a", {"-|-"}},
        ElementCase{"AttributeMap", "<r><a x=\"1\" y=\"two\"/></r>", "a", {"x=1,y=two|-"}},
        ElementCase{"NestedSameName",
                    "<r><a k=\"outer\"><a k=\"inner\">in</a></a></r>",
                    "a",
                    {"k=inner|'in'", "k=outer|'in'"}},
        ElementCase{"WhiteSpaceOnlyIsEmpty", "<r><a>  \n\t </a></r>", "a", {"-|''"}},
        ElementCase{"TextIsTrimmed", "<r><a>\n  Bell Ring \n</a></r>", "a", {"-|'Bell Ring'"}},
        ElementCase{"TextAfterLastChildJoinsIt", "<r><a><b>one</b>two</a></r>", "a", {"-|'onetwo'"}},
        ElementCase{
            "AmpersandInAttribute", "<r><a t=\"Rock &amp; Roll &lt;3\"/></r>", "a", {"t=Rock & Roll <3|-"}},
        ElementCase{"PrefixedNamesAndNamespaces",
                    "<r xmlns:p=\"urn:p\"><p:a p:k=\"v\" xmlns=\"urn:d\"/></r>",
                    "a",
                    {"p:k=v,xmlns=urn:d|-"}},
        ElementCase{"ArghReplacesTheFirstBrokenReference", "<r><a>x&#x13;y</a></r>", "a", {"-|'x[ARGH]y'"}},
        // Elements one after another, and a sibling opened after a child closed, each receive only their
        // own attributes, however many the element before had.
        ElementCase{"EachElementOnlyItsOwnAttributes",
                    "<r><a x=\"1\" y=\"2\" z=\"3\"/><a/><a y=\"9\"/>"
                    "<a k=\"outer\"><a k=\"inner\" q=\"1\"/><b n=\"2\" m=\"3\"/></a></r>",
                    "a",
                    {"x=1,y=2,z=3|-", "-|-", "y=9|-", "k=inner,q=1|-", "k=outer|-"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(StreamReader, CallbacksRunInRegistrationOrderAndIncompleteRegistrationsAreIgnored) {
    auto parser = XMLStreamParser::create();
    Calls calls;
    parser->addCallback(calls.callback("first:"), std::string("a"));
    // A registration lacking either its element name or its callback is dropped without disturbing
    // the order of the others.
    parser->addCallback(calls.callback("ignored:"), std::nullopt);
    parser->addCallback(nullptr, std::string("a"));
    parser->addCallback(calls.callback("second:"), std::string("a"));
    readAll(parser, memoryStream("<r><a/></r>"));
    EXPECT_EQ(calls.list, (std::vector<std::string>{"first:-|-", "second:-|-"}));
}

TEST(StreamReader, ThrowingCallbackSkipsTheRestOfItsElementOnly) {
    auto parser = XMLStreamParser::create();
    Calls calls;
    parser->addCallback(
        [](const std::optional<XMLAttributes>& attributes, const std::optional<std::string>&) {
            // Throws for the inner element alone. The recording callback is registered after this
            // one, so it misses "inner" but still gets "outer", which ends later, and "later".
            if (attributes && attributes->at("k") == "inner") throw std::runtime_error("callback failed");
        },
        std::string("a"));
    parser->addCallback(calls.callback(), std::string("a"));
    auto recorder =
        readAll(parser, memoryStream("<r><a k=\"outer\"><a k=\"inner\"/></a><a k=\"later\"/></r>"));
    // The enclosing element still receives its own attributes, and the read goes on.
    EXPECT_EQ(calls.list, (std::vector<std::string>{"k=outer|-", "k=later|-"}));
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"start", "end"}));
}

TEST(StreamReader, BlockRuleReplacesOnlyTheFirstWholeReferenceBeforeAZeroByte) {
    struct Case {
        std::string block;
        std::string expected;
    };
    // Built with an explicit length, because a zero byte inside a plain literal would end the
    // string there.
    const std::string zero(1, '\0');
    const Case cases[] = {
        {"a&#x13;b", "a[ARGH]b"},
        {"&#x13;&#x13;", "[ARGH]&#x13;"},
        {"a" + zero + "&#x13;", "a" + zero + "&#x13;"},
        {"&#x13;" + zero, "[ARGH]" + zero},
        {"a&#x1", "a&#x1"},
    };
    for (const auto& c : cases) {
        std::string block = c.block;
        // Patches in place and leaves the size as it is: the reference and its replacement are
        // both six bytes long. The scan stops at a zero byte, so a reference behind one stays, and
        // an incomplete reference is left alone.
        XMLStreamReader::patchBlock(block.data(), block.size());
        EXPECT_EQ(block, c.expected);
    }
}

TEST(StreamReader, BrokenReferencesBeyondTheFirstOfABlockFailTheRead) {
    // A second reference in one block, and one split across the 1024-byte boundary, reach the parser; one
    // that ends on the block's last byte is still the block's own.
    const auto endingAt = [](size_t end) {
        // The opening tags and the reference take 6 bytes each, so end - 12 spaces put the
        // reference's last byte at position end. With 1024 it just fits the first block; with 1025
        // the semicolon falls into the second block, and with 1027 the last three bytes do, so
        // neither block holds a whole reference to replace.
        return "<r><a>" + std::string(end - 6 - 6, ' ') + "&#x13;</a></r>";
    };
    struct Case {
        std::string document;
        bool fails;
    };
    const Case cases[] = {
        {"<r><a>&#x13;&#x13;</a></r>", true},
        {endingAt(1024), false},
        {endingAt(1025), true},
        {endingAt(1027), true},
    };
    for (const auto& c : cases) {
        auto parser = XMLStreamParser::create();
        kit::LogCapture log;
        auto recorder = readAll(parser, memoryStream(c.document));
        auto events = recorder->events();
        if (!c.fails) {
            EXPECT_EQ(events, (std::vector<std::string>{"start", "end"})) << c.document.size();
            continue;
        }
        // The document had started before the bad reference was reached, so the start comes first,
        // then the parser's error, then the closing error without an object.
        ASSERT_EQ(events.size(), 3u) << c.document.size();
        EXPECT_EQ(events[1], "error:NSXMLParserErrorDomain:9");
        EXPECT_EQ(events[2], "error:none");
        EXPECT_TRUE(log.contains("Parser error occured"));
    }
}

TEST(StreamReader, WithoutAStreamTheReadFailsAtOnce) {
    auto parser = XMLStreamParser::create();
    auto recorder = readAll(parser, nullptr);
    // No start is reported, since no document was ever opened.
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"error:none"}));
    EXPECT_FALSE(parser->isParsing());
}

TEST(StreamReader, EndOfAFileIsAlwaysReported) {
    struct Case {
        const char* name;
        std::string document;
        std::vector<std::string> expected;
    };
    // The error for a document that ends too early is the same with or without a start: "cut
    // short" has opened its root element, while "empty" has nothing to start with.
    const Case cases[] = {
        {"complete", "<r><a/></r>\n", {"start", "end"}},
        {"cut short", "<r><a/>", {"start", "error:NSXMLParserErrorDomain:5", "error:none"}},
        {"empty", "", {"error:NSXMLParserErrorDomain:5", "error:none"}},
    };
    for (const auto& c : cases) {
        TempFile file(c.document);
        auto parser = XMLStreamParser::create();
        kit::LogCapture log;
        auto recorder = readAll(parser, kit::InputStream::withFileAtPath(file.path()));
        EXPECT_EQ(recorder->events(), c.expected) << c.name;
    }
}

TEST(StreamReader, ProgressWithoutALengthIsZero) {
    std::string document = "<r>" + std::string(3000, ' ') + "</r>";
    TempFile file(document);
    auto parser = XMLStreamParser::create();
    auto recorder = readAll(parser, kit::InputStream::withFileAtPath(file.path()));
    // The document is 3007 bytes: two blocks of 1024 and one of 959, so three progress values,
    // each zero because the file stream gives no length to divide by.
    EXPECT_EQ(recorder->progress(), std::vector<float>(3, 0.0f));
}

TEST(StreamReader, AbortStopsElementCallbacksWithinTheBlock) {
    auto parser = XMLStreamParser::create();
    Calls calls;
    parser->addCallback(calls.callback(), std::string("s"));
    // Registered second, so the first element is recorded before the abort. The whole document
    // fits in one block, so the missing calls for the second and third show that the stop does not
    // wait for the next block. The parser is captured by reference, which keeps the callback from
    // owning the object that holds it.
    parser->addCallback([&parser](const std::optional<XMLAttributes>&,
                                  const std::optional<std::string>&) { parser->abort(); },
                        std::string("s"));
    auto recorder = readAll(parser, memoryStream("<r><s id=\"1\"/><s id=\"2\"/><s id=\"3\"/></r>"));
    EXPECT_EQ(calls.list, (std::vector<std::string>{"id=1|-"}));
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"start"}));
}

TEST(StreamReader, ExceptionOutsideCallbacksEndsTheReadQuietly) {
    struct Throwing : Recorder {
        using Recorder::Recorder;
        // Does not call the base version, so no start is recorded, and the exception arises
        // outside the element callbacks, where it ends the whole read instead of one element.
        void startParsingDocument(XMLStreamParser&) override { throw std::runtime_error("no room"); }
    };
    auto parser = XMLStreamParser::create();
    Calls calls;
    parser->addCallback(calls.callback(), std::string("a"));
    auto recorder = std::make_shared<Throwing>(memoryStream("<r><a/></r>"));
    // Done by hand because readAll takes no recorder of the test's own. The delegate has to be in
    // place before parsing starts, and waitForEnd has to return before the results are checked.
    parser->setDelegate(recorder);
    kit::LogCapture log;
    parser->startParsing();
    waitForEnd(*parser);
    EXPECT_TRUE(log.contains("std::runtime_error: no room")) << ::testing::PrintToString(log.lines());
    // Quiet towards the delegate: not even the closing error is reported, and the log line is the
    // one trace.
    EXPECT_TRUE(recorder->events().empty());
    EXPECT_TRUE(calls.list.empty());
}

TEST(StreamReader, NeverLoadsExternalEntities) {
    // The entity names a file that does exist, so missing text cannot be put down to a failed
    // lookup. The check covers whatever calls were made and does not demand one.
    TempFile secret("SECRET");
    std::string document =
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret.path() + "\">]><r><a>&x;</a></r>";
    auto parser = XMLStreamParser::create();
    Calls calls;
    parser->addCallback(calls.callback(), std::string("a"));
    kit::LogCapture log;
    readAll(parser, memoryStream(document));
    for (const auto& call : calls.list) EXPECT_EQ(call.find("SECRET"), std::string::npos) << call;
}

// libxml2 keeps the declarations in a document of its own even for a streaming read; the reader frees it
// with the read (the sanitizer build's leak check fails the run otherwise).
TEST(StreamReader, DeclaredEntitiesStayUnexpandedAndTheirDocumentIsFreed) {
    const std::string document =
        "<!DOCTYPE r [<!ELEMENT r ANY><!ENTITY x \"EXPANDED\">]><r><a k=\"v\">&x;</a><a/></r>";
    // Every round uses a new parser, so each read has a document of declarations of its own to
    // free.
    for (int read = 0; read < 3; ++read) {
        auto parser = XMLStreamParser::create();
        Calls calls;
        parser->addCallback(calls.callback(), std::string("a"));
        kit::LogCapture log;
        readAll(parser, memoryStream(document));
        for (const auto& call : calls.list) EXPECT_EQ(call.find("EXPANDED"), std::string::npos) << call;
    }
}

TEST(StreamReader, CallbacksAreLetGoWhenTheReadEnds) {
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    auto parser = XMLStreamParser::create();
    parser->addCallback([held](const std::optional<XMLAttributes>&, const std::optional<std::string>&) {},
                        std::string("a"));
    // Leaves the copy inside the callback as the sole owner. Without this the pointer would stay
    // alive whatever the parser did.
    held.reset();
    readAll(parser, memoryStream("<r/>"));
    // The parser itself still exists here, so the callback was released by the end of the read and
    // not by the parser's destruction. The document has no "a" element: a callback that was not
    // called is let go too.
    EXPECT_TRUE(watch.expired());
}

}  // namespace
