#include "kit/media/RealFFT.h"

#include <kiss_fftr.h>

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

std::unique_ptr<RealFFT> RealFFT::create(int maxLog2n) {
    if (maxLog2n < 1 || maxLog2n > 20) return nullptr;
    std::unique_ptr<RealFFT> fft(new RealFFT);
    fft->m_maxLog2n = maxLog2n;
    fft->m_configs.assign(size_t(maxLog2n) + 1, nullptr);
    const size_t n = size_t(1) << maxLog2n;
    fft->m_time.assign(n, 0.0f);
    fft->m_freq.assign(n + 2, 0.0f);
    return fft;
}

RealFFT::~RealFFT() {
    for (void* config : m_configs) {
        if (config) kiss_fftr_free(config);
    }
}

bool RealFFT::prepare(int log2n) {
    if (log2n < 1 || log2n > m_maxLog2n) return false;
    if (!m_configs[size_t(log2n)])
        m_configs[size_t(log2n)] = kiss_fftr_alloc(1 << log2n, 0, nullptr, nullptr);
    return m_configs[size_t(log2n)] != nullptr;
}

bool RealFFT::forward(DSPSplitComplex& data, int log2n) {
    if (log2n < 1 || log2n > m_maxLog2n || !m_configs[size_t(log2n)]) return false;
    const size_t half = size_t(1) << (log2n - 1);
    for (size_t k = 0; k < half; ++k) {
        m_time[2 * k] = data.realp[k];
        m_time[2 * k + 1] = data.imagp[k];
    }
    auto* freq = reinterpret_cast<kiss_fft_cpx*>(m_freq.data());
    kiss_fftr(static_cast<kiss_fftr_cfg>(m_configs[size_t(log2n)]), m_time.data(), freq);
    data.realp[0] = 2.0f * freq[0].r;
    data.imagp[0] = 2.0f * freq[half].r;
    for (size_t k = 1; k < half; ++k) {
        data.realp[k] = 2.0f * freq[k].r;
        data.imagp[k] = 2.0f * freq[k].i;
    }
    return true;
}

}  // namespace kit
