// The share screen's set-up: the item's share data, the service table and its buttons, the two share
// items, the logout of all services and the message field.
#include "app/Sharing/SHAViewController.h"
#include "app/Catalogue/SoundFiles.h"

#include <algorithm>
#include <utility>

#include "app/Catalogue/Encryptor.h"
#include "app/Catalogue/Theme.h"
#include "app/Sharing/FacebookSharer.h"
#include "app/Sharing/RLYTwitter.h"
#include "app/Sharing/RLYUs.h"
#include "app/Sharing/TNVSharingSettings.h"
#include "app/Sharing/TextViewMessagesScroll.h"
#include "app/Shell/LocalizedText.h"
#include "app/Shell/TNVProgressBar.h"
#include "app/Themes/ThemeFolder.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/services/sharing/MailSharer.h"
#include "kit/services/sharing/SharingServices.h"
#include "kit/ui/Action.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Application.h"
#include "kit/ui/InterfaceLoader.h"
#include "kit/ui/TapGestureRecognizer.h"

namespace tunavo {

using kit::services::sharing::fillPlaceholders;
using kit::services::sharing::MailSharer;
using LinkItem = kit::services::sharing::ShareItem;
using kit::services::sharing::Sharer;
using kit::services::sharing::ShareService;
using kit::services::sharing::SharingServices;

namespace {

// The cast is unchecked; it holds because the actions using it are registered on the
// SHAViewController class.
SHAViewController& screen(kit::Object& self) {
    return static_cast<SHAViewController&>(self);
}

// The key is captured by value, which lets the four service buttons share setServiceButton()
// instead of having a setter each.
void serviceOutlet(const kit::runtime::Class& cls, const char* name, SHAViewController::ServiceKey key) {
    kit::ui::InterfaceLoader::outlet<SHAViewController, kit::ui::Button>(
        cls, name, [key](SHAViewController& s, const std::shared_ptr<kit::ui::Button>& b) {
            s.setServiceButton(key, b);
        });
}

// The outlet and action strings are looked up by name at run time, so a renamed one must change
// wherever it is used; "back:", for instance, is also the target action in setLogoutButton().
void registerShareScreen(const kit::runtime::Class& cls) {
    using Self = SHAViewController;
    using kit::ui::InterfaceLoader;
    InterfaceLoader::setterOutlet<kit::ui::NavigationBar>(cls, "navigationBar", &Self::setNavigationBar);
    InterfaceLoader::setterOutlet<kit::ui::TextView>(cls, "messageTextView", &Self::setMessageTextView);
    InterfaceLoader::setterOutlet<kit::ui::View>(cls, "viewForShareTextField",
                                                 &Self::setViewForShareTextField);
    InterfaceLoader::setterOutlet<kit::ui::ImageView>(cls, "shareImageView", &Self::setShareImageView);
    InterfaceLoader::setterOutlet<kit::ui::Button>(cls, "logoutButton", &Self::setLogoutButtonOutlet);
    InterfaceLoader::setterOutlet<kit::ui::Button>(cls, "doneButton", &Self::setDoneButton);
    serviceOutlet(cls, "shareButtonMail", Self::MailKey);
    serviceOutlet(cls, "shareButtonTwitter", Self::TwitterKey);
    serviceOutlet(cls, "shareButtonFacebook", Self::FacebookKey);
    serviceOutlet(cls, "shareButtonTNV", Self::ServerKey);
    kit::ui::addAction(
        cls, "onActionFromUI:", [](kit::Object& s, kit::Object* b) { screen(s).onActionFromUI(b); });
    kit::ui::addAction(
        cls, "serviceToggled:", [](kit::Object& s, kit::Object* b) { screen(s).serviceToggled(b); });
    kit::ui::addAction(cls, "logout:", [](kit::Object& s, kit::Object* b) { screen(s).logout(b); });
    kit::ui::addAction(cls, "share:", [](kit::Object& s, kit::Object* b) { screen(s).share(b); });
    kit::ui::addAction(cls, "done:", [](kit::Object& s, kit::Object* b) { screen(s).done(b); });
    kit::ui::addAction(cls, "back:", [](kit::Object& s, kit::Object* b) { screen(s).back(b); });
}

bool isPhone() {
    return kit::Device::current().idiom() == kit::InterfaceIdiom::Phone;
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(SHAViewController, "SHAViewController", registerShareScreen)

SHAViewController::~SHAViewController() {
    kit::log(DeallocatedLine);
    m_observers.clear();
    m_delegate.reset();
    // The timer and the picture load may still be pending when the screen goes, so both are
    // stopped if they were ever made.
    if (m_closeTimer) m_closeTimer->invalidate();
    if (m_imageLoader) m_imageLoader->cancel();
    hideProgress();
}

std::shared_ptr<SHAViewController> SHAViewController::sharedSelf() {
    return std::static_pointer_cast<SHAViewController>(shared_from_this());
}

// A folder of another type leaves the member null and is logged. Passing null clears the theme
// silently.
void SHAViewController::setShareThemeFolder(std::shared_ptr<DispatchedThemeFolder> folder) {
    m_shareThemeFolder = std::dynamic_pointer_cast<ThemeFolder>(folder);
    if (folder && !m_shareThemeFolder)
        kit::log("SHAViewController: the theme to share is not a theme folder");
}

// A name set on the base class wins; otherwise the interface is looked up under the class name.
std::optional<std::string> SHAViewController::nibName() const {
    if (auto name = ViewController::nibName()) return name;
    return std::string(className());
}

// This mapping and the one in buttonForIndex() must agree, or logout() would deselect the wrong
// button. A key outside the four is ignored.
void SHAViewController::setServiceButton(ServiceKey key, std::shared_ptr<kit::ui::Button> button) {
    switch (key) {
        case MailKey:
            m_shareButtonMail = std::move(button);
            break;
        case TwitterKey:
            m_shareButtonTwitter = std::move(button);
            break;
        case FacebookKey:
            m_shareButtonFacebook = std::move(button);
            break;
        case ServerKey:
            m_shareButtonTNV = std::move(button);
            break;
        default:
            break;
    }
}

void SHAViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    kit::ui::Application::sharedApplication().setStatusBarHidden(true);
}

void SHAViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // The bar is shown again whatever its state was before this screen appeared.
    kit::ui::Application::sharedApplication().setStatusBarHidden(false);
}

void SHAViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    const std::pair<std::shared_ptr<kit::ui::Button>, const char*> titles[] = {
        {m_shareButtonFacebook, FacebookTitle},
        {m_shareButtonTwitter, TwitterTitle},
        {m_shareButtonMail, EmailTitle},
        {m_shareButtonTNV, ServerTitle}};
    // A button whose outlet is not connected is skipped, so an interface may leave some of them
    // out.
    for (const auto& [button, title] : titles)
        if (button) button->setTitle(localizedText(title), kit::ui::ControlStateNormal);
    if (m_logoutButton)
        m_logoutButton->setTitle(fillPlaceholders(LogoutTitleFormat, {localizedText(LogoutTitle)}),
                                 kit::ui::ControlStateNormal);
    setTitle(localizedText(ShareTitle));
    if (m_navigationBar) m_navigationBar->setTitle(localizedText(ShareTitle));
    // While the guard is set, logout() does nothing.
    setSendGuard(false);
    if (m_shareImageView)
        m_imageLoader = kit::ui::ImageURLLoader::load(m_shareImageView,
                                                      TNVSharingSettings::makerSite() + SharePicturePath);
    kit::log(DidLoadLine);
    m_uploader = SoundAndThemeUploader::create();
    m_uploader->setDelegate(std::static_pointer_cast<SoundAndThemeUploaderProtocol>(sharedSelf()));
    FacebookSharer::shareFacebookSharer()->setShareWithParams(std::nullopt);
    // This must come before resetServices(), which reads the share type and the link to decide
    // whether the server entry belongs in the table.
    setupShareItem();
    SharingServices::setRootViewController(sharedSelf());
    // resetServices() looks at the size of this table, so it has to start empty for the first
    // build to depend on the item alone.
    m_servicesDictionary.clear();
    resetServices();
    if (isPhone()) setLogoutButton();
    addRuledBackground();

