// The share screen: the user picks Email, Twitter and Facebook, may type a message and taps Done; an item
// without a public link is uploaded first, its link signed, shortened for Twitter and handed to Facebook,
// the compose sheet and the mail composer. Made by a presenter through the shell's share-screen interface,
// which keeps it and removes it when asked (dismissSHAController). Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Catalogue/Sound.h"
#include "app/Sharing/RLYRequest.h"
#include "app/Sharing/SoundAndThemeUploader.h"
#include "app/Shell/RLYProtocol.h"
#include "kit/base/Weak.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/services/sharing/AccountStore.h"
#include "kit/services/sharing/ShareItem.h"
#include "kit/services/sharing/ShareService.h"
#include "kit/services/sharing/Sharer.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/TextView.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/net/ImageURLLoader.h"

namespace tunavo {

class ThemeFolder;
class TextViewMessagesScroll;

// A tap enters at share(), which sends at once when canShareItem() holds and otherwise starts the
// uploader, whose callbacks lead back to sendShareItem(). The work then goes on through
// asynchronous steps (upload, shortening, compose sheet, mail), so callbacks created here hold the
// screen weakly, and the flags at the end of the class tell a later step what an earlier one has
// done.
class SHAViewController : public kit::ui::ViewController,
                          public TNVShareScreen,
                          public kit::ui::TextViewDelegate,
                          public SoundAndThemeUploaderProtocol {
    KIT_OBJECT(SHAViewController, kit::ui::ViewController)
public:
    using ServiceKey = int;
    static constexpr ServiceKey MailKey = 0;
    static constexpr ServiceKey TwitterKey = 1;
    static constexpr ServiceKey FacebookKey = 2;
    static constexpr ServiceKey ServerKey = 3;

    // Shown texts (keys of the string table) and log lines.
    static constexpr const char* ShareTitle = "Share";
    static constexpr const char* EmailTitle = "Email";
    static constexpr const char* TwitterTitle = "Twitter";
    static constexpr const char* FacebookTitle = "Facebook";
    static constexpr const char* ServerTitle = "Share in TNV";
    static constexpr const char* LogoutTitle = "Logout from all services";
    static constexpr const char* LogoutTitleFormat = "  %@";
    static constexpr const char* MadeRingtonePhrase = "made this ringtone";
    static constexpr const char* GotRingtonePhrase = "got this new ringtone";
    static constexpr const char* MadeThemePhrase = "made this sound theme";
    static constexpr const char* RingtoneWord = "ringtone";
    static constexpr const char* ThemeWord = "sound theme";
    // The format is translated before the item's title is filled in, so a translation must keep
    // its placeholder.
    static constexpr const char* PreparingFormat = "Preparing %@";
    static constexpr const char* DescriptionFormat = "Cool ringtone made in Tunavo (%@)";
    static constexpr const char* JoinFormat = "%@ * %@";
    static constexpr const char* ItemTextFormat = "%@ ";
    static constexpr const char* MailBodyFormat =
        "I %@ for my iDevice in the Tunavo app: %@, it works across all iPhone, iPod touch and iPad devices "
        "and new ringtones are added on a regular basis.";
    static constexpr const char* SorryTitle = "Sorry";
    static constexpr const char* NoMailMessage =
        "Please log in to your mail account in device Settings to share";
    static constexpr const char* CloseTitle = "Close";
    static constexpr const char* ShareFailedText = "Share failed";
    static constexpr const char* OfflineText = "No internet connection";
    static constexpr const char* ShortenErrorTitle = "Shorten URL Error";
    static constexpr const char* ShortenErrorMessage = "We could not shorten the URL.";
    static constexpr const char* ContinueTitle = "Continue";
    static constexpr const char* ShortenedLogFormat = "shorten item url %@";
    static constexpr const char* DidLoadLine = "share controller did load";
    static constexpr const char* DeallocatedLine = "SHAViewController deallocated";
    static constexpr const char* ResetLogFormat = "Reset %@";
    static constexpr const char* SharePicturePath = "/images/tunavo/paid_facebook_image.png";
    static constexpr const char* ShareImageName = "share_image";
    static constexpr const char* MailMimeType = "application/octet-stream";
    // The tweet text travels in the share item's custom values under this key; a missing value is
    // read as an empty tweet.
    static constexpr const char* TwitterMessageKey = "twitterMessage";
    static constexpr const char* InfoKey = "info";
    // This answer and the next are compared exactly, after line ends are trimmed, and before the
    // check for a link, because neither word is itself a link.
    static constexpr const char* AlreadyShortAnswer = "ALREADY_A_BITLY_LINK";
    static constexpr const char* RateLimitAnswer = "RATE_LIMIT_EXCEEDED";
    // Filled in order with the login, the key and the long link, each URL-encoded first so that
    // characters such as & or ? in the link do not split the query.
    static constexpr const char* ShortenFormat = "/v3/shorten?login=%@&apikey=%@&longUrl=%@&format=txt";

    // Lengths in UTF-16 code units: a joined tweet text below this keeps its description.
    static constexpr size_t TwitterJoinLimit = 86;
    // An empty message gets the description only when it is shorter than this.
    static constexpr size_t DescriptionLimit = 71;
    // A tweet carries its link only when link and text together stay below this.
    static constexpr size_t TweetLimit = 116;
    // Seconds that scheduleClose() waits before it calls done().
    static constexpr double CloseDelay = 1.0;

    // Analytics.
    static constexpr const char* ShareItemEvent = "_Share Item_";
    static constexpr const char* ShareOnEmailEvent = "_Share on Email_";
    static constexpr const char* ShareOnTwitterEvent = "_Share on Twitter_";
    static constexpr const char* ShareOnFacebookEvent = "_Share on Facebook_";
    static constexpr const char* ShareCancelEvent = "_Share cancel_";
    static constexpr const char* StatisticScreen = "_Share View Action_";
    static constexpr const char* StatisticAction = "_Button tap_";

    ~SHAViewController() override;

    // TNVShareScreen.
    void setShareSound(std::shared_ptr<Sound> sound) override { m_shareSound = std::move(sound); }
    void setShareThemeFolder(std::shared_ptr<DispatchedThemeFolder> folder) override;
    void setDelegate(kit::Weak<RLYProtocol> delegate) override { m_delegate = std::move(delegate); }

    // The platform's default lookup: the interface file named after the class.
    std::optional<std::string> nibName() const override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Closes the screen when it comes back after a share, for instance from under a full-screen
    // composer. m_closingPresented holds this back while the screen itself removes what it
    // presented; otherwise taking away the compose sheet would close the screen before the mail is
    // sent.
    void viewDidAppear(bool animated) override;
    // Marks the screen as covered after a share, so the close timer's done() does nothing
    // meanwhile. The compose sheet is excepted because it does not cover the screen.
    void viewDidDisappear(bool animated) override;
    bool prefersStatusBarHidden() const override { return true; }

    // Set-up, services and items.
    void setupShareItem();
    void setLogoutButton();
    void serviceToggled(kit::Object* /*sender*/) {}
    void resetServices();
    std::optional<std::vector<kit::services::Account>> getAccountsForTwitter() const;
    void reloadData();
    std::shared_ptr<kit::services::sharing::ShareItem> createEmailShareItem() const;
    std::shared_ptr<kit::services::sharing::ShareItem> createShareItem() const;
    std::vector<std::shared_ptr<kit::services::sharing::ShareService>> availableServices() const;
    void logout(kit::Object* sender);
    void onActionFromUI(kit::Object* sender);
    void proccessEventServiceButtonTapped(kit::ui::Button& button);
    std::shared_ptr<kit::ui::Button> buttonForIndex(int64_t index) const;
    bool isShareFileOnHD() const;
    std::optional<std::string> shareFilePath() const;

    // The message field.
    void scrollViewDidScroll(kit::ui::ScrollView& scrollView) override;
    std::optional<bool> shouldChangeTextInRange(kit::ui::TextView& textView, kit::ui::TextRange range,
                                                const std::string& text) override;
    void hideKeyboard();

    // Sending (SHAViewControllerSending.cpp).
    void share(kit::Object* sender);
    // What is required depends on the selection: mail alone needs only the file, link services
    // alone need only a link, and mail together with another service needs both. With mail and
    // Twitter selected, a file on the device but no link gives false, so share() uploads first.
    bool canShareItem() const;
    // Tries m_shareStringURL, then the sound's link, then the theme's. The first one present
    // decides: an unusable m_shareStringURL gives false and does not fall back to the others.
    bool isShareURLAvailable() const;
    // Asks only that a host and a scheme are present, whatever the scheme; isWebLink() is stricter
    // and is used for answers from the network.
    static bool validateURL(const std::optional<std::string>& text);
    bool isEmailSharingSelected() const;
    // Type 0 uploads the sound and other values the theme. Nothing is returned here: the outcome
    // arrives through the uploader callbacks below.
    void prepareShareItemAndShare();
    // Checks again because the file may have arrived since the tap: mail alone, held up only by a
    // missing file, can now go without an upload. False means that the item has been sent from
    // here, true that it still cannot be.
    bool continueToUploadWithDownloadedSound(const std::shared_ptr<Sound>& sound) override;
    bool continueToUploadWithArchivedTheme(const std::shared_ptr<ThemeFolder>& folder) override;
    void itemUploadedWithResponseString(const std::string& text) override;
    // With mail selected the share still goes on, because a mail needs the file and not the link;
    // sendShareItem() skips the other services when there is no usable link. Without mail the
    // screen is dismissed.
    void failedToUploadItem() override;
    // Facebook is shared inside the loop, while mail and tweet are only noted, since each brings
    // up its own screen and they must not collide. With all three selected online, Facebook goes
    // first, then the shortening request and the compose sheet, and the mail follows when the
    // sheet ends. Without a tweet the mail goes at once, or the close timer starts if no mail is
    // due.
    void sendShareItem();
    // No link means shortening failed: an alert is shown and the item keeps its long link. An
    // empty link means the tweet goes without one. A real link is set only if the tweet is below
    // TwitterJoinLimit: at 85 units it is kept, at 86 it is removed. The compose sheet is opened
    // in each case.
    void shortenURLFinished(RLYRequest& request);
    // The separating space is not counted against TweetLimit: a 22-unit link with a 93-unit tweet
    // makes 115 and is joined, giving 116 units with the space, while a 94-unit tweet goes without
    // the link.
    void shareWith5iOSTwitter(const std::shared_ptr<kit::services::sharing::ShareItem>& item);
    // Builds a separate mail item and uses the first mail sharer among the selected services. The
    // sender is recorded before share() so that a notification sent during that call is already
    // recognised.
    void shareToMail();

    // Closing.
    void emailSendFinished(const kit::Notification& notification);
    // Does nothing while the screen is covered or when nothing was shared, so a late timer cannot
    // close it at the wrong moment.
    void done(kit::Object* sender);
    // Takes a strong reference first, because the presenter may drop the last other one in
    // dismissSHAController(). Whatever is presented goes before the presenter is told, and the
    // shared services are cleared last.
    void dismissSelf();
    // Holds the screen alive itself, since the uploader is still used after dismissSelf() has let
    // the screen go.
    void back(kit::Object* sender);

    // The process-wide guard against a second share tap; cleared whenever a share screen loads its view.
    static bool sendGuard();
    // share() sets the guard and does not clear it on any of its paths, so further taps on the
    // same loaded screen are ignored.
    static void setSendGuard(bool set);
    // The shortening service's request for a long link.
    static std::optional<kit::Url> shortenURLFor(const kit::Url& longLink);
    // Text length as the platform counts it: UTF-16 code units.
    static size_t utf16Length(const std::string& text);

    // Data.
    const std::shared_ptr<Sound>& shareSound() const { return m_shareSound; }
    const std::shared_ptr<ThemeFolder>& shareThemeFolder() const { return m_shareThemeFolder; }
    int shareType() const { return m_shareType; }
    const std::optional<std::string>& shareTitle() const { return m_shareTitle; }
    const std::string& shareStringItemType() const { return m_shareStringItemType; }
    const std::string& progressBarTitle() const { return m_progressBarTitle; }
    const std::optional<std::string>& shareDataFilename() const { return m_shareDataFilename; }
    const std::optional<std::string>& shareStringURL() const { return m_shareStringURL; }
    // A link set here takes precedence over the one the sound or theme carries.
    void setShareStringURL(std::optional<std::string> url) { m_shareStringURL = std::move(url); }
    const std::vector<ServiceKey>& servicesKeys() const { return m_servicesKeys; }
    // The sharers by key: the framework's mail sharer, RLYTwitter, the shared FacebookSharer and RLYUs,
    // each asked the same questions.
    const std::map<ServiceKey, std::shared_ptr<kit::services::sharing::ShareService>>& servicesDictionary()
        const {
        return m_servicesDictionary;
    }
    std::map<ServiceKey, bool>& dictSelectedServices() { return m_dictSelectedServices; }
    const std::optional<std::string>& selectedAccountIdentifier() const {
        return m_selectedAccountIdentifier;
    }
    const std::shared_ptr<SoundAndThemeUploader>& uploader() const { return m_uploader; }
    const std::shared_ptr<RLYRequest>& request() const { return m_request; }
    bool wasShared() const { return m_wasShared; }
    bool viewDisappear() const { return m_viewDisappear; }
    bool needEmailSharing() const { return m_needEmailSharing; }
    std::shared_ptr<RLYProtocol> delegate() const { return m_delegate.lock(); }

    // Outlets.
    const std::shared_ptr<kit::ui::NavigationBar>& navigationBar() const { return m_navigationBar; }
    void setNavigationBar(std::shared_ptr<kit::ui::NavigationBar> bar) { m_navigationBar = std::move(bar); }
    const std::shared_ptr<kit::ui::TextView>& messageTextView() const { return m_messageTextView; }
    void setMessageTextView(std::shared_ptr<kit::ui::TextView> view) { m_messageTextView = std::move(view); }
    const std::shared_ptr<kit::ui::View>& viewForShareTextField() const { return m_viewForShareTextField; }
    void setViewForShareTextField(std::shared_ptr<kit::ui::View> view) {
        m_viewForShareTextField = std::move(view);
    }
    const std::shared_ptr<kit::ui::ImageView>& shareImageView() const { return m_shareImageView; }
    void setShareImageView(std::shared_ptr<kit::ui::ImageView> view) { m_shareImageView = std::move(view); }
    std::shared_ptr<kit::ui::Button> shareButtonMail() const { return m_shareButtonMail; }
    std::shared_ptr<kit::ui::Button> shareButtonTwitter() const { return m_shareButtonTwitter; }
    std::shared_ptr<kit::ui::Button> shareButtonFacebook() const { return m_shareButtonFacebook; }
    std::shared_ptr<kit::ui::Button> shareButtonTNV() const { return m_shareButtonTNV; }
    std::shared_ptr<kit::ui::Button> logoutButton() const { return m_logoutButton; }
    std::shared_ptr<kit::ui::Button> doneButton() const { return m_doneButton; }
    std::shared_ptr<kit::ui::Button> cancelButton() const { return m_cancelButton; }
    std::shared_ptr<TextViewMessagesScroll> textFieldBackgroundScroll() const {
        return m_textFieldBackgroundScroll.lock();
    }
    void setServiceButton(ServiceKey key, std::shared_ptr<kit::ui::Button> button);
    void setLogoutButtonOutlet(std::shared_ptr<kit::ui::Button> button) {
        m_logoutButton = std::move(button);
    }
    void setDoneButton(std::shared_ptr<kit::ui::Button> button) { m_doneButton = std::move(button); }

protected:
    SHAViewController() = default;

private:
    // Gives callbacks something to hold weakly, and lets closing methods keep the screen alive
    // until they return.
    std::shared_ptr<SHAViewController> sharedSelf();
    std::string localizedOrKey(const std::string& key) const;
    // A theme cannot go by mail: its mail service is dropped at the tap; NO when nothing is left to share.
    bool dropMailForTheme();
    // The mail of a sound goes only with its file; NO (with the failure text shown) when it is not there.
    bool mailFileIsThere();
    static bool isWebLink(const std::string& text);
    // The failure text in an alert that stays until the user closes it (the screen may close behind it);
    // offline it says so. One alert a share, whatever else fails after it.
    void showShareFailed();
    // Cancels an earlier timer so that only one is pending, and closes through done() rather than
    // dismissSelf() to respect a covered screen.
    void scheduleClose();
    // Acts only if the presented controller is the compose sheet. m_closingPresented is set just
    // for the length of the call, which is why the dismissal is not animated.
    void closeSheet();
    // The mail is started in a later turn of the main queue, not inside the sheet's own
    // completion. The pending flag is cleared before the mail starts; with no mail due the screen
    // is dismissed.
    void sheetFinished();
    void showProgress();
    static void hideProgress();
    void addRuledBackground();

    std::shared_ptr<Sound> m_shareSound;
    std::shared_ptr<ThemeFolder> m_shareThemeFolder;
    // 0 is a sound; 1 is a theme, for which share() first drops the mail.
    int m_shareType = 0;
    std::optional<std::string> m_shareTitle;
    std::string m_shareStringItemType;
    std::string m_progressBarTitle;
    std::optional<std::string> m_shareDataFilename;
    std::optional<std::string> m_shareStringURL;

    std::vector<ServiceKey> m_servicesKeys;
    std::map<ServiceKey, std::shared_ptr<kit::services::sharing::ShareService>> m_servicesDictionary;
    // The buttons show this state separately, so code that changes an entry must update the button
    // too, as dropMailForTheme() does.
    std::map<ServiceKey, bool> m_dictSelectedServices;
    std::optional<std::string> m_selectedAccountIdentifier;
    // Weak, since the presenter owns the screen; once it is gone, dismissSelf() skips the request
    // to be removed.
    kit::Weak<RLYProtocol> m_delegate;

    std::shared_ptr<SoundAndThemeUploader> m_uploader;
    // Its callback holds the screen only weakly, so owning the request here makes no cycle.
    std::shared_ptr<RLYRequest> m_request;
    std::shared_ptr<kit::Timer> m_closeTimer;
    std::shared_ptr<kit::ui::ImageURLLoader> m_imageLoader;
    std::vector<kit::Subscription> m_observers;
    // Used only for comparison with the notification's object, never dereferenced. It is stored as
    // a Sharer address because a pointer to another base of the same object could differ.
    const void* m_mailSender = nullptr;

    // Says that a send was attempted, not that it succeeded: it is also set when the mail is
    // skipped for lack of a file or the device is offline, so that the screen still closes.
    bool m_wasShared = false;
    bool m_viewDisappear = false;
    // Carries the mail across the shortening request and the compose sheet; sheetFinished() reads
    // it.
    bool m_needEmailSharing = false;
    bool m_closingPresented = false;
    // Reset before each sheet is presented and set when its presentation completes. A result that
    // arrives earlier is parked in m_afterSheetShown, so the sheet is not dismissed in the middle
    // of its presentation.
    bool m_sheetShown = false;
    // A failed upload followed by a mail without its file would otherwise raise two alerts for one
    // share.
    bool m_failureShown = false;
    // Emptied before it is run, so a parked result is handled once.
    std::function<void()> m_afterSheetShown;

    std::shared_ptr<kit::ui::NavigationBar> m_navigationBar;
    std::shared_ptr<kit::ui::TextView> m_messageTextView;
    std::shared_ptr<kit::ui::View> m_viewForShareTextField;
    std::shared_ptr<kit::ui::ImageView> m_shareImageView;
    std::shared_ptr<kit::ui::Button> m_shareButtonMail;
    std::shared_ptr<kit::ui::Button> m_shareButtonTwitter;
    std::shared_ptr<kit::ui::Button> m_shareButtonFacebook;
    std::shared_ptr<kit::ui::Button> m_shareButtonTNV;
    std::shared_ptr<kit::ui::Button> m_logoutButton;
    std::shared_ptr<kit::ui::Button> m_doneButton;
    std::shared_ptr<kit::ui::Button> m_cancelButton;
    kit::Weak<TextViewMessagesScroll> m_textFieldBackgroundScroll;
};

}  // namespace tunavo
