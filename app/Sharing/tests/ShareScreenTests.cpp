// The share screen before the tap: the phrase and share data of the item, the service table and its
// buttons, the logout, the link item's tweet text and the message field.
#include <filesystem>

#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "app/Sharing/RLYTwitter.h"
#include "app/Sharing/TextViewMessagesScroll.h"
#include "app/Sharing/tests/ShareScreenFixture.h"
#include "app/Themes/ThemeFolder.h"
#include "kit/foundation/system/FileManager.h"

namespace sharetest {

// Opens the share screen through the fixture's Presenter and checks what it derives from the item,
// the device and the logins: phrases, service keys, button states, tweet and mail texts, and how
// it is shown and removed. Device and account settings are changed before open(), so that the new
// screen starts from them. A test that goes through several cases closes each screen and runs the
// loop before it opens the next, because all cases share one window and presenter. Taps go through
// onActionFromUI and share(), and the results are read from the screen, the alert, the presenter
// and the journal.
KIT_DEFINE_CLASS(Presenter, "SharePresenterForTests")
namespace {

using browsingtest::makeSound;
using tunavo::SHAViewController;

class ShareScreen : public ShareScreenFixture {};

TEST_F(ShareScreen, ThePhraseFollowsTheSoundsID) {
    // Zero is the edge: only the negative id gives "made this ringtone", while 0 and 5 both give
    // the "got" phrase.
    const std::pair<int32_t, const char*> cases[] = {
        {-1, "made this ringtone"}, {0, "got this new ringtone"}, {5, "got this new ringtone"}};
    for (const auto& [id, phrase] : cases) {
        auto shown = open(makeSound(id, "Gong", std::nullopt));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->shareStringItemType(), phrase) << id;
        EXPECT_EQ(shown->progressBarTitle(), "ringtone");
        EXPECT_EQ(shown->shareTitle(), std::optional<std::string>("Gong"));
        EXPECT_EQ(shown->shareType(), 0);
        // The screen is closed and the loop run before the next case, so that open() never
        // presents a second screen over this one.
        shown->back(nullptr);
        run();
    }
}

TEST_F(ShareScreen, TheLoadedScreenShowsItsTextsAndHidesTheServerButton) {
    auto shown = open(makeSound(-1, "Gong", std::nullopt));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title(), "Share");
    EXPECT_EQ(shown->shareButtonMail()->currentTitle(), std::optional<std::string>("Email"));
    EXPECT_EQ(shown->shareButtonTwitter()->currentTitle(), std::optional<std::string>("Twitter"));
    EXPECT_EQ(shown->shareButtonFacebook()->currentTitle(), std::optional<std::string>("Facebook"));
    EXPECT_EQ(shown->shareButtonTNV()->currentTitle(), std::optional<std::string>("Share in TNV"));
    // The two leading spaces belong to the title.
    EXPECT_EQ(shown->logoutButton()->currentTitle(),
              std::optional<std::string>("  Logout from all services"));
    // A button's tag equals the service key it is looked up by, so a tapped button can be traced
    // back to its service.
    for (int tag = 0; tag <= 3; ++tag) EXPECT_EQ(shown->buttonForIndex(tag)->tag(), tag);
    EXPECT_TRUE(shown->shareButtonTNV()->isHidden());
    ASSERT_TRUE(shown->cancelButton());  // phones have Cancel
    EXPECT_EQ(shown->doneButton()->currentTitle(), std::optional<std::string>("Done"));
}

