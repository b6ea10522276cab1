// JPEG pictures through libavcodec's JPEG decoder and encoder: decoding to a cairo image surface (RGB24
// pixels, alpha opaque) and encoding a surface's pixels. Stateless; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/base/Error.h"

typedef struct _cairo_surface cairo_surface_t;

namespace kit::ui {

class JpegCodec {
public:
    // True when the bytes open with the JPEG start-of-image marker.
    static bool looksLikeJpeg(const std::vector<uint8_t>& bytes);
    // A new surface (the caller owns one reference), or the reason the bytes are no JPEG picture.
    static ErrorOr<cairo_surface_t*> decode(const std::vector<uint8_t>& bytes);
    // quality from 0 (smallest) to 1 (best), as the platform's JPEG representation takes it.
    static ErrorOr<std::vector<uint8_t>> encode(cairo_surface_t* surface, double quality);
};

}  // namespace kit::ui
