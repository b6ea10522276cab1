// The stand-in compose sheet and mail composer on pages of every device's width and in both orientations:
// their buttons sit inside the page and answer taps, their text wraps within the page's width and stops
// at its foot with "…"; and the composer's page text from an HTML body.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/services/Journal.h"
#include "kit/services/sharing/AccountStore.h"
#include "kit/services/sharing/ComposeViewController.h"
#include "kit/services/sharing/MailComposeViewController.h"
#include "kit/ui/Application.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/Window.h"
#include "tests/support/TestFiles.h"

namespace kit::services {
namespace {

// Presents the compose sheet and the mail composer on windows of five sizes, measures the laid-out
// text against the page, and then ends each sheet by tapping its button by title. The fixture
// builds the window from the test's size parameter, show() lays a sheet out and hands back its
// wrapping text block, and the tests examine that block's lines. Outcomes are read from the
// journal for the compose sheet and from a delegate for the mail composer. A separate table checks
// how an HTML body turns into plain text.
class MailResults : public MailComposeViewControllerDelegate {
public:
    void mailComposeControllerDidFinish(MailComposeViewController&, MailComposeResult result,
                                        const std::optional<kit::Error>&) override {
        results.push_back(MailComposeViewController::resultName(result));
    }
    std::vector<std::string> results;
};

// Every view of the tree that shows text, with its frame in the window.
void collect(kit::ui::View& view, kit::ui::Window& window,
             std::vector<std::pair<kit::ui::View*, kit::ui::Rect>>& out) {
    // A hidden view takes its whole subtree out of the list, even subviews that are not hidden
    // themselves.
    if (view.isHidden()) return;
    // Frames are converted to the window's coordinates, so views at different depths can be held
    // against the same page edges.
    if (!view.dumpTexts().empty()) out.push_back({&view, view.convertRectToView(view.bounds(), &window)});
    for (const auto& subview : view.subviews()) collect(*subview, window, out);
}

class SheetLook : public ::testing::TestWithParam<kit::ui::Size> {
protected:
    // The account and the mail setting come first: without a Twitter account the compose sheet's
    // factory returns null.
    void SetUp() override {
        kit::Sandbox::setHome(m_home.path());
        Journal::shared().reset();
        AccountStore::setTwitterAccounts({"ann"});
        MailComposeViewController::setCanSendMail(true);
        const kit::ui::Size size = GetParam();
        m_window = kit::ui::Window::create(kit::ui::Rect{0, 0, size.width, size.height});
        m_root = kit::ui::ViewController::create();
        m_window->setRootViewController(m_root);
        m_window->makeKeyAndVisible();
    }
    void TearDown() override {
        AccountStore::resetForTesting();
        kit::ui::Application::reset();
        Journal::shared().reset();
    }
    // Shows the sheet and checks that everything with text lies within the window's width, and the text
    // block within its height; returns the block.
    kit::ui::Label* show(const std::shared_ptr<kit::ui::ViewController>& sheet) {
        // The sheet is presented without animation and laid out at once, because the frames are
        // read straight afterwards without running the loop.
        m_root->presentViewController(sheet, false);
        m_window->layoutIfNeeded();
        std::vector<std::pair<kit::ui::View*, kit::ui::Rect>> shown;
        collect(*sheet->view(), *m_window, shown);
        kit::ui::Label* block = nullptr;
        for (const auto& [view, frame] : shown) {
            // Taking the first text is sound because collect() keeps only views that have at least
            // one.
            const std::string text = view->dumpTexts().front();
            EXPECT_GE(frame.minX(), 0) << text;
            EXPECT_LE(frame.maxX(), GetParam().width) << text;
            auto* label = dynamic_cast<kit::ui::Label*>(view);
            // Zero lines means no limit, which marks the wrapping block among the labels. If there
            // were several, the last one in tree order would be taken.
            if (label && label->numberOfLines() == 0) block = label;
        }
        EXPECT_TRUE(block);
        // ASSERT macros need a function that returns void, so a missing block is reported above
        // and returned as null, and the callers assert on it.
        if (!block) return nullptr;
        const auto frame = block->convertRectToView(block->bounds(), m_window.get());
        EXPECT_LE(frame.maxY(), GetParam().height);
        // Each displayed line is measured again in the block's own font; the 0.01 allows for
        // rounding in the widths.
        for (const auto& line : block->displayedLines())
            EXPECT_LE(block->font().widthOfText(line), frame.width() + 0.01) << line;
        return block;
    }
    static std::string words(int count) {
        std::string text;
        // words(3) gives "Ringtone0 ringtone1 ringtone2"; the numbers make it possible to see
        // where a line was broken.
        for (int i = 0; i < count; ++i) text += (i ? " ringtone" : "Ringtone") + std::to_string(i);
        return text;
    }

