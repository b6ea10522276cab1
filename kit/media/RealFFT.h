// The vector routines the spectrum analysis needs, on KissFFT: 16-bit samples to floats, interleaved
// (real, imaginary) pairs to and from split complex form, and the forward real FFT in the platform's packed
// layout: for n real points packed as n/2 complex values (even samples real, odd samples imaginary), the
// result holds the zero-frequency term in realp[0], the half-rate term in imagp[0] and bin k (1 to n/2 - 1)
// in (realp[k], imagp[k]), every value twice the plain DFT's. The setup and its scratch are made once; a
// transform allocates nothing. One setup serves one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kit {

struct DSPSplitComplex {
    float* realp = nullptr;
    float* imagp = nullptr;
};

// n samples converted without scaling.
void vDSP_vflt16(const int16_t* samples, float* out, size_t n);
// Pairs (interleaved[2k], interleaved[2k + 1]) into (realp[k], imagp[k]), k < pairs.
void vDSP_ctoz(const float* interleaved, DSPSplitComplex& split, size_t pairs);
// The reverse of vDSP_ctoz.
void vDSP_ztoc(const DSPSplitComplex& split, float* interleaved, size_t pairs);

class RealFFT {
public:
    // A setup for powers of two up to 2^maxLog2n points (maxLog2n at most 20): the scratch for the longest
    // is made here, the twiddles of a length by prepare(). Null when the memory cannot be had.
    static std::unique_ptr<RealFFT> create(int maxLog2n);
    // Makes the twiddles of 2^log2n points (once; false when log2n is out of range or KissFFT fails).
    bool prepare(int log2n);
    ~RealFFT();
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    int maxLog2n() const { return m_maxLog2n; }
    // In place on 2^log2n real points packed in `data` (2^(log2n - 1) values in each half). False, with
    // the data untouched, when log2n is outside 1..maxLog2n or was not prepared.
    bool forward(DSPSplitComplex& data, int log2n);
    // The same transform of 2^log2n real points given in their own order (which is the packing's pairs,
    // interleaved), with the result in `result`: the caller that has the samples as floats skips packing
    // them into split form only for them to be interleaved again.
    bool forward(const float* points, DSPSplitComplex& result, int log2n);

private:
    struct Length;
    RealFFT() = default;
    const Length* prepared(int log2n) const;
    void unpack(const Length& length, DSPSplitComplex& result);

    int m_maxLog2n = 0;
    std::vector<std::unique_ptr<Length>> m_lengths;  // by log2n
    std::vector<float> m_time;
    std::vector<float> m_freq;            // n/2 complex values, interleaved
    std::vector<float> m_zReal, m_zImag;  // the same in split form
};

}  // namespace kit