TEST_F(ShareScreen, TheKeysFollowTheLinkOfTheItem) {
    struct Case {
        std::optional<std::string> url;
        std::vector<SHAViewController::ServiceKey> keys;
    };
    // Without a link the table gains key 3, but the TNV button stays hidden in both cases: the
    // keys and the visible buttons are separate matters.
    const Case cases[] = {{"http://catalogue.example/sounds/bell.m4r", {0, 1, 2}},
                          {std::nullopt, {0, 1, 2, 3}}};
    for (const auto& c : cases) {
        auto shown = open(makeSound(c.url ? 7 : -3, "Bell", c.url));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->servicesKeys(), c.keys);
        EXPECT_TRUE(shown->shareButtonTNV()->isHidden());
        // A rebuild on a login change keeps the table and the selection.
        select({0});
        kit::NotificationCenter::defaultCenter().post(
            kit::services::sharing::ServiceStateChangedNotification);
        EXPECT_EQ(shown->servicesKeys(), c.keys);
        EXPECT_TRUE(shown->dictSelectedServices()[0]);
        shown->back(nullptr);
        run();
    }
}

TEST_F(ShareScreen, AMailDeviceShowsTheLogoutButtonWithNoOtherLogin) {
    // With the Twitter accounts and the Facebook token gone, only the ability to mail differs
    // between the cases, so the logout button's state must come from it.
    kit::services::AccountStore::setTwitterAccounts({});
    kit::services::SocialAccessToken::setCurrentAccessToken(std::nullopt);
    const std::pair<bool, bool> cases[] = {{true, false}, {false, true}};  // can mail, logout hidden
    for (const auto& [canMail, hidden] : cases) {
        kit::services::MailComposeViewController::setCanSendMail(canMail);
        auto shown = open(makeSound(-1, "Gong", std::nullopt));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->logoutButton()->isHidden(), hidden) << canMail;
        shown->back(nullptr);
        run();
    }
}

TEST_F(ShareScreen, OnlyASingleTwitterAccountIsPreselected) {
    // One account is chosen for the user; with two the choice stays open, and both the screen and
    // its Twitter service must report no account.
    const std::pair<std::vector<std::string>, std::optional<std::string>> cases[] = {
        {{"only"}, "only"}, {{"one", "two"}, std::nullopt}};
    for (const auto& [accounts, chosen] : cases) {
        kit::services::AccountStore::setTwitterAccounts(accounts);
        auto shown = open(makeSound(-1, "Gong", std::nullopt));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->selectedAccountIdentifier(), chosen);
        // Key 1 is the Twitter service. The cast gives null for any other type, which the
        // assertion below catches.
        auto twitter = std::dynamic_pointer_cast<tunavo::RLYTwitter>(shown->servicesDictionary().at(1));
        ASSERT_TRUE(twitter);
        EXPECT_EQ(twitter->accountIdentifier(), chosen);
        shown->back(nullptr);
        run();
    }
}

TEST_F(ShareScreen, TheMailButtonOfADeviceWithoutMailSaysSorryAndSelectsNothing) {
    kit::services::MailComposeViewController::setCanSendMail(false);
    auto shown = open(makeSound(-1, "Gong", std::nullopt));
    ASSERT_TRUE(shown);
    // The tap is made directly, because the fixture's select() asserts that the button ends up
    // selected, and here it must not.
    shown->onActionFromUI(shown->shareButtonMail().get());
    run(0.5);
    ASSERT_TRUE(kit::ui::AlertView::topAlert());
    EXPECT_EQ(kit::ui::AlertView::topAlert()->title(), "Sorry");
    EXPECT_EQ(kit::ui::AlertView::topAlert()->message(),
              "Please log in to your mail account in device Settings to share");
    EXPECT_EQ(kit::ui::AlertView::topAlert()->buttonTitleAtIndex(0), std::optional<std::string>("Close"));
    EXPECT_FALSE(shown->shareButtonMail()->isSelected());
    // The refused tap must leave no trace in the selection either, or Done would go on to a mail
    // that cannot be sent.
    EXPECT_TRUE(shown->availableServices().empty());
}

TEST_F(ShareScreen, ASecondTapOfAServiceUnselectsIt) {
    auto shown = open(makeSound(-1, "Gong", std::nullopt));
    ASSERT_TRUE(shown);
    select({1, 2});
    // The list follows the selection, not what the device could do: mail works here too, yet only
    // the two tapped services count.
    EXPECT_EQ(shown->availableServices().size(), 2u);
    shown->onActionFromUI(shown->shareButtonTwitter().get());
    EXPECT_FALSE(shown->shareButtonTwitter()->isSelected());
    EXPECT_EQ(shown->availableServices().size(), 1u);
}