    kit::testing::TemporaryFolder m_home{"kit-sheets"};
    std::shared_ptr<kit::ui::Window> m_window;
    std::shared_ptr<kit::ui::ViewController> m_root;
};

TEST_P(SheetLook, TheComposeSheetWrapsItsTextAndItsPostButtonIsOnThePage) {
    auto sheet = ComposeViewController::composeViewControllerForServiceType(ServiceTypeTwitter);
    ASSERT_TRUE(sheet);
    // The text and the long address together must fill more than two lines even on the widest
    // page, 1024 points.
    sheet->setInitialText("Cool ringtone made in Tunavo, listen to it and make your own " + words(8));
    sheet->addURL("http://127.0.0.1:8080/s/AbCdEfGhIjKlMnOpQrStUvWxYz0123456789");
    auto* block = show(sheet);
    ASSERT_TRUE(block);
    EXPECT_GT(block->displayedLines().size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this checks how the line
    // begins.
    EXPECT_EQ(block->displayedLines().front().rfind("Cool ringtone", 0), 0u);
    ASSERT_TRUE(m_window->tapTitle("Post"));
    // The sheet's completion waits for the main loop, so the loop is run before the result is
    // read.
    kit::RunLoop::main().runFor(0.1);
    auto result = Journal::shared().entries(TwitterServiceName, "result");
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].field("result"), kit::Value("done"));
}

TEST_P(SheetLook, TheMailComposerStopsALongBodyAtThePagesFootAndSends) {
    auto composer = MailComposeViewController::create();
    auto results = std::make_shared<MailResults>();
    composer->setMailComposeDelegate(results);
    composer->setSubject("Cool ringtone made in Tunavo");
    // Six hundred words are too many for every page size used here, so the text must be cut at the
    // foot. The flag marks the body as HTML.
    composer->setMessageBody("<p>Listen:</p>" + words(600), true);
    composer->addAttachmentData(kit::Data{1, 2, 3}, "audio/x-m4r", "Gong.m4r");
    auto* block = show(composer);
    ASSERT_TRUE(block);
    const auto lines = block->displayedLines();
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Subject: Cool ringtone made in", 0), 0u) << lines[0];
    // "…" is three bytes in UTF-8, so the last three bytes of the last line are compared.
    EXPECT_EQ(lines.back().substr(lines.back().size() - 3), "\u2026");
    ASSERT_TRUE(m_window->tapTitle("Send"));
    // The loop is not run after the tap, so the delegate must hear the result within the tap
    // itself.
    EXPECT_EQ(results->results,
              (std::vector<std::string>{MailComposeViewController::resultName(MailComposeResult::Sent)}));
}

// Both tests above run once for each size, ten runs in all; a size added here is covered by both.
INSTANTIATE_TEST_SUITE_P(Pages, SheetLook,
                         ::testing::Values(kit::ui::Size{320, 480}, kit::ui::Size{480, 320},
                                           kit::ui::Size{375, 667}, kit::ui::Size{768, 1024},
                                           kit::ui::Size{1024, 768}));

TEST(MailSheetText, AnHTMLBodyShowsAsPlainText) {
    struct Case {
        const char* html;
        const char* text;
    };
    // Paragraphs and breaks become new lines, with none left at the end, while new lines and tabs
    // in the source become single spaces. An unknown entity or a tag that is never closed stays as
    // written, so no text is lost.
    const Case cases[] = {
        {"<p>Hear <b>this</b></p><p>Bye</p>", "Hear this\nBye"},
        {"one<br>two<BR/>three", "one\ntwo\nthree"},
        {"Tom &amp; Jerry &lt;3 &quot;x&quot; &#39;y&#39;&nbsp;z", "Tom & Jerry <3 \"x\" 'y' z"},
        {"a &unknown; b", "a &unknown; b"},
        {"line\nwrapped\tin source", "line wrapped in source"},
        {"text <unclosed", "text <unclosed"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailComposeViewController::plainTextOfHTML(c.html), c.text) << c.html;
}

}  // namespace
}  // namespace kit::services