    // The observers are stored in this object, so a strong capture would form a cycle and the
    // screen would never be freed; each callback locks the weak pointer and does nothing once the
    // screen is gone.
    std::weak_ptr<SHAViewController> weak = sharedSelf();
    auto& center = kit::NotificationCenter::defaultCenter();
    // A login or logout anywhere in the framework rebuilds the table, which also updates the
    // logout button.
    m_observers.push_back(center.addObserver(kit::services::sharing::ServiceStateChangedNotification, nullptr,
                                             [weak](const kit::Notification&) {
                                                 if (auto self = weak.lock()) self->reloadData();
                                             }));
    // Cancelled, finished and failed sends all go to the same handler, which is given the
    // notification to tell them apart.
    for (const char* name : {kit::services::sharing::SendDidCancelNotification,
                             kit::services::sharing::SendDidFinishNotification,
                             kit::services::sharing::SendDidFailWithErrorNotification}) {
        m_observers.push_back(
            center.addObserver(name, nullptr, [weak](const kit::Notification& notification) {
                if (auto self = weak.lock()) self->emailSendFinished(notification);
            }));
    }
    auto tap = kit::ui::TapGestureRecognizer::create();
    // The recogniser must not swallow the touch: a tap on a button hides the keyboard and still
    // presses the button.
    tap->setCancelsTouchesInView(false);
    tap->addTarget(this, [weak](kit::ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->hideKeyboard();
    });
    view()->addGestureRecognizer(tap);
}

