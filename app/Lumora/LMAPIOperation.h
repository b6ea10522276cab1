// The wall's service calls: one encrypted POST each to the configuration's API address, whose body is the
// Base64 text of a JSON object (the device and wall description plus the call's own fields) encrypted
// with AES-128-ECB under the application's AES key. Nobody waits for them or reads their answers; only a
// non-empty answer to the download report sets the keychain flag. Without a usable AES key no call is
// sent (-1000), so nothing leaves under a key the server does not share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/Lumora/LMLumoraOperation.h"

namespace tunavo {

class LMAPIOperation : public LMLumoraOperation {
public:
    // The largest answer a service call takes (a flag, or a short JSON object) and the longest it may take.
    static constexpr uint64_t MaxServiceAnswerBytes = 64 * 1024;
    static constexpr double MaxServiceSeconds = 120;
    uint64_t maximumAnswerBytes() const override { return MaxServiceAnswerBytes; }
    double maximumAnswerSeconds() const override { return MaxServiceSeconds; }

    std::optional<kit::Url> constructURL() override;
    std::optional<kit::HttpRequest> makeURLRequest() override;
    void processData(const kit::Data& data) override;

    virtual std::optional<std::string> method() const { return std::nullopt; }
    virtual kit::Dictionary paramDictionary() const { return {}; }
    // The JSON object of the call: the common fields, then the call's own.
    kit::Dictionary requestDictionary() const;

    const kit::Value& param() const { return m_param; }
    void setParam(kit::Value param) { m_param = std::move(param); }

protected:
    LMAPIOperation() = default;
    explicit LMAPIOperation(kit::Value param) : m_param(std::move(param)) {}

private:
    friend class LMLumoraOperation;
    kit::Value m_param;
};

// "download": once per installation; skipped while the keychain says it was reported.
class LMDownloadAPIOperation final : public LMAPIOperation {
public:
    static std::shared_ptr<LMDownloadAPIOperation> create() {
        return makeOperation<LMDownloadAPIOperation>();
    }
    std::optional<std::string> method() const override { return "download"; }
    void start() override;
    void processData(const kit::Data& data) override;

private:
    friend class LMLumoraOperation;
    LMDownloadAPIOperation() = default;
};

// "registerVersion" with "bundleVersion".
class LMRegisterVersionAPIOperation final : public LMAPIOperation {
public:
    static std::shared_ptr<LMRegisterVersionAPIOperation> create() {
        return makeOperation<LMRegisterVersionAPIOperation>();
    }
    std::optional<std::string> method() const override { return "registerVersion"; }
    kit::Dictionary paramDictionary() const override;

private:
    friend class LMLumoraOperation;
    LMRegisterVersionAPIOperation() = default;
};

// "session": at launch and at every return to the foreground.
class LMSessionAPIOperation final : public LMAPIOperation {
public:
    static std::shared_ptr<LMSessionAPIOperation> create() { return makeOperation<LMSessionAPIOperation>(); }
    std::optional<std::string> method() const override { return "session"; }

private:
    friend class LMLumoraOperation;
    LMSessionAPIOperation() = default;
};

// "click" with "bannerId" (the parameter, a banner ID string).
class LMClickAPIOperation final : public LMAPIOperation {
public:
    static std::shared_ptr<LMClickAPIOperation> create(kit::Value param = {}) {
        return makeOperation<LMClickAPIOperation>(std::move(param));
    }
    std::optional<std::string> method() const override { return "click"; }
    kit::Dictionary paramDictionary() const override;

private:
    friend class LMLumoraOperation;
    explicit LMClickAPIOperation(kit::Value param) : LMAPIOperation(std::move(param)) {}
};

// "impression" with "bannersList" (the parameter, an array of banner ID strings).
class LMImpressionAPIOperation final : public LMAPIOperation {
public:
    static std::shared_ptr<LMImpressionAPIOperation> create(kit::Value param = {}) {
        return makeOperation<LMImpressionAPIOperation>(std::move(param));
    }
    std::optional<std::string> method() const override { return "impression"; }
    kit::Dictionary paramDictionary() const override;

private:
    friend class LMLumoraOperation;
    explicit LMImpressionAPIOperation(kit::Value param) : LMAPIOperation(std::move(param)) {}
};

}  // namespace tunavo
