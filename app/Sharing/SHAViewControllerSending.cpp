// The share screen from the tap on Done until it asks its presenter to remove it: the guard against a
// second tap, the upload of an item without a public link, the hand-over to the selected services, the
// shortening of the link for the tweet, the compose sheet, the mail, and closing.
#include <atomic>
#include <utility>

#include "app/Catalogue/Encryptor.h"
#include "app/Sharing/RLYTwitter.h"
#include "app/Sharing/SHAViewController.h"
#include "app/Sharing/TNVSharingSettings.h"
#include "app/Shell/LocalizedText.h"
#include "app/Shell/TNVAlertDialogMaker.h"
#include "app/Shell/TNVProgressBar.h"
#include "app/Statistics/StatisticCenter.h"
#include "app/Themes/ThemeFolder.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/Device.h"
#include "kit/net/Reachability.h"
#include "kit/net/UrlError.h"
#include "kit/services/sharing/ComposeViewController.h"
#include "kit/services/sharing/MailSharer.h"
#include "kit/services/sharing/SharingServices.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Image.h"

namespace tunavo {

using kit::services::sharing::fillPlaceholders;
using kit::services::sharing::MailSharer;
using LinkItem = kit::services::sharing::ShareItem;
using kit::services::sharing::SharingServices;

namespace {

std::atomic<bool> g_sendGuard{false};

bool isMail(const std::shared_ptr<kit::services::sharing::ShareService>& service) {
    return std::dynamic_pointer_cast<MailSharer>(service) != nullptr;
}

bool isOnline() {
    return kit::Reachability::isInternetReachable();
}

std::string trimmed(const std::string& text, const char* characters) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

void noInternetReport() {
    TNVAlertDialogMaker::internetErrorWithRetryAvailable(false, {});
}

}  // namespace

bool SHAViewController::sendGuard() {
    return g_sendGuard.load();
}

void SHAViewController::setSendGuard(bool set) {
    g_sendGuard.store(set);
}

void SHAViewController::share(kit::Object*) {
    if (sendGuard()) return;
    setSendGuard(true);
    if (m_shareType == 1 && !dropMailForTheme()) return;
    if (availableServices().empty()) {
        dismissSelf();
        return;
    }
    if (canShareItem())
        sendShareItem();
    else
        prepareShareItemAndShare();
}

// A theme has no file to attach (its archive is never written), so its mail could only stall the screen
// after the upload: the mail is dropped and the other services go on. Mail alone ends here.
bool SHAViewController::dropMailForTheme() {
    if (!isEmailSharingSelected()) return true;
    kit::log("SHAViewController: a sound theme cannot be sent by mail; the mail service is dropped");
    m_dictSelectedServices[MailKey] = false;
    if (m_shareButtonMail) m_shareButtonMail->setSelected(false);
    if (!availableServices().empty()) return true;
    showShareFailed();
    dismissSelf();
    return false;
}

bool SHAViewController::canShareItem() const {
    const auto services = availableServices();
    const bool file = isShareFileOnHD();
    const bool mail = std::any_of(services.begin(), services.end(), isMail);
    if (services.size() == 1 && mail && file) return true;
    if (!mail) return isShareURLAvailable();
    return isShareURLAvailable() && file;
}

bool SHAViewController::isShareURLAvailable() const {
    std::optional<std::string> candidate = m_shareStringURL;
    if (!candidate && m_shareSound) candidate = m_shareSound->url();
    if (!candidate && m_shareThemeFolder && m_shareThemeFolder->theme())
        candidate = m_shareThemeFolder->theme()->url();
    return candidate && validateURL(candidate);
}

bool SHAViewController::validateURL(const std::optional<std::string>& text) {
    if (!text) return false;
    auto url = kit::Url::parse(*text);
    return url && url->host() && url->scheme();
}

// What the server or the shortener answers is used as a link only when it is one that can be posted.
bool SHAViewController::isWebLink(const std::string& text) {
    auto url = kit::Url::parse(text);
    if (!url || !url->host() || url->host()->empty() || !url->scheme()) return false;
    return *url->scheme() == "http" || *url->scheme() == "https";
}

bool SHAViewController::isEmailSharingSelected() const {
    const auto services = availableServices();
    return std::any_of(services.begin(), services.end(), isMail);
}

void SHAViewController::showProgress() {
    if (auto bar = TNVProgressBar::currentInstance())
        bar->displayFakeActivityWithTitle(
            fillPlaceholders(localizedText(PreparingFormat), {m_progressBarTitle}));
}

void SHAViewController::hideProgress() {
    if (auto bar = TNVProgressBar::currentInstance()) bar->hide();
}

// Says why when it is known, once: what kept the item from being sent (its file is not on the device, its
// download failed, or the device could not save what was to be shared: "Not enough space to save" on a
// full disk), or the device is offline.
void SHAViewController::showShareFailed() {
    if (m_failureShown) return;
    m_failureShown = true;
    hideProgress();
    std::optional<kit::Error> reason;
    if (m_uploader) reason = m_uploader->lastFailureReason();
    // A transfer that failed while the device is offline failed for that.
    if (reason && reason->domain == kit::URLErrorDomain && !isOnline()) reason.reset();
    const std::string message = reason       ? TNVAlertDialogMaker::failureMessage(*reason)
                                : isOnline() ? std::string()
                                             : localizedText(OfflineText);
    kit::ui::AlertView::create(localizedText(ShareFailedText), message,
                               kit::Weak<kit::ui::AlertViewDelegate>{}, localizedText(CloseTitle))
        ->show();
}

void SHAViewController::prepareShareItemAndShare() {
    showProgress();
    if (m_shareType == 0)
        m_uploader->uploadSound(m_shareSound);
    else
        m_uploader->uploadTheme(m_shareThemeFolder);
}

bool SHAViewController::continueToUploadWithDownloadedSound(const std::shared_ptr<Sound>&) {
    if (!canShareItem()) return true;
    sendShareItem();
    return false;
}

bool SHAViewController::continueToUploadWithArchivedTheme(const std::shared_ptr<ThemeFolder>&) {
    if (!canShareItem()) return true;
    sendShareItem();
    return false;
}

void SHAViewController::itemUploadedWithResponseString(const std::string& text) {
    hideProgress();
    // The server answers with the link on one line; anything else is a failed upload, never a link.
    const std::string answer = trimmed(text, " \t\r\n\f\v");
    if (!isWebLink(answer)) {
        kit::log("SHAViewController: the upload answer is not a link: \"" + text + "\"");
        failedToUploadItem();
        return;
    }
    m_shareStringURL = answer;
    if (canShareItem())
        sendShareItem();
    else
        done(nullptr);
}

void SHAViewController::failedToUploadItem() {
    hideProgress();
    // Offline as well as online: the user learns that nothing was shared.
    showShareFailed();
    if (isEmailSharingSelected()) {
        sendShareItem();
        return;
    }
    noInternetReport();
    dismissSelf();
}

// A sound's mail goes only with its file; without it the mail is skipped and the failure shown.
bool SHAViewController::mailFileIsThere() {
    if (isShareFileOnHD()) return true;
    kit::log("SHAViewController: the mail is not sent: the file to attach is not on the device");
    showShareFailed();
    return false;
}

void SHAViewController::sendShareItem() {
    hideProgress();
    auto item = createShareItem();
    const auto services = availableServices();
    m_needEmailSharing = false;
    const bool online = isOnline();
    // After a failed upload the item may have no link: the link services then get nothing.
    const bool linkUsable = isShareURLAvailable();
    StatisticCenter::logEvent(ShareItemEvent);

    bool mailDue = false;
    bool twitterDue = false;
    bool linkServiceOffline = false;
    for (const auto& service : services) {
        if (isMail(service)) {
            StatisticCenter::logScreen(StatisticScreen, StatisticAction, ShareOnEmailEvent);
            // A skipped mail still ends the share: the screen closes as after a send.
            m_wasShared = true;
            mailDue = mailFileIsThere();
        } else if (std::dynamic_pointer_cast<RLYTwitter>(service)) {
            StatisticCenter::logScreen(StatisticScreen, StatisticAction, ShareOnTwitterEvent);
            if (!linkUsable) {
                kit::log("SHAViewController: Twitter is skipped: the item has no public link");
                continue;
            }
            m_wasShared = true;
            twitterDue = online;
            linkServiceOffline = linkServiceOffline || !online;
        } else {
            // Any other service (Facebook) gets the link item and shares it at once.
            StatisticCenter::logScreen(StatisticScreen, StatisticAction, ShareOnFacebookEvent);
            if (!linkUsable) {
                kit::log("SHAViewController: " + service->sharerTitle() +
                         " is skipped: the item has no public link");
                continue;
            }
            if (online) {
                service->setItem(item);
                service->share();
            }
            linkServiceOffline = linkServiceOffline || !online;
            m_wasShared = true;
        }
    }

    if (online && twitterDue) {
        showProgress();
        auto url = item->URL() ? shortenURLFor(*item->URL()) : std::nullopt;
        if (!url) {
            kit::log("SHAViewController: no shortening request can be made; the tweet keeps the long link");
            m_needEmailSharing = mailDue;
            hideProgress();
            shareWith5iOSTwitter(item);
            return;
        }
        std::weak_ptr<SHAViewController> weak = sharedSelf();
        m_request = RLYRequest::create(*url, std::nullopt, "GET", true, [weak](RLYRequest& request) {
            if (auto self = weak.lock()) self->shortenURLFinished(request);
        });
        m_needEmailSharing = mailDue;
        return;
    }
    if (!online && m_wasShared) noInternetReport();
    // Offline, Facebook and Twitter got nothing: the user is told, the mail still goes, and without it the
    // screen closes as after a send (a tweet that cannot go leaves nothing to wait for).
    if (linkServiceOffline) showShareFailed();
    if (mailDue)
        shareToMail();
    else if (!twitterDue)
        scheduleClose();
}

std::optional<kit::Url> SHAViewController::shortenURLFor(const kit::Url& longLink) {
    return kit::Url::parse(
        TNVSharingSettings::shortener() +
        fillPlaceholders(ShortenFormat, {SharingServices::urlEncode(TNVSharingSettings::shortenerLogin()),
                                         SharingServices::urlEncode(TNVSharingSettings::shortenerApiKey()),
                                         SharingServices::urlEncode(longLink.absoluteString())}));
}

void SHAViewController::scheduleClose() {
    std::weak_ptr<SHAViewController> weak = sharedSelf();
    if (m_closeTimer) m_closeTimer->invalidate();
    m_closeTimer = kit::Timer::scheduled(CloseDelay, false, [weak](kit::Timer&) {
        if (auto self = weak.lock()) self->done(nullptr);
    });
}

void SHAViewController::shortenURLFinished(RLYRequest& request) {
    hideProgress();
    std::optional<std::string> answer = request.getResult();
    if (answer) answer = trimmed(*answer, "\r\n");
    auto item = createShareItem();

    // The short link: the long one when it is short already, none past the rate limit, else the answer
    // only when the request succeeded and it is a link (status words are not).
    std::optional<std::string> link;
    if (answer == AlreadyShortAnswer) {
        link = item->URL() ? kit::removingPercentEncoding(item->URL()->absoluteString()) : std::nullopt;
        if (!link) link = std::string();
    } else if (answer == RateLimitAnswer) {
        link = std::string();
    } else if (answer && request.success() && isWebLink(*answer)) {
        link = answer;
    }

    if (!link) {
        kit::ui::AlertView::create(localizedText(ShortenErrorTitle), localizedText(ShortenErrorMessage),
                                   kit::Weak<kit::ui::AlertViewDelegate>{}, localizedText(ContinueTitle))
            ->show();
    } else {
        const auto tweet = item->customValueForKey(TwitterMessageKey).value_or(std::string());
        item->setURL(utf16Length(tweet) < TwitterJoinLimit && !link->empty() ? kit::Url::parse(*link)
                                                                             : std::nullopt);
    }
    kit::log(fillPlaceholders(ShortenedLogFormat, {item->URL() ? item->URL()->absoluteString() : "(null)"}));
    shareWith5iOSTwitter(item);
}

void SHAViewController::shareWith5iOSTwitter(const std::shared_ptr<LinkItem>& item) {
    const std::string tweet = item->customValueForKey(TwitterMessageKey).value_or(std::string());
    std::string text = tweet;
    if (item->URL()) {
        const std::string& link = item->URL()->absoluteString();
        if (utf16Length(link) + utf16Length(tweet) < TweetLimit) text = link + " " + tweet;
    }
    auto sheet = kit::services::ComposeViewController::composeViewControllerForServiceType(
        kit::services::ServiceTypeTwitter);
    if (!sheet) {
        kit::log("SHAViewController: the Twitter compose sheet is not available");
        return;
    }
    sheet->setInitialText(text);
    sheet->addImage(kit::ui::Image::imageNamed(ShareImageName));
    std::weak_ptr<SHAViewController> weak = sharedSelf();
    m_sheetShown = false;
    sheet->setCompletionHandler([weak](kit::services::ComposeViewControllerResult) {
        auto self = weak.lock();
        if (!self) return;
        // An answer that comes while the sheet is still sliding in waits until it is shown.
        if (!self->m_sheetShown) {
            self->m_afterSheetShown = [weak] {
                if (auto screen = weak.lock()) screen->sheetFinished();
            };
            return;
        }
        self->sheetFinished();
    });
    presentViewController(sheet, true, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->m_sheetShown = true;
        if (auto after = std::exchange(self->m_afterSheetShown, nullptr)) after();
    });
}