// A sound takes precedence over a theme: type 0 is a sound, type 1 a theme. With neither set, the
// fields keep their values.
void SHAViewController::setupShareItem() {
    if (m_shareSound) {
        m_shareType = 0;
        // A negative ID marks a ringtone made by the user: -3 gives the "made" phrase, while 12 or
        // no ID at all gives the "got" phrase.
        const bool made = m_shareSound->ID() && *m_shareSound->ID() < 0;
        m_shareStringItemType = localizedText(made ? MadeRingtonePhrase : GotRingtonePhrase);
        m_progressBarTitle = localizedText(RingtoneWord);
        m_shareTitle = m_shareSound->title();
        m_shareDataFilename = m_shareSound->fileName();
        // A sound without an address leaves m_shareStringURL as it was; if that is empty too,
        // resetServices() adds the server entry.
        if (m_shareSound->url()) m_shareStringURL = m_shareSound->url();
        return;
    }
    if (!m_shareThemeFolder) return;
    m_shareType = 1;
    m_shareStringItemType = localizedText(MadeThemePhrase);
    m_progressBarTitle = localizedText(ThemeWord);
    m_shareTitle = m_shareThemeFolder->title();
    // A folder that has no theme still supplies the title, but no file name and no link.
    if (auto theme = m_shareThemeFolder->theme()) {
        m_shareDataFilename = theme->archiveFileName();
        if (theme->url()) m_shareStringURL = theme->url();
    }
}

void SHAViewController::setLogoutButton() {
    // The button is made once; a second call, or a screen without a navigation bar, changes
    // nothing. Despite the method's name, it is a Cancel button that sends "back:".
    if (m_cancelButton || !m_navigationBar) return;
    m_cancelButton = kit::ui::Button::buttonWithType(kit::ui::ButtonType::System);
    m_cancelButton->setTitle(localizedText("Cancel"), kit::ui::ControlStateNormal);
    m_cancelButton->setFrame({8, 0, 70, kit::ui::NavigationBar::Height});
    m_cancelButton->addTarget(shared_from_this(), "back:", kit::ui::ControlEventTouchUpInside);
    m_navigationBar->addSubview(m_cancelButton);
}