TEST_F(ShareScreen, LogoutClearsLoginsAndSelection) {
    auto shown = open(makeSound(-1, "Gong", std::nullopt));
    ASSERT_TRUE(shown);
    select({0, 2});
    shown->logout(nullptr);
    EXPECT_FALSE(shown->shareButtonMail()->isSelected());
    EXPECT_FALSE(shown->shareButtonFacebook()->isSelected());
    // The table itself must be empty; entries that are merely switched to false would not pass.
    EXPECT_TRUE(shown->dictSelectedServices().empty());
    EXPECT_FALSE(kit::services::SocialAccessToken::currentAccessToken());
}

// The tweet text of the link item: the message joined with the description below 86 code units, the
// message alone from 86 on; with no message, a description below 71 code units, else nothing.
TEST_F(ShareScreen, TheTwitterMessageKeepsToItsLengths) {
    const std::string d70link = "http://s.example/" + std::string(22, 'a');  // D is 31 + 39 = 70 units
    const std::string d71link = d70link + "b";
    struct Case {
        std::string link;
        std::string message;
        std::string tweet;
        std::string text;
    };
    const std::string shortD = "Cool ringtone made in Tunavo (" + std::string(ProductShortLink) + ")";
    // "M * D" with D of 51 units reaches 86 with a message of 32 units; "é" is one unit in two bytes.
    const std::string m31 = std::string(30, 'm') + "é";
    // m31 is 31 units but 32 bytes. Joined with " * " and the 51 units of shortD it makes 31 + 3 +
    // 51 = 85 units, so the description stays. Counted in bytes it would be 86 and the description
    // would be dropped, so this case fails if lengths are taken from size().
    const std::string m32 = std::string(31, 'm') + "é";
    // The text column is the message with one space after it, whether or not the tweet has room
    // for the description; an empty message gives an empty text without the space.
    const Case cases[] = {
        {ProductShortLink, "M", "M * " + shortD, "M "},
        {ProductShortLink, m31, m31 + " * " + shortD, m31 + " "},
        {ProductShortLink, m32, m32, m32 + " "},
        {d70link, "", "Cool ringtone made in Tunavo (" + d70link + ")", ""},
        {d71link, "", "", ""},
    };
    auto shown = open(makeSound(-1, "Gong", std::nullopt));
    ASSERT_TRUE(shown);
    for (const auto& c : cases) {
        // The link changes while the same screen stays open, so createShareItem() has to read it
        // anew on each call and must not keep the one from the first case.
        setInfo(tunavo::TNVSharingSettings::ProductShortLinkInfoKey, c.link);
        shown->messageTextView()->setText(c.message);
        auto item = shown->createShareItem();
        EXPECT_EQ(item->customValueForKey(SHAViewController::TwitterMessageKey), std::optional(c.tweet))
            << c.message;
        EXPECT_EQ(item->text(), std::optional(c.text)) << c.message;
        EXPECT_FALSE(item->URL());  // no public link yet
    }
    // "é" takes one UTF-16 unit and the emoji a surrogate pair, so 1 + 2 = 3, although the string
    // has six bytes in UTF-8.
    EXPECT_EQ(SHAViewController::utf16Length("é😀"), 3u);
}