void SHAViewController::sheetFinished() {
    closeSheet();
    if (m_needEmailSharing) {
        std::weak_ptr<SHAViewController> weak = sharedSelf();
        kit::MainQueue::async([weak] {
            auto screen = weak.lock();
            if (!screen) return;
            screen->m_needEmailSharing = false;
            screen->shareToMail();
        });
        return;
    }
    dismissSelf();
}

// The sheet lies over the share screen without covering it: taking it away is not the screen coming
// back after a share (nor is taking away what the screen shows as it closes).
void SHAViewController::closeSheet() {
    if (!std::dynamic_pointer_cast<kit::services::ComposeViewController>(presentedViewController())) return;
    m_closingPresented = true;
    dismissViewControllerAnimated(false);
    m_closingPresented = false;
}

void SHAViewController::shareToMail() {
    for (const auto& service : availableServices()) {
        auto mail = std::dynamic_pointer_cast<MailSharer>(service);
        if (!mail) continue;
        m_wasShared = true;
        mail->setItem(createEmailShareItem());
        m_mailSender = static_cast<const kit::services::sharing::Sharer*>(mail.get());
        mail->share();
        return;
    }
}

void SHAViewController::emailSendFinished(const kit::Notification& notification) {
    if (!m_mailSender || notification.object != m_mailSender) return;
    if (kit::Device::current().idiom() == kit::InterfaceIdiom::Phone) return;
    dismissSelf();
}

void SHAViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (m_wasShared && delegate() && !m_closingPresented) {
        auto keep = sharedSelf();
        dismissSelf();
        m_wasShared = false;
    }
    m_viewDisappear = false;
}

void SHAViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    if (m_wasShared &&
        !std::dynamic_pointer_cast<kit::services::ComposeViewController>(presentedViewController()))
        m_viewDisappear = true;
}

void SHAViewController::done(kit::Object*) {
    if (m_viewDisappear || !m_wasShared) return;
    auto keep = sharedSelf();
    dismissSelf();
    m_wasShared = false;
}

void SHAViewController::dismissSelf() {
    auto keep = sharedSelf();  // the presenter lets the screen go here
    // What the screen still shows (the tablet's mail composer as its end is announced) goes with it.
    if (presentedViewController()) {
        m_closingPresented = true;
        dismissViewControllerAnimated(false);
        m_closingPresented = false;
    }
    if (auto presenter = delegate()) presenter->dismissSHAController();
    SharingServices::clear();
}

void SHAViewController::back(kit::Object*) {
    auto keep = sharedSelf();
    dismissSelf();
    if (m_uploader) m_uploader->cancelUpload();
    StatisticCenter::logScreen(StatisticScreen, StatisticAction, ShareCancelEvent);
}

}  // namespace tunavo