// Rebuilds the service table and then the state that depends on it: the Twitter account and the
// visibility of the logout button. It runs at load and again on each service state change, so it
// must bear repeating.
void SHAViewController::resetServices() {
    const bool soundWithoutLink = m_shareType == 0 && !m_shareStringURL;
    if (m_shareButtonTNV) m_shareButtonTNV->setHidden(true);
    m_servicesKeys = {MailKey, TwitterKey, FacebookKey};
    // The size test makes the server entry stick. A sound without a link gives four entries on the
    // first pass; if it has a link by the next pass, the first condition is false but the size is
    // still 4, so the entry stays. An item that starts with a link gets three entries.
    if (soundWithoutLink || m_servicesDictionary.size() == 4) m_servicesKeys.push_back(ServerKey);

    bool anyLoggedIn = false;
    for (ServiceKey key : m_servicesKeys) {
        std::shared_ptr<ShareService> service;
        switch (key) {
            case MailKey:
                service = MailSharer::create();
                break;
            case TwitterKey:
                service = RLYTwitter::create();
                break;
            case FacebookKey:
                service = FacebookSharer::shareFacebookSharer();
                break;
            default:
                service = RLYUs::create();
                break;
        }
        // A service that needs no login does not count here, since there would be nothing to log
        // out of.
        anyLoggedIn = anyLoggedIn || (service->requiresAuthentication() && service->isAuthorized());
        kit::log(fillPlaceholders(ResetLogFormat, {service->sharerTitle()}));
        m_servicesDictionary[key] = service;
    }

    if (auto twitter = std::dynamic_pointer_cast<RLYTwitter>(m_servicesDictionary[TwitterKey]);
        twitter && twitter->isAuthorized()) {
        // A single account is chosen without asking. With none, several or no access, the earlier
        // choice stands, and it is handed over again because the Twitter sharer is new on each
        // pass.
        if (auto accounts = getAccountsForTwitter(); accounts && accounts->size() == 1)
            m_selectedAccountIdentifier = accounts->front().identifier;
        twitter->setAccountIdentifier(m_selectedAccountIdentifier);
    }
    if (m_logoutButton) m_logoutButton->setHidden(!anyLoggedIn);
}

// No value means that access was not granted; an empty list means that access was granted but
// there are no accounts.
std::optional<std::vector<kit::services::Account>> SHAViewController::getAccountsForTwitter() const {
    auto store = kit::services::AccountStore::create();
    if (!store->accessGrantedForAccountType(kit::services::AccountTypeIdentifierTwitter)) return std::nullopt;
    return store->accountsWithAccountType(kit::services::AccountTypeIdentifierTwitter);
}

void SHAViewController::reloadData() {
    resetServices();
}

// A service has to be both selected and authorised. A key missing from m_dictSelectedServices
// counts as not selected, and a selected service that has lost its login since is left out.
std::vector<std::shared_ptr<ShareService>> SHAViewController::availableServices() const {
    std::vector<std::shared_ptr<ShareService>> services;
    for (const auto& [key, service] : m_servicesDictionary) {
        auto selected = m_dictSelectedServices.find(key);
        if (selected == m_dictSelectedServices.end() || !selected->second) continue;
        if (service && service->isAuthorized()) services.push_back(service);
    }
    return services;
}

void SHAViewController::logout(kit::Object*) {
    if (sendGuard()) return;
    // The account is forgotten before the logouts, because a state change they announce can run
    // resetServices(), which would give the old identifier to the new Twitter sharer.
    m_selectedAccountIdentifier.reset();
    for (const auto& [key, service] : m_servicesDictionary)
        if (auto twitter = std::dynamic_pointer_cast<RLYTwitter>(service)) twitter->logout();
    // Indexes without a button give null and are skipped.
    for (int64_t index = 0; index <= ServerKey; ++index)
        if (auto button = buttonForIndex(index)) button->setSelected(false);
    SharingServices::logoutOfAll();
    Sharer::logoutClass(RLYUs::staticClass());
    FacebookSharer::shareFacebookSharer()->logout();
    // Hidden after the logouts, since the notification from RLYUs::classLogout() leads to
    // resetServices(), which can show the button again, for example while the device still has a
    // Twitter account.
    if (m_logoutButton) m_logoutButton->setHidden(true);
    m_dictSelectedServices.clear();
}

void SHAViewController::onActionFromUI(kit::Object* sender) {
    // A null sender or one that is not a button ends the action here. For a button, the tag must
    // be one of the ServiceKey values.
    auto* button = dynamic_cast<kit::ui::Button*>(sender);
    if (!button) return;
    switch (button->tag()) {
        case MailKey:
            // Mail depends on whether the device can send it, so that is checked before the common
            // path; if it cannot, the user gets an alert and the button keeps its state.
            if (!MailSharer::create()->canShare()) {
                kit::ui::AlertView::create(localizedText(SorryTitle), localizedText(NoMailMessage),
                                           kit::Weak<kit::ui::AlertViewDelegate>{}, localizedText(CloseTitle))
                    ->show();
                return;
            }
            proccessEventServiceButtonTapped(*button);
            return;
        case TwitterKey:
        case FacebookKey:
        case ServerKey:
            proccessEventServiceButtonTapped(*button);
            return;
        default:
            return;
    }
}

