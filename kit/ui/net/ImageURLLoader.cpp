/*
 * Fetches a picture, decodes it and sets it on an image view, then reports whether one was set.
 * Success and failure of the operation both end in finished(), and m_cancelled makes late answers
 * do nothing. The caller must keep the returned loader, since destroying it cancels the load.
 */
#include "kit/ui/net/ImageURLLoader.h"

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/system/Url.h"
#include "kit/ui/Image.h"

namespace kit::ui {

std::shared_ptr<ImageURLLoader> ImageURLLoader::load(const std::shared_ptr<ImageView>& view,
                                                     const std::string& url, Completion completion) {
    KIT_ASSERT_MAIN_THREAD();
    auto parsed = Url::parse(url);
    const auto scheme = parsed ? parsed->scheme() : std::nullopt;
    if (!scheme || (*scheme != "http" && *scheme != "https")) {
        logf("ImageURLLoader: not loading \"%s\": only http and https pictures are fetched", url.c_str());
        return nullptr;
    }
    auto loader = std::make_shared<ImageURLLoader>(view, url);
    loader->m_completion = std::move(completion);
    HttpRequest request(*parsed);
    request.maximumBodyLength = MaxImageBytes;
    request.maximumDuration = MaxLoadSeconds;
    loader->m_operation = HttpRequestOperation::create(std::move(request));
    // The loader owns the operation and the operation holds these blocks, so a strong pointer
    // would form a cycle.
    std::weak_ptr<ImageURLLoader> weak = loader;
    loader->m_operation->setCompletionBlock(
        [weak](HttpRequestOperation&, const Data& body) {
            if (auto self = weak.lock()) self->finished(&body);
        },
        [weak, url](HttpRequestOperation&, const Error& error) {
            auto self = weak.lock();
            if (!self || self->m_cancelled) return;
            logf("ImageURLLoader: %s failed: %s", url.c_str(), error.toString().c_str());
            self->finished(nullptr);
        });
    loader->m_operation->start();
    return loader;
}

ImageURLLoader::~ImageURLLoader() {
    cancel();
}

void ImageURLLoader::cancel() {
    if (m_cancelled) return;
    m_cancelled = true;
    // Dropped before the operation is cancelled, so a callback made during that call finds nothing
    // to tell.
    m_completion = nullptr;
    if (m_operation) m_operation->cancel();
}

void ImageURLLoader::finished(const Data* body) {
    if (m_cancelled) return;
    auto view = m_view.lock();
    std::shared_ptr<Image> image = body ? Image::imageWithData(*body) : nullptr;
    if (body && !image) logf("ImageURLLoader: %s is not a PNG picture", m_url.c_str());
    if (view && image) view->setImage(image);
    // Taken out of the member first, so the callback may call cancel() without destroying the
    // function that is running.
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion) completion(view && image);
}

}  // namespace kit::ui
