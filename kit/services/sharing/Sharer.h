// The sharing framework's sharer base, a `ShareService`. A sharer answers its title (each concrete sharer
// names its own, so the base and bases like OAuthSharer are abstract) and whether it needs and has
// authorisation, and sends one item with its own screens; the end of a send is posted as
// "RLYSendDidFinish", "RLYSendDidCancel" or "RLYSendDidFailWithError" with the sharer as object. Its
// credentials are the values of its login form's fields, stored per sharer class by the central services;
// the class logout ("logout", a class operation a sharer may replace) removes them and posts
// "ServiceStateChanged" with the class as object. Subclasses register under their own class names: the
// framework finds every concrete one as a registered kind of Sharer. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/runtime/Hookable.h"
#include "kit/runtime/Object.h"
#include "kit/services/sharing/ShareItem.h"
#include "kit/services/sharing/ShareService.h"
#include "kit/ui/ViewController.h"

namespace kit::services::sharing {

struct FormField {
    enum class Type { Text, Password, Switch };
    std::string label;
    std::string key;
    Type type = Type::Text;
    std::optional<std::string> start;  // the field's initial value ("1" for a switch that is on)
};

class Sharer;

// A listener of a sharer's sending; every call is optional.
class SharerDelegate {
public:
    virtual ~SharerDelegate() = default;
    virtual void sharerStartedSending(kit::Object& /*sharer*/) {}
    virtual void sharerFinishedSending(kit::Object& /*sharer*/) {}
    virtual void sharerCancelledSending(kit::Object& /*sharer*/) {}
};

class Sharer : public kit::Object, public ShareService {
    KIT_OBJECT(Sharer, kit::Object)
public:
    // What the platform asks of the sharer's class; answered by every instance. sharerTitle is left to
    // each concrete sharer.
    bool requiresAuthentication() const override { return true; }
    virtual std::vector<FormField> authorizationFormFields() const { return {}; }
    virtual bool canShare() const { return true; }
    // The name credentials are stored under: the class name.
    std::string sharerId() const { return objectClass().name(); }

    // YES when no authentication is required or a login-form field has a stored value.
    bool isAuthorized() const override;
    // YES when authorised; otherwise asks for authorisation and answers NO.
    bool authorize() override;
    // Online: the login form; offline, unless quiet: the "Offline" alert.
    virtual void promptAuthorization();
    bool isQuiet() const { return m_quiet; }
    void setQuiet(bool quiet) { m_quiet = quiet; }

    const std::shared_ptr<ShareItem>& item() const { return m_item; }
    void setItem(std::shared_ptr<ShareItem> item) final { m_item = std::move(item); }
    // Authorises, then sends the item; NO when it could not start.
    bool share() final;
    // Logs out through the class logout.
    void logout() override;

    // The class logout of the given sharer class (through its "logout" class operation).
    static void logoutClass(const kit::runtime::Class& cls);

    // The framework's default class logout: the stored form values go, "ServiceStateChanged" is posted.
    static void defaultClassLogout(const kit::runtime::Class& cls);

    // The login form last shown by promptAuthorization (tests and the device look at it).
    static std::shared_ptr<kit::ui::ViewController> lastLoginForm();

protected:
    Sharer() = default;
    // The sharer's own sending of the item; NO when it could not start.
    virtual bool send() { return false; }
    void sendDidFinish();
    void sendDidCancel();
    void sendDidFailWithError(const std::string& description);
    // Shows an alert with one "Close" button; texts are looked up in the main string table.
    static void showAlert(const std::string& titleKey, const std::string& message);

private:
    bool m_quiet = false;
    std::shared_ptr<ShareItem> m_item;
};

using SharerClassLogout = kit::runtime::ClassOp<Sharer, "logout", void()>;

}  // namespace kit::services::sharing