// Toggles a service. Switching off needs no lookup and always works; switching on needs an entry
// in the table and, where the service asks for one, a login.
void SHAViewController::proccessEventServiceButtonTapped(kit::ui::Button& button) {
    const auto tag = static_cast<ServiceKey>(button.tag());
    if (button.isSelected()) {
        button.setSelected(false);
        m_dictSelectedServices[tag] = false;
        return;
    }
    // The tag is used as a position in m_servicesKeys, so it is checked against the current
    // length: with three entries, tags 0 to 2 pass and 3 is refused until resetServices() has
    // added the server entry.
    if (tag < 0 || static_cast<size_t>(tag) >= m_servicesKeys.size()) return;
    auto found = m_servicesDictionary.find(m_servicesKeys[static_cast<size_t>(tag)]);
    if (found == m_servicesDictionary.end() || !found->second) return;
    const auto service = found->second;
    if (service->requiresAuthentication() && !service->isAuthorized()) {
        // The login is only begun here, so this tap selects nothing and the button stays off.
        service->authorize();
        return;
    }
    button.setSelected(true);
    m_dictSelectedServices[tag] = true;
}

std::shared_ptr<kit::ui::Button> SHAViewController::buttonForIndex(int64_t index) const {
    switch (index) {
        case MailKey:
            return m_shareButtonMail;
        case TwitterKey:
            return m_shareButtonTwitter;
        case FacebookKey:
            return m_shareButtonFacebook;
        case ServerKey:
            return m_shareButtonTNV;
        default:
            return nullptr;
    }
}

// Finds the local file behind the item, or nothing. A theme's archive path counts only if the file
// exists at that moment; for a sound, SoundFiles::ownFile() decides.
std::optional<std::string> SHAViewController::shareFilePath() const {
    if (m_shareType == 1) {
        auto theme = m_shareThemeFolder ? m_shareThemeFolder->theme() : nullptr;
        auto path = theme ? theme->archivePath() : std::nullopt;
        if (path && kit::FileManager::fileExists(*path)) return path;
        return std::nullopt;
    }
    if (!m_shareSound) return std::nullopt;
    return SoundFiles::ownFile(*m_shareSound);
}

bool SHAViewController::isShareFileOnHD() const {
    return shareFilePath().has_value();
}

// Counts UTF-16 units straight from UTF-8 bytes, without converting: continuation bytes (10xxxxxx)
// are skipped and each lead byte stands for its character. "a", "é" and an emoji take 1 + 2 + 4 =
// 7 bytes and count as 1 + 1 + 2 = 4 units. The text must be valid UTF-8 for the count to be
// right.
size_t SHAViewController::utf16Length(const std::string& text) {
    size_t units = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) continue;
        units += byte >= 0xF0 ? 2 : 1;  // four-byte sequences are surrogate pairs
    }
    return units;
}

// Builds the link item, which carries two texts: the general one, made from the user's message
// alone, and a separate one for Twitter that may include the product description and is subject to
// length limits.
std::shared_ptr<LinkItem> SHAViewController::createShareItem() const {
    const std::string description =
        fillPlaceholders(localizedText(DescriptionFormat), {TNVSharingSettings::productShortLink()});
    std::optional<kit::Url> link;
    // The link is signed only if the string parses as an address; a malformed one is treated like
    // a missing one.
    if (m_shareStringURL)
        if (auto parsed = kit::Url::parse(*m_shareStringURL))
            link = Encryptor::signURL(*parsed, Encryptor::longTimeSign());
    // Without a public link the item carries no link at all.
    auto item = LinkItem::create();
    item->setShareType(kit::services::sharing::ShareType::Url);
    item->setURL(link);
    item->setTitle(m_shareTitle);
    if (m_shareSound && m_shareSound->info()) item->setCustomValue(m_shareSound->infoTranslate(), InfoKey);

    const std::string message = m_messageTextView ? m_messageTextView->text() : std::string();
    if (!message.empty()) {
        std::string tweet = fillPlaceholders(JoinFormat, {message, description});
        // The description is dropped as a whole rather than cut, and a joined text of exactly
        // TwitterJoinLimit units already loses it. The user's own message is not shortened here,
        // however long it is.
        if (utf16Length(tweet) >= TwitterJoinLimit) tweet = message;
        item->setCustomValue(tweet, TwitterMessageKey);
        item->setText(fillPlaceholders(ItemTextFormat, {message}));
    } else {
        // The message is empty in this branch, so a description that reaches the limit leaves the
        // Twitter text empty.
        item->setCustomValue(utf16Length(description) < DescriptionLimit ? description : message,
                             TwitterMessageKey);
        item->setText(std::string());
    }
    return item;
}

