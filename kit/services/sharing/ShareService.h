// What a share screen asks of every service it offers, whichever base the service stands on: the
// framework's sharers (`Sharer`) and a sharer written on another SDK alike, so a screen treats them all
// one way. Main thread.
#pragma once

#include <memory>
#include <string>

#include "kit/services/sharing/ShareItem.h"

namespace kit::services::sharing {

class ShareService {
public:
    virtual ~ShareService() = default;

    virtual std::string sharerTitle() const = 0;
    virtual bool requiresAuthentication() const = 0;
    virtual bool isAuthorized() const = 0;
    // YES when authorised; otherwise starts the service's own login and answers NO (its outcome is
    // posted as "ServiceStateChanged").
    virtual bool authorize() = 0;
    virtual void setItem(std::shared_ptr<ShareItem> item) = 0;
    // Sends the item set last with the service's own screens; NO when it could not start.
    virtual bool share() = 0;
    virtual void logout() = 0;
};

}  // namespace kit::services::sharing
