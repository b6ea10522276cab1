#include "kit/media/RealFFT.h"

#include <kiss_fft.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kit {

void vDSP_vflt16(const int16_t* samples, float* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = float(samples[i]);
}

void vDSP_ctoz(const float* interleaved, DSPSplitComplex& split, size_t pairs) {
    for (size_t k = 0; k < pairs; ++k) {
        split.realp[k] = interleaved[2 * k];
        split.imagp[k] = interleaved[2 * k + 1];
    }
}

void vDSP_ztoc(const DSPSplitComplex& split, float* interleaved, size_t pairs) {
    for (size_t k = 0; k < pairs; ++k) {
        interleaved[2 * k] = split.realp[k];
        interleaved[2 * k + 1] = split.imagp[k];
    }
}

// One prepared length: KissFFT's complex transform of half the points, which takes the real points as
// (even, odd) pairs, and the twiddles that turn its result into the real transform's bins.
struct RealFFT::Length {
    kiss_fft_cfg complex = nullptr;
    size_t half = 0;                              // complex points
    std::vector<float> twiddleReal, twiddleImag;  // by bin; bin 0 needs none
    ~Length() {
        if (complex) kiss_fft_free(complex);
    }
};

std::unique_ptr<RealFFT> RealFFT::create(int maxLog2n) {
    if (maxLog2n < 1 || maxLog2n > 20) return nullptr;
    std::unique_ptr<RealFFT> fft(new RealFFT);
    fft->m_maxLog2n = maxLog2n;
    fft->m_lengths.resize(size_t(maxLog2n) + 1);
    const size_t n = size_t(1) << maxLog2n;
    fft->m_time.assign(n, 0.0f);
    fft->m_freq.assign(n, 0.0f);
    fft->m_zReal.assign(n / 2, 0.0f);
    fft->m_zImag.assign(n / 2, 0.0f);
    return fft;
}

RealFFT::~RealFFT() = default;

bool RealFFT::prepare(int log2n) {
    if (log2n < 1 || log2n > m_maxLog2n) return false;
    auto& slot = m_lengths[size_t(log2n)];
    if (slot) return true;
    auto length = std::make_unique<Length>();
    length->half = size_t(1) << (log2n - 1);
    length->complex = kiss_fft_alloc(int(length->half), 0, nullptr, nullptr);
    if (!length->complex) return false;
    // The twiddle of bin k is e^(-i pi (k / half + 1/2)), worked out in double as KissFFT's own real
    // transform does.
    length->twiddleReal.assign(length->half, 0.0f);
    length->twiddleImag.assign(length->half, 0.0f);
    for (size_t k = 1; k < length->half; ++k) {
        const double phase = -std::numbers::pi * (double(k) / double(length->half) + 0.5);
        length->twiddleReal[k] = float(std::cos(phase));
        length->twiddleImag[k] = float(std::sin(phase));
    }
    slot = std::move(length);
    return true;
}

const RealFFT::Length* RealFFT::prepared(int log2n) const {
    if (log2n < 1 || log2n > m_maxLog2n) return nullptr;
    return m_lengths[size_t(log2n)].get();
}

namespace {

// With Z the complex transform of the pairs, twice bin k is f1 + t, where f1 = Z[k] + conj(Z[half - k]) and
// t = (Z[k] - conj(Z[half - k])) times the twiddle of bin k; twice each bin is what the packed layout keeps,
// so nothing is halved or doubled. Z comes in split form and every array is separate: the loop reads and
// writes plain float arrays, one bin at a time, which the compiler turns into vector code.
void unpackBins(const float* __restrict zr, const float* __restrict zi, const float* __restrict twr,
                const float* __restrict twi, float* __restrict re, float* __restrict im, size_t half) {
    re[0] = 2.0f * (zr[0] + zi[0]);
    im[0] = 2.0f * (zr[0] - zi[0]);
    for (size_t k = 1; k < half; ++k) {
        const float ar = zr[k], ai = zi[k], br = zr[half - k], bi = zi[half - k];
        const float f1r = ar + br, f1i = ai - bi;
        const float f2r = ar - br, f2i = ai + bi;
        re[k] = f1r + (f2r * twr[k] - f2i * twi[k]);
        im[k] = f1i + (f2r * twi[k] + f2i * twr[k]);
    }
}

}  // namespace

void RealFFT::unpack(const Length& length, DSPSplitComplex& result) {
    DSPSplitComplex z{m_zReal.data(), m_zImag.data()};
    vDSP_ctoz(m_freq.data(), z, length.half);
    unpackBins(z.realp, z.imagp, length.twiddleReal.data(), length.twiddleImag.data(), result.realp,
               result.imagp, length.half);
}

bool RealFFT::forward(DSPSplitComplex& data, int log2n) {
    const Length* length = prepared(log2n);
    if (!length) return false;
    vDSP_ztoc(data, m_time.data(), length->half);
    kiss_fft(length->complex, reinterpret_cast<const kiss_fft_cpx*>(m_time.data()),
             reinterpret_cast<kiss_fft_cpx*>(m_freq.data()));
    unpack(*length, data);
    return true;
}

bool RealFFT::forward(const float* points, DSPSplitComplex& result, int log2n) {
    const Length* length = prepared(log2n);
    if (!length || !points) return false;
    kiss_fft(length->complex, reinterpret_cast<const kiss_fft_cpx*>(points),
             reinterpret_cast<kiss_fft_cpx*>(m_freq.data()));
    unpack(*length, result);
    return true;
}

}  // namespace kit
