/*
 * Presents a sheet with a text, images and links, and reports which button ended it. The factory
 * hands out a sheet only while the service is available; the caller then fills it in before it is
 * shown. viewDidLoad() builds the visible text, so content has to be set before the view loads to
 * be seen there. The first appearance journals the content and locks it, and post() or cancel()
 * ends in finish(), which takes effect once.
 */
#include "kit/services/sharing/ComposeViewController.h"

#include "kit/foundation/loop/Queues.h"
#include "kit/runtime/Class.h"
#include "kit/services/Journal.h"
#include "kit/services/sharing/AccountStore.h"
#include "kit/services/sharing/SheetLayout.h"
#include "kit/ui/Availability.h"

namespace kit::services {

namespace {
// Registers a function rather than a fixed answer, so the system version is compared when the
// function is called, not at registration.
void registerComposeSheet(const kit::runtime::Class& cls) {
    cls.setAvailability(
        [] { return kit::ui::systemVersionAtLeast(ComposeViewController::FirstSystemVersion); });
}
}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(ComposeViewController, ComposeViewController::ClassName, &registerComposeSheet)

bool ComposeViewController::isAvailableForServiceType(const std::string& serviceType) {
    // Only the account list counts here. A device with an account but with access denied still
    // offers the sheet.
    return serviceType == ServiceTypeTwitter && !AccountStore::twitterAccounts().empty();
}

std::shared_ptr<ComposeViewController> ComposeViewController::composeViewControllerForServiceType(
    const std::string& serviceType) {
    if (!isAvailableForServiceType(serviceType)) return nullptr;
    return create();
}

bool ComposeViewController::setInitialText(std::string text) {
    // Once shown, the content is already in the journal, so a later change is refused and the
    // stored text stays as it was.
    if (m_shown) return false;
    m_text = std::move(text);
    return true;
}

bool ComposeViewController::addImage(std::shared_ptr<kit::ui::Image> image) {
    // Null images are turned away here because viewDidAppear() dereferences each stored one.
    if (m_shown || !image) return false;
    m_images.push_back(std::move(image));
    return true;
}

bool ComposeViewController::addURL(std::string url) {
    if (m_shown || url.empty()) return false;
    m_urls.push_back(std::move(url));
    return true;
}

void ComposeViewController::viewDidLoad() {
    // The handlers hold the controller weakly, since handlers kept by its own view would otherwise
    // keep it alive.
    std::weak_ptr<ComposeViewController> weak =
        std::static_pointer_cast<ComposeViewController>(shared_from_this());
    // The message as the user would edit it, each link on a line of its own under it.
    std::string summary = m_text;
    // Text "Hi" with links a and b gives "Hi", "a" and "b" on three lines; with no text the first
    // link starts the summary without an empty line above it.
    for (const auto& url : m_urls) summary += (summary.empty() ? "" : "\n") + url;
    layOutSheet(*view(), SheetTitle, summary,
                {"Cancel",
                 [weak] {
                     if (auto self = weak.lock()) self->cancel();
                 }},
                {"Post", [weak] {
                     if (auto self = weak.lock()) self->post();
                 }});
}

void ComposeViewController::viewDidAppear(bool animated) {
    kit::ui::ViewController::viewDidAppear(animated);
    // A view can appear more than once, for example after something covering it goes away; only
    // the first time is journaled.
    if (m_shown) return;
    m_shown = true;
    kit::Array images;
    for (const auto& image : m_images) images.emplace_back(image->name());
    kit::Array urls;
    for (const auto& url : m_urls) urls.emplace_back(url);
    Journal::shared().record(TwitterServiceName, "compose",
                             {{"text", m_text},
                              {"images", static_cast<int64_t>(m_images.size())},
                              {"imageNames", kit::Value(std::move(images))},
                              {"urls", kit::Value(std::move(urls))}});
}

void ComposeViewController::post() {
    finish(ComposeViewControllerResult::Done);
}

void ComposeViewController::cancel() {
    finish(ComposeViewControllerResult::Cancelled);
}

void ComposeViewController::finish(ComposeViewControllerResult result) {
    // The first button wins: a second press neither journals nor calls the handler again.
    if (m_finished) return;
    m_finished = true;
    Journal::shared().record(
        TwitterServiceName, "result",
        {{"result", result == ComposeViewControllerResult::Done ? "done" : "cancelled"}});
    if (!m_completion) return;
    // The block carries its own copy of the handler, so it runs after the button's call has
    // returned and does not need the controller to be alive.
    kit::MainQueue::async([completion = m_completion, result] { completion(result); });
}

}  // namespace kit::services
