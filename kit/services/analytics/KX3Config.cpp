/*
 * Builds the configuration and picks between its two key pairs by asking the device for its idiom
 * at each call, so a change of idiom changes the next answer.
 */
#include "kit/services/analytics/KX3Config.h"

#include "kit/foundation/system/Device.h"

namespace kit::services {

namespace {
bool isTablet() {
    return kit::Device::current().idiom() == kit::InterfaceIdiom::Pad;
}
}  // namespace

std::shared_ptr<KX3Config> KX3Config::configWithPhoneSDKKey(std::string phoneSDKKey,
                                                            std::string phoneSecretKey, std::string padSDKKey,
                                                            std::string padSecretKey) {
    return std::make_shared<KX3Config>(std::move(phoneSDKKey), std::move(phoneSecretKey),
                                       std::move(padSDKKey), std::move(padSecretKey));
}

const std::string& KX3Config::sdkKey() const {
    // The reference points into this object, so copy the key if it must outlive the configuration.
    return isTablet() ? m_padSDKKey : m_phoneSDKKey;
}

const std::string& KX3Config::secretKey() const {
    return isTablet() ? m_padSecretKey : m_phoneSecretKey;
}

}  // namespace kit::services
