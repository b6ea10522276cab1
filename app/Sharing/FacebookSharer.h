// Posts a shared sound or theme to the user's Facebook timeline through the social network's SDK: a feed
// post on "me/feed" and an Open Graph share action on a ringtone object of the namespace "tunavo". Written
// on the SDK rather than on the framework's sharer base (so the framework's logout of all sharers leaves
// it alone), it is a `ShareService` like the framework's sharers, asked the same questions (title,
// authorisation, share an item, logout), and announces login changes with "ServiceStateChanged" (object: the
// sharer). One instance for the run (shareFacebookSharer), never released. Main thread; the SDK answers on
// the main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/base/Weak.h"
#include "kit/runtime/Object.h"
#include "kit/services/sharing/ShareItem.h"
#include "kit/services/sharing/ShareService.h"
#include "kit/services/sharing/Sharer.h"
#include "kit/services/sharing/SocialNetworkLogin.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Image.h"

namespace tunavo {

class FacebookSharer : public kit::Object,
                       public kit::services::sharing::ShareService,
                       public kit::services::SocialSharingDelegate,
                       public kit::ui::AlertViewDelegate {
    KIT_OBJECT(FacebookSharer, kit::Object)
public:
    static constexpr const char* PublishPermission = "publish_actions";
    static constexpr const char* Namespace = "tunavo";
    static constexpr const char* ObjectName = "ringtone";
    static constexpr const char* ActionName = "share";
    static constexpr const char* FeedPath = "me/feed";
    static constexpr const char* PagePath = "/tunavo_facebook_page.html";
    static constexpr const char* TrackQueryFormat = "?track=%@";
    static constexpr const char* ImagePath = "/images/tunavo/paid_facebook_image.png";
    static constexpr const char* SampleTitle = "Sample Ringtone";
    static constexpr const char* InfoKey = "info";
    static constexpr const char* ArtistFormat = "Artist %@";
    static constexpr const char* LoginErrorLine = "1  FacebookSharer: Error login";
    static constexpr const char* PostedText = "Posted to facebook!";

    // The single instance, made on first use.
    static std::shared_ptr<FacebookSharer> shareFacebookSharer();

    bool requiresAuthentication() const override { return true; }
    std::string sharerTitle() const override;
    static std::string activityTitle();
    static std::shared_ptr<kit::ui::Image> iconImage();

    bool isAuthorized() const override;
    void doAuth();
    void getAcces();
    bool authorize() override;
    void logout() override;
    void performPublishAction(std::function<void()> action);
    // Offline: the "Offline" alert and NO. Otherwise the feed post (once the publish permission is there)
    // and the Open Graph action go out, and YES.
    bool share() override;
    void postingOpenGraph();

    // The feed post's parameters for the current item, in the order they are sent.
    std::vector<std::pair<std::string, std::string>> feedParameters() const;

    // The SDK's sharing delegate (the Open Graph share).
    void sharerDidCompleteWithResults(const kit::Dictionary& results) override;
    void sharerDidFailWithError(const kit::Error& error) override;
    void sharerDidCancel() override;

    const std::shared_ptr<kit::services::sharing::ShareItem>& item() const { return m_item; }
    void setItem(std::shared_ptr<kit::services::sharing::ShareItem> item) override {
        m_item = std::move(item);
    }
    void setShareDelegate(kit::Weak<kit::services::sharing::SharerDelegate> delegate) {
        m_shareDelegate = std::move(delegate);
    }
    const std::optional<kit::Dictionary>& shareWithParams() const { return m_shareWithParams; }
    void setShareWithParams(std::optional<kit::Dictionary> params) { m_shareWithParams = std::move(params); }
    bool isWaitingForAuthorization() const { return m_waitingForAuthorization; }

    // Tests: clears the waiting mark, the item and the delegate.
    void resetForTesting();

protected:
    FacebookSharer() = default;

private:
    void postFeed();
    std::string objectType() const;
    std::string actionType() const;

    std::shared_ptr<kit::services::sharing::ShareItem> m_item;
    kit::Weak<kit::services::sharing::SharerDelegate> m_shareDelegate;
    std::optional<kit::Dictionary> m_shareWithParams = kit::Dictionary{};
    bool m_waitingForAuthorization = false;
};

}  // namespace tunavo
