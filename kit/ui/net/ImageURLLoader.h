// Loads a remote picture into an image view: an http or https URL fetched by the HTTP client, decoded as
// PNG through cairo and set on the main thread. One load per call, cancellable; a cancelled load, or one
// whose view is gone, sets nothing. Made, used and cancelled on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kit/net/HttpRequestOperation.h"
#include "kit/ui/ImageView.h"

namespace kit::ui {

class ImageURLLoader {
public:
    // The largest picture taken: a cover is a few hundred kilobytes, 2 MB at most; four times that.
    static constexpr uint64_t MaxImageBytes = 8 * 1024 * 1024;
    // The longest a picture's transfer may take: 2 MB at 4 KB a second, with room to spare.
    static constexpr double MaxLoadSeconds = 600;

    // Told once the load has set the image (true) or ended without one (false); not after cancel().
    using Completion = std::function<void(bool imageSet)>;

    // Starts loading; null (logged) for text that is not an http or https URL.
    static std::shared_ptr<ImageURLLoader> load(const std::shared_ptr<ImageView>& view,
                                                const std::string& url, Completion completion = {});
    ~ImageURLLoader();

    void cancel();
    bool isCancelled() const { return m_cancelled; }
    const std::string& url() const { return m_url; }

    ImageURLLoader(std::weak_ptr<ImageView> view, std::string url)
        : m_view(std::move(view)), m_url(std::move(url)) {}

private:
    void finished(const Data* body);

    std::weak_ptr<ImageView> m_view;
    std::string m_url;
    Completion m_completion;
    std::shared_ptr<HttpRequestOperation> m_operation;
    bool m_cancelled = false;
};

}  // namespace kit::ui
