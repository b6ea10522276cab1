// The messaging library's configuration: the phone and tablet key pairs and the service's two addresses
// (the content address, where message texts live, and the services address, which answers updates).
// Built by the application on the main thread and only read once handed to the library.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/system/Url.h"

namespace kit::services {

class KX3Config {
public:
    static std::shared_ptr<KX3Config> configWithPhoneSDKKey(std::string phoneSDKKey,
                                                            std::string phoneSecretKey, std::string padSDKKey,
                                                            std::string padSecretKey);
    void setBaseContentURL(kit::Url url) { m_baseContentURL = std::move(url); }
    void setBaseServicesURL(kit::Url url) { m_baseServicesURL = std::move(url); }
    const std::optional<kit::Url>& baseContentURL() const { return m_baseContentURL; }
    const std::optional<kit::Url>& baseServicesURL() const { return m_baseServicesURL; }

    const std::string& phoneSDKKey() const { return m_phoneSDKKey; }
    const std::string& phoneSecretKey() const { return m_phoneSecretKey; }
    const std::string& padSDKKey() const { return m_padSDKKey; }
    const std::string& padSecretKey() const { return m_padSecretKey; }
    // The keys of this device: the tablet's on a tablet, the phone's on anything else.
    const std::string& sdkKey() const;
    const std::string& secretKey() const;

    KX3Config(std::string phoneSDKKey, std::string phoneSecretKey, std::string padSDKKey,
              std::string padSecretKey)
        : m_phoneSDKKey(std::move(phoneSDKKey)),
          m_phoneSecretKey(std::move(phoneSecretKey)),
          m_padSDKKey(std::move(padSDKKey)),
          m_padSecretKey(std::move(padSecretKey)) {}

private:
    std::string m_phoneSDKKey;
    std::string m_phoneSecretKey;
    std::string m_padSDKKey;
    std::string m_padSecretKey;
    std::optional<kit::Url> m_baseContentURL;
    std::optional<kit::Url> m_baseServicesURL;
};

}  // namespace kit::services