TEST_F(ShareScreen, TheMailItemAttachesTheLibraryFileAndJoinsTheMessage) {
    auto sound = makeSound(-1, "Gong", std::nullopt);
    // The two copies differ in content, so the attached bytes tell which file was read.
    browsingtest::writeText(*sound->soundLibraryPath(), "library bytes");
    browsingtest::writeText(*sound->soundDocumentPath(), "documents copy");
    tunavo::testing::noteOwnFile(*sound);
    auto shown = open(sound);
    ASSERT_TRUE(shown);
    auto item = shown->createEmailShareItem();
    EXPECT_EQ(std::string(item->data()->begin(), item->data()->end()), "library bytes");
    EXPECT_EQ(item->fileName(), sound->fileName());
    EXPECT_EQ(item->mimeType(), std::optional<std::string>("application/octet-stream"));
    const std::string body =
        "I made this ringtone for my iDevice in the Tunavo app: " + std::string(ProductShortLink) +
        ", it works across all iPhone, iPod touch and iPad devices and new ringtones are "
        "added on a regular basis.";
    EXPECT_EQ(item->text(), std::optional(body));
    // The message is read when the item is made, so a new item is needed to see the change. The
    // message comes first, joined by " * ", and no length limit cuts the body as it does for the
    // tweet.
    shown->messageTextView()->setText("Listen");
    EXPECT_EQ(shown->createEmailShareItem()->text(), std::optional("Listen * " + body));
}

TEST_F(ShareScreen, ReturnEndsEditingWithoutALineBreak) {
    auto shown = open(makeSound(-1, "Gong", std::nullopt));
    ASSERT_TRUE(shown);
    auto field = shown->messageTextView();
    ASSERT_TRUE(field->becomeFirstResponder());
    field->insertText("Hello");
    // Return is sent as a key and not as inserted text; the field must take it as the end of
    // editing and keep "Hello" without a newline.
    field->returnKey();
    EXPECT_EQ(field->text(), "Hello");
    EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(ShareScreen, TheRuledBackgroundHasARulePerLineAndFifteenMore) {
    auto shown = open(makeSound(-1, "Gong", std::nullopt));
    ASSERT_TRUE(shown);
    auto ruled = shown->textFieldBackgroundScroll();
    ASSERT_TRUE(ruled);
    EXPECT_FALSE(ruled->isUserInteractionEnabled());
    const auto single = tunavo::textViewLineStatistics(*shown->messageTextView());
    EXPECT_EQ(single.countLines, 1);
    // An empty message counts as one line, so there are 1 + 15 = 16 rules.
    EXPECT_EQ(ruled->ruleOffsets().size(), 16u);
    shown->messageTextView()->setText("one\ntwo\nthree");
    const auto three = tunavo::textViewLineStatistics(*shown->messageTextView());
    EXPECT_EQ(three.countLines, 3);
    EXPECT_LT(three.framesLines.at(1).origin.y, three.framesLines.at(2).origin.y);
    // Three lines give 3 + 15 = 18 rules. No layout call stands between setText and this check, so
    // the offsets must already match the new text.
    EXPECT_EQ(ruled->ruleOffsets().size(), 18u);
    // The distance between rules grows with the font: a size of 10 would give 11.93. The
    // comparison allows a tiny difference because the offsets are floating-point results.
    const double step = shown->messageTextView()->font().pointSize() * 1.193;
    EXPECT_NEAR(ruled->ruleOffsets()[1] - ruled->ruleOffsets()[0], step, 1e-9);
}

TEST_F(ShareScreen, AThemeSharesItsTitleAndPhrase) {
    auto theme = tunavo::Theme::create();
    theme->setTitle(std::string("Morning"));
    auto folder = tunavo::ThemeFolder::create();
    folder->setTheme(theme);
    // The folder is passed as its DispatchedThemeFolder base, the form in which a share item holds
    // a theme.
    auto shown = open(std::static_pointer_cast<tunavo::DispatchedThemeFolder>(folder));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->shareType(), 1);
    EXPECT_EQ(shown->shareStringItemType(), "made this sound theme");
    EXPECT_EQ(shown->progressBarTitle(), "sound theme");
    // The file name is the theme's title with ".zip" added.
    EXPECT_EQ(shown->shareDataFilename(), std::optional<std::string>("Morning.zip"));
    EXPECT_EQ(shown->servicesKeys(), (std::vector<SHAViewController::ServiceKey>{0, 1, 2}));
}

