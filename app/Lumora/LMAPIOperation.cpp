/*
 * Builds the wall's service calls and ends them when an answer arrives. The base class supplies
 * the request; makeURLRequest then merges the common fields with the subclass's paramDictionary,
 * writes them as JSON, encrypts that and encodes it as Base64, giving up with no request if a step
 * fails. The download report also shares a flag through LMConfig, which its start reads and its
 * processData sets.
 */
#include "app/Lumora/LMAPIOperation.h"

#include "app/Lumora/LMAES128.h"
#include "app/Lumora/LMConfig.h"
#include "app/Lumora/LMDeviceInfo.h"
#include "app/Lumora/LMScreenInfo.h"
#include "kit/base/Log.h"
#include "kit/crypto/Base64.h"
#include "kit/foundation/data/JSON.h"
#include "kit/foundation/system/Device.h"

namespace tunavo {

std::optional<kit::Url> LMAPIOperation::constructURL() {
    return LMConfig::instance().baseAPIAddress();
}

kit::Dictionary LMAPIOperation::requestDictionary() const {
    const LMConfig& config = LMConfig::instance();
    const kit::Device& device = kit::Device::current();
    const std::string screen = LMScreenInfo::lm_screenString();
    kit::Dictionary fields{
        {"method", kit::Value(method().value_or(""))},
        {"applicationLocale", kit::Value(config.locale())},
        {"sdkVersion", kit::Value(LMConfig::lumoraVersion())},
        {"ios", kit::Value(device.systemVersion())},
        {"device", kit::Value(LMDeviceInfo::lmDevice())},
        {"hwModel", kit::Value(LMDeviceInfo::lmHWModel())},
        {"screen", kit::Value(screen)},
        {"applicationScreen", kit::Value(screen)},
        {"deviceScreen", kit::Value(LMScreenInfo::lm_nativeScreenString())},
        {"adsIdentifier", kit::Value(config.advertisingIdentifier())},
    };
    // An identifier the device cannot give yet is left out; the call still goes.
    if (std::string vendor = device.identifierForVendor(); !vendor.empty())
        fields["vendorId"] = kit::Value(vendor);
    // Copied last, so a call's own field replaces a common one of the same name.
    for (auto& [key, value] : paramDictionary()) fields[key] = value;
    return fields;
}

std::optional<kit::HttpRequest> LMAPIOperation::makeURLRequest() {
    auto request = LMLumoraOperation::makeURLRequest();
    if (!request) return std::nullopt;
    request->method = "POST";
    auto json = kit::JSON::write(kit::Value(requestDictionary()));
    if (!json) {
        kit::log("The wall's \"" + method().value_or("") +
                 "\" call cannot be written: " + json.error().toString());
        return std::nullopt;
    }
    kit::Data body(json->begin(), json->end());
    const LMConfig& config = LMConfig::instance();
    auto key = config.applicationAESKey();
    // The key is tested before it is dereferenced; an empty key or one over 16 bytes fails in the
    // cipher and ends the call just as an absent one does.
    if (!key || !lmAES128Encrypt(body, *key)) {
        kit::log("The wall has no usable AES key for the " + config.deviceFamily() + " family; its \"" +
                 method().value_or("") + "\" call is not sent");
        return std::nullopt;
    }
    // Encoding must follow encryption, whose output is arbitrary bytes: 32 encrypted bytes become
    // 44 characters of text.
    request->body = kit::crypto::Base64::encode(body);
    return request;
}

void LMAPIOperation::processData(const kit::Data& /*data*/) {
    finishOperationWithResult({});
}

void LMDownloadAPIOperation::start() {
    // Cancelling does not return early: the base start still runs, on an operation already
    // cancelled.
    if (LMConfig::instance().isDownloadReported()) cancel();
    LMAPIOperation::start();
}

void LMDownloadAPIOperation::processData(const kit::Data& data) {
    LMConfig& config = LMConfig::instance();
    // Set and synchronized before the base class finishes the operation, so code run by the finish
    // already finds the report marked as done.
    config.setIsDownloadReported(true);
    config.synchronize();
    LMAPIOperation::processData(data);
}

kit::Dictionary LMRegisterVersionAPIOperation::paramDictionary() const {
    kit::Dictionary fields;
    if (auto version = LMConfig::instance().applicationBundleVersion())
        fields["bundleVersion"] = kit::Value(*version);
    return fields;
}

kit::Dictionary LMClickAPIOperation::paramDictionary() const {
    // A null parameter leaves the field out, and the call then carries only the common fields.
    if (param().isNull()) return {};
    return {{"bannerId", param()}};
}

kit::Dictionary LMImpressionAPIOperation::paramDictionary() const {
    if (param().isNull()) return {};
    return {{"bannersList", param()}};
}

}  // namespace tunavo