// Builds the mail item, with the file itself attached instead of a link. A missing or unreadable
// file does not stop it: the item is then made with empty data, and only the failed read is
// logged.
std::shared_ptr<LinkItem> SHAViewController::createEmailShareItem() const {
    kit::Data data;
    if (auto path = shareFilePath()) {
        if (auto read = kit::FileManager::readFile(*path))
            data = std::move(*read);
        else
            kit::log("SHAViewController: the share file cannot be read: " + read.error().toString());
    }
    auto item = LinkItem::itemWithFile(std::move(data), m_shareDataFilename.value_or(std::string()),
                                       MailMimeType, m_shareTitle);
    item->setShareType(kit::services::sharing::ShareType::File);
    const std::string body = fillPlaceholders(
        localizedText(MailBodyFormat), {m_shareStringItemType, TNVSharingSettings::productShortLink()});
    const std::string message = m_messageTextView ? m_messageTextView->text() : std::string();
    // The user's message goes before the standard body, with no length limit as there is for
    // Twitter.
    item->setText(message.empty() ? body : fillPlaceholders(JoinFormat, {message, body}));
    return item;
}

void SHAViewController::addRuledBackground() {
    if (!m_messageTextView || !m_viewForShareTextField) return;
    const kit::ui::Rect field = m_messageTextView->frame();
    // The lines start where the text field starts but take the container's width: a field at x =
    // 10 that is 200 wide, in a container 320 wide, gets a background 320 wide from x = 10.
    auto ruled = TextViewMessagesScroll::create(kit::ui::Rect{
        field.origin.x, field.origin.y, m_viewForShareTextField->bounds().size.width, field.size.height});
    ruled->setTextView(m_messageTextView);
    ruled->setAutoresizingMask(m_messageTextView->autoresizingMask());
    // Index 0 puts the lines behind the text view, so they do not cover the text.
    m_viewForShareTextField->insertSubview(ruled, 0);
    m_textFieldBackgroundScroll = ruled;
    // As the text view's delegate the screen receives its scroll calls, which
    // scrollViewDidScroll() needs to move the lines with the text.
    m_messageTextView->setTextDelegate(std::static_pointer_cast<kit::ui::TextViewDelegate>(sharedSelf()));
}

void SHAViewController::scrollViewDidScroll(kit::ui::ScrollView& scrollView) {
    auto ruled = textFieldBackgroundScroll();
    if (!ruled) return;
    // The size is copied before the offset, so that the offset falls within the content it refers
    // to. The move is not animated, or the lines would lag behind the text.
    ruled->setContentSize(scrollView.contentSize());
    ruled->setContentOffset(scrollView.contentOffset(), false);
    ruled->setNeedsDisplay();
}

std::optional<bool> SHAViewController::shouldChangeTextInRange(kit::ui::TextView& textView,
                                                               kit::ui::TextRange, const std::string& text) {
    // The return key closes the keyboard instead of adding a line. Only a lone line break is
    // caught, so pasted text with line breaks among other characters goes in unchanged.
    if (text == "\n") {
        textView.resignFirstResponder();
        return false;
    }
    return true;
}

void SHAViewController::hideKeyboard() {
    // Runs on each tap in the view, so it first checks that the keyboard belongs to the message
    // field.
    if (m_messageTextView && m_messageTextView->isFirstResponder()) m_messageTextView->resignFirstResponder();
}

}  // namespace tunavo