// The presenters' one rule on phones and tablets before and from system 8: the share screen is shown,
// and Done with nothing selected removes it the same way.
TEST_F(ShareScreen, ThePresentersRuleShowsAndRemovesTheScreen) {
    struct Case {
        kit::InterfaceIdiom idiom;
        const char* version;
        const char* shownAs;
    };
    // The system version matters only on phones: modal on 7.1 and a child of the presenter on 8.4.
    // Tablets use a popover on both.
    const Case cases[] = {{kit::InterfaceIdiom::Phone, "7.1", "modal"},
                          {kit::InterfaceIdiom::Phone, "8.4", "child"},
                          {kit::InterfaceIdiom::Pad, "7.1", "popover"},
                          {kit::InterfaceIdiom::Pad, "8.4", "popover"}};
    for (const auto& c : cases) {
        // Idiom and version are set before open(), since they decide both how the screen is
        // presented and whether it has a Cancel button. TearDown resets the device.
        kit::Device::current().setIdiom(c.idiom);
        kit::Device::current().setSystemVersion(c.version);
        // All cases share one presenter, so the count starts again for each.
        presenter->dismissals = 0;
        auto shown = open(makeSound(-1, "Gong", std::nullopt));
        ASSERT_TRUE(shown) << c.version;
        const std::string how = std::string(c.shownAs);
        if (how == "modal") {
            EXPECT_EQ(navigation->presentedViewController(), shown) << c.version;
        } else if (how == "child") {
            EXPECT_EQ(presenter->presentation.shareController(), shown) << c.version;
        } else {
            EXPECT_TRUE(presenter->presentation.popOverController()) << c.version;
        }
        // Tablets have no Cancel.
        EXPECT_EQ(shown->cancelButton() != nullptr, c.idiom == kit::InterfaceIdiom::Phone) << c.version;
        // The weak pointer is used to prove that nothing keeps the screen after its removal. The
        // fixture's pointer goes first, while shown keeps the screen alive for the tap on Done,
        // and then shown goes too. Whatever still holds the screen after the loop has run makes
        // the last check fail.
        std::weak_ptr<SHAViewController> weak = shown;
        screen.reset();
        shown->share(nullptr);
        shown.reset();
        run(1);
        EXPECT_EQ(presenter->dismissals, 1) << c.version;
        EXPECT_FALSE(presenter->presentation.popOverController());
        EXPECT_FALSE(presenter->presentation.shareController());
        EXPECT_TRUE(weak.expired()) << c.shownAs << " " << c.version;
    }
}

// On a tablet the mail composer's end closes the screen at once; on a phone the screen closes when it
// shows again.
TEST_F(ShareScreen, OnATabletTheMailsEndClosesTheScreen) {
    kit::Device::current().setIdiom(kit::InterfaceIdiom::Pad);
    auto sound = makeSound(-1, "Gong", std::nullopt);
    // The library file gives the mail item bytes to attach.
    browsingtest::writeText(*sound->soundLibraryPath(), "bytes");
    tunavo::testing::noteOwnFile(*sound);
    auto shown = open(sound);
    ASSERT_TRUE(shown);
    select({0});
    shown->share(nullptr);
    run(0.5);
    ASSERT_EQ(entries("mail", "compose").size(), 1u);
    // An open composer is not yet an end, so the presenter must not have been told to dismiss.
    EXPECT_EQ(presenter->dismissals, 0);
    // Another sharer's end is not the mail's.
    kit::NotificationCenter::defaultCenter().post(kit::services::sharing::SendDidFinishNotification,
                                                  presenter.get());
    EXPECT_EQ(presenter->dismissals, 0);
    mailComposer()->send();
    // The loop is not run after send(), so the dismissal has to happen within that call and not on
    // a timer.
    EXPECT_EQ(presenter->dismissals, 1);
}

}  // namespace
}  // namespace sharetest
