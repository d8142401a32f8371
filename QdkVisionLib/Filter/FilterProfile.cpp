// Smooths and repairs a profile of short samples in which one reserved value marks a missing
// sample. The filters of ProfileFilter can be chained and share one Impl: the first reads the
// caller's input, later ones read what the output holds by then. Average, Median and Gaussian pass
// through CheckConditions, which copies the source to a temporary when writing the output would
// destroy samples still to be read. Gaussian, and Median with windows 3 and 5, send stretches with
// complete windows to block loops and the other outputs to a slower routine; both must round
// alike.
#define QO_SOURCE_PATH "QdkVisionLib/Filter/Filter"

#include <QdkVisionLib/Filter/Filter.h>

#include <kApi/kArray1.h>
#include <Qo/QoException.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace Qvl
{
namespace
{
const short kNullSample = GetNull<short>();
const kStatus kStatusKernelSum = -988;   // weights that do not sum to a positive number

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3, and limits the result to -32767
// .. 32767, so that -32768 never comes out.
inline short RoundToSample(double v)
{
    double r = v >= 0.0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
    if (r > 32767.0) r = 32767.0;
    if (r < -32767.0) r = -32767.0;
    return (short)r;
}
}

// The weights are left unscaled here and Normalize must follow. For window 5 and sigma 1 the
// distances are -2 .. 2 and the weights about 0.135, 0.607, 1, 0.607, 0.135.
GaussianKernel::GaussianKernel(unsigned int window, double sigma) : weights(window), working(window)
{
    const double h = (double)(window / 2);
    const double twoSigma2 = 2.0 * sigma * sigma;
    for (unsigned int j = 0; j < window; ++j)
    {
        const double x = (double)j - h;
        weights[j] = std::exp(-(x * x) / twoSigma2);
    }
}

void GaussianKernel::Normalize()
{
    double sum = 0.0;
    for (double w : weights) sum += w;
    // Written as a negated comparison so that a sum that is not a number is refused as well as a
    // zero one.
    if (!(sum > 0.0)) QoThrow(kStatusKernelSum);
    for (double& w : weights) w /= sum;
}

// Weighted mean around sample i over the samples that exist; null when none contributes. It
// overwrites working on each call, so one kernel object must not serve two threads at once. The
// weights must already be normalised, because a complete window uses them as they are.
short GaussianKernel::GetValue(const short* input, unsigned int count, unsigned int i)
{
    const k64s window = (k64s)weights.size();
    const k64s first = (k64s)i - window / 2;
    bool anyValid = false;
    bool anyMissing = false;
    for (k64s j = 0; j < window; ++j)
    {
        const k64s k = first + j;
        const bool valid = k >= 0 && k < (k64s)count && input[k] != kNullSample;
        working[(size_t)j] = valid ? weights[(size_t)j] : 0.0;
        // A valid sample whose weight has underflowed to 0 does not count, which keeps the sum
        // below from being zero on that account.
        anyValid |= working[(size_t)j] != 0.0;
        anyMissing |= !valid;
    }
    if (!anyValid) return kNullSample;
    // Rescales what is left of the weights to a sum of 1. With weights 0.25, 0.5, 0.25 at i = 0
    // and samples 10 and 20, the sum is 0.75 and the value (5 + 5) / 0.75 = 13.33, rounded to 13.
    if (anyMissing)
    {
        double sum = 0.0;
        for (k64s j = 0; j < window; ++j) sum += working[(size_t)j];
        if (!(sum > 0.0)) QoThrow(kStatusKernelSum);
        for (k64s j = 0; j < window; ++j) working[(size_t)j] /= sum;
    }
    double value = 0.0;
    for (k64s j = 0; j < window; ++j)
    {
        // The test also guards the index: positions outside the profile got weight 0 above, so
        // they are not read here.
        if (working[(size_t)j] != 0.0) value += working[(size_t)j] * (double)input[first + j];
    }
    return RoundToSample(value);
}

namespace
{
/* The run-time choice of the vector builds below; QDK_NO_AVX2 in the environment keeps the
 * plain build, so that both can be tested on one machine. */
bool UseAvx2()
{
    // The static is set on the first call, so a later change of the environment has no effect in
    // the same process.
    static const bool use = __builtin_cpu_supports("avx2") && !std::getenv("QDK_NO_AVX2");
    return use;
}

bool Disjoint(const short* a, const short* b, unsigned int count)
{
    const uintptr_t x = (uintptr_t)a;
    const uintptr_t y = (uintptr_t)b;
    const uintptr_t bytes = (uintptr_t)count * sizeof(short);
    // Ranges that merely touch count as disjoint. The block loops declare their pointers
    // __restrict and may run only after this has returned true.
    return x + bytes <= y || y + bytes <= x;
}

/* Calls clean(first, last) for each run of outputs whose whole window lies inside the profile and
 * holds no null, and other(i) for every other output, in order. */
template <typename Clean, typename Other>
void ForEachRun(const short* in, k64s n, k64s h, Clean clean, Other other)
{
    k64s i = 0;
    while (i < n)
    {
        // The bounds are tested first, so the scan below reads no sample outside the profile.
        bool full = i >= h && i + h < n;
        for (k64s k = i - h; full && k <= i + h; ++k) full = in[k] != kNullSample;
        if (!full)
        {
            other(i);
            ++i;
            continue;
        }
        // The window of i is known to be valid, so the search goes on just behind it. With n = 10,
        // h = 1 and a null at 6, i = 1 finds e = 6 and clean gets 1 .. 4; outputs 5, 6 and 7 go to
        // other, 8 is a run of its own and 9 goes to other.
        k64s e = i + h + 1;
        while (e < n && in[e] != kNullSample) ++e;
        clean(i, e - h);
        i = e - h;
    }
}

const k64s kBlock = 256;

/* Gaussian outputs first .. last - 1 of full windows: each a double sum in tap order, as
 * GetValue forms it (a weight of 0 adds nothing there and only a zero here), many outputs at a
 * time. Rounded half away from zero as the truncation of v plus a half of its sign. */
__attribute__((always_inline)) inline void GaussianRun(const short* __restrict in, short* __restrict out, k64s first,
                                                       k64s last, const double* __restrict k, k64s window)
{
    const k64s h = window / 2;
    // At most m + taps - 1 = 256 + 63 = 319 samples are loaded at a time, so 320 places suffice
    // for any window length.
    double x[kBlock + 64];
    double acc[kBlock];
    for (k64s b0 = first; b0 < last; b0 += kBlock)
    {
        const k64s m = last - b0 < kBlock ? last - b0 : kBlock;
        const short* src = in + b0 - h;
        for (k64s j = 0; j < m; ++j) acc[j] = 0.0;
        for (k64s t0 = 0; t0 < window; t0 += 64)
        {
            // Taps t0 .. t0 + 63 read samples t0 .. t0 + m + 62 of the block.
            const k64s taps = window - t0 < 64 ? window - t0 : 64;
            for (k64s j = 0; j < m + taps - 1; ++j) x[j] = (double)src[t0 + j];
            for (k64s t = 0; t < taps; ++t)
            {
                // The taps stay in the outer loop in rising order, so each output adds its
                // products in the order GetValue does. Another order could change the last bits
                // and thereby a rounding.
                const double w = k[t0 + t];
                for (k64s j = 0; j < m; ++j) acc[j] += w * x[j + t];
            }
        }
        for (k64s j = 0; j < m; ++j)
        {
            k32s r = (k32s)(acc[j] + std::copysign(0.5, acc[j]));
            r = r < -32767 ? -32767 : (r > 32767 ? 32767 : r);
            out[b0 + j] = (short)r;
        }
    }
}

void GaussianRunPlain(const short* in, short* out, k64s first, k64s last, const double* k, k64s window)
{
    GaussianRun(in, out, first, last, k, window);
}

// The shared body is inlined here and compiled with AVX2. The attribute leaves out fma on purpose
// of equality: a fused multiply-add rounds once instead of twice and could part from the plain
// build.
__attribute__((target("avx2"))) void GaussianRunAvx2(const short* in, short* out, k64s first, k64s last,
                                                     const double* k, k64s window)
{
    GaussianRun(in, out, first, last, k, window);
}

/* Median outputs first .. last - 1 of full windows of 3 or 5: the middle value by exchanges. */
template <int W>
__attribute__((always_inline)) inline void MedianRun(const short* __restrict in, short* __restrict out, k64s first,
                                                     k64s last)
{
    for (k64s i = first; i < last; ++i)
    {
        if (W == 3)
        {
            // The middle value is the third one limited to the range of the other two: 7, 2, 5
            // gives lo 2 and hi 7, and 5 lies between them.
            const short a = in[i - 1], b = in[i], c = in[i + 1];
            const short lo = std::min(a, b), hi = std::max(a, b);
            out[i] = std::max(lo, std::min(hi, c));
        }
        else
        {
            // For 9, 1, 4, 8, 3 the pairs give t = max(1, 4) = 4 and u = min(9, 8) = 8; the fifth
            // value 3 is below that range, so the median is 4.
            const short a0 = in[i - 2], a1 = in[i - 1], a2 = in[i], a3 = in[i + 1], a4 = in[i + 2];
            // The median of five is the median of the fifth and the middle two of the others'
            // pair extremes.
            const short t = std::max(std::min(a0, a1), std::min(a2, a3));
            const short u = std::min(std::max(a0, a1), std::max(a2, a3));
            const short lo = std::min(t, u), hi = std::max(t, u);
            out[i] = std::max(lo, std::min(hi, a4));
        }
    }
}

template <int W>
void MedianRunPlain(const short* in, short* out, k64s first, k64s last)
{
    MedianRun<W>(in, out, first, last);
}

template <int W>
__attribute__((target("avx2"))) void MedianRunAvx2(const short* in, short* out, k64s first, k64s last)
{
    MedianRun<W>(in, out, first, last);
}

/* The moving median of output i from its window, by the rule of the sorted list. */
short WindowMedian(const short* in, k64s n, k64s h, k64s i)
{
    // Median calls this with h of 1 or 2, so at most five samples are stored; the array would hold
    // the window up to h = 7.
    short v[16];
    int size = 0;
    for (k64s k = i - h; k <= i + h; ++k)
    {
        if (k < 0 || k >= n || in[k] == kNullSample) continue;
        int j = size++;
        for (; j > 0 && v[j - 1] > in[k]; --j) v[j] = v[j - 1];
        v[j] = in[k];
    }
    if (size == 0) return kNullSample;
    if (size % 2 == 1) return v[size / 2];
    // An even number of samples averages the middle two, halves going away from zero: 3 and 4 give
    // 4, -3 and -4 give -4. Median repeats this arithmetic in its sorted-list path, and the two
    // must stay equal.
    const int s = (int)v[size / 2 - 1] + (int)v[size / 2];
    return (short)(s >= 0 ? (s + 1) / 2 : (s - 1) / 2);
}
}

class ProfileFilter::Impl
{
public:
    // Where the next filter reads: the caller's samples at first, later the copy in temporary or
    // the output itself.
    const short* input = nullptr;
    unsigned int count = 0;
    short* output = nullptr;
    void* allocator = nullptr;
    // Nonzero once a filter has written the output, which from then on is the source of the next
    // filter.
    k32s applied = 0;
    Qo::Object<void*> temporary;

    /* False when the window filters nothing (1); then the input is copied into the output once,
     * before any filter has written it. */
    bool CheckConditions(unsigned int window);
    /* The samples that a first filter reads must survive its writing the output. */
    bool MustCopyInput(unsigned int window) const;
    void CopyInputToOutput();
    void CloneAndUpdateInProfile(const short* source);
};

void ProfileFilter::Impl::CopyInputToOutput()
{
    if (applied || (const void*)input == (const void*)output) return;
    const kSize bytes = (kSize)count * sizeof(short);
    const uintptr_t in = (uintptr_t)input;
    const uintptr_t out = (uintptr_t)output;
    const bool overlap = in < out + bytes && out < in + bytes;
    const kStatus status = overlap ? kMemMove(output, input, bytes) : kMemCopy(output, input, bytes);
    if (status != kOK) throw Qo::Exception(__LINE__, QO_SOURCE_PATH, status, "CheckConditions");
}

bool ProfileFilter::Impl::MustCopyInput(unsigned int window) const
{
    // Distance from input to output in bytes, from the addresses as integers.
    const intptr_t d = (intptr_t)((uintptr_t)output - (uintptr_t)input);
    // An output that starts at or behind the input's end cannot disturb it. One that starts
    // earlier must lead by window / 2 + 1 samples: with window 5 that is 3, so writing output i
    // hits input i - 3, which has left the window. A lead of 2 would overwrite input i - 2 before
    // it is taken out.
    const intptr_t size = (intptr_t)count * (intptr_t)sizeof(short);
    const intptr_t ahead = ((intptr_t)(window / 2) + 1) * (intptr_t)sizeof(short);
    return !(d >= size || d <= -ahead);
}

bool ProfileFilter::Impl::CheckConditions(unsigned int window)
{
    // An even window has no middle sample; the test refuses 0 too.
    if (window % 2 == 0) QoThrow(kERROR_PARAMETER);
    if (window == 1)
    {
        CopyInputToOutput();
        return false;
    }
    if (applied)
        CloneAndUpdateInProfile(output);
    else if (MustCopyInput(window))
        CloneAndUpdateInProfile(input);
    return true;
}

void ProfileFilter::Impl::CloneAndUpdateInProfile(const short* source)
{
    // The array object is kept between filters and only allocated again for later copies.
    if (temporary.IsNull())
        QoTest(kArray1_Construct(temporary.Ref(), kTypeOf(k16s), (kSize)count, allocator));
    else
        QoTest(kArray1_Allocate(temporary.Get(), kTypeOf(k16s), (kSize)count));
    short* copy = (short*)kArray1_Data(temporary.Get());
    QoTest(kMemCopy(copy, source, (kSize)count * sizeof(short)));
    input = copy;
}

ProfileFilter::ProfileFilter(const short* input, unsigned int count, short* output, void* allocator) : impl(nullptr)
{
    // Checked before Impl is allocated, so a throw here leaks nothing.
    if (!input || !output || count == 0) QoThrow(kERROR_PARAMETER);
    impl = new Impl;
    impl->input = input;
    impl->count = count;
    impl->output = output;
    impl->allocator = allocator;
}

ProfileFilter::~ProfileFilter()
{
    delete impl;
}

ProfileFilter& ProfileFilter::FillGap(unsigned int maxGap, int maxStep, int fillHigh)
{
    Impl& m = *impl;
    // maxGap is the distance between the valid samples on both sides, not the number of nulls: 3
    // fills up to two nulls, and below 2 there is nothing between them to fill.
    if (maxGap < 2)
    {
        m.CopyInputToOutput();
        return *this;
    }
    // This filter can work in place: in[i] is read before out[i] is written, and fills touch only
    // positions between last and i.
    if (m.applied) m.input = m.output;

    const short* in = m.input;
    short* out = m.output;
    const k64s n = (k64s)m.count;
    k64s i = 0;
    for (; i < n && in[i] == kNullSample; ++i) out[i] = kNullSample;
    if (i == n)
    {
        m.applied = 1;
        return *this;
    }

    k64s last = i;
    out[last] = in[last];
    for (i = last + 1; i < n; ++i)
    {
        const short v = in[i];
        out[i] = v;
        if (v == kNullSample) continue;
        const k64s gap = i - last;
        if (gap >= 2 && gap <= (k64s)maxGap)
        {
            const short low = in[last];
            const k64s step = (k64s)v - (k64s)low;
            const k64s limit = gap * (k64s)maxStep;
            if (step > limit || step < -limit)
            {
                // Too steep for a line: flat with the chosen end.
                const short fill = (step > limit) == (fillHigh != 0) ? v : low;
                for (k64s k = last + 1; k < i; ++k) out[k] = fill;
            }
            else
            {
                for (k64s k = 1; k < gap; ++k) out[last + k] = (short)((k64s)low + (step * k) / gap);
            }
        }
        last = i;
    }
    m.applied = 1;
    return *this;
}

ProfileFilter& ProfileFilter::Average(unsigned int window, int keepNulls)
{
    Impl& m = *impl;
    if (!m.CheckConditions(window)) return *this;

    const short* in = m.input;
    short* out = m.output;
    const k64s n = (k64s)m.count;
    const k64s h = (k64s)(window / 2);

    // A running sum keeps the cost independent of the window. It starts with samples 0 .. h, the
    // part of the first window inside the profile.
    k64s sum = 0;
    k64s valid = 0;
    for (k64s j = 0; j <= h && j < n; ++j)
    {
        if (in[j] != kNullSample)
        {
            sum += in[j];
            ++valid;
        }
    }
    for (k64s i = 0; i < n; ++i)
    {
        // keepNulls is applied here, while input sample i is surely unchanged.
        const bool keep = keepNulls && in[i] == kNullSample;
        // The integer division drops the fraction towards zero, so a sum of 7 over 2 samples gives
        // 3 and -7 gives -3.
        out[i] = (keep || valid == 0) ? kNullSample : (short)(sum / valid);
        const k64s incoming = i + h + 1;
        if (incoming < n && in[incoming] != kNullSample)
        {
            sum += in[incoming];
            ++valid;
        }
        const k64s outgoing = i - h;
        if (outgoing >= 0 && in[outgoing] != kNullSample)
        {
            sum -= in[outgoing];
            --valid;
        }
    }
    m.applied = 1;
    return *this;
}

ProfileFilter& ProfileFilter::Median(unsigned int window, int keepNulls)
{
    Impl& m = *impl;
    if (!m.CheckConditions(window)) return *this;

    const short* in = m.input;
    short* out = m.output;
    const k64s n = (k64s)m.count;
    const k64s h = (k64s)(window / 2);

    if ((window == 3 || window == 5) && Disjoint(in, out, m.count))
    {
        const bool avx2 = UseAvx2();
        ForEachRun(
            in, n, h,
            [&](k64s first, k64s last) {
                if (window == 3) (avx2 ? MedianRunAvx2<3> : MedianRunPlain<3>)(in, out, first, last);
                else (avx2 ? MedianRunAvx2<5> : MedianRunPlain<5>)(in, out, first, last);
            },
            [&](k64s i) { out[i] = keepNulls && in[i] == kNullSample ? kNullSample : WindowMedian(in, n, h, i); });
        m.applied = 1;
        return *this;
    }

    std::vector<short> sorted;
    // One place more than a full window, since the incoming sample is inserted before the outgoing
    // one is removed.
    sorted.reserve((size_t)std::min<k64s>(2 * h + 1, n) + 1);
    const auto insert = [&sorted](short v) { sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), v), v); };
    // Erases one of several equal samples. The value must still be in the list, which holds
    // because CheckConditions made sure that no sample in the window is overwritten.
    const auto remove = [&sorted](short v) { sorted.erase(std::lower_bound(sorted.begin(), sorted.end(), v)); };

    for (k64s j = 0; j <= h && j < n; ++j)
    {
        if (in[j] != kNullSample) insert(in[j]);
    }
    for (k64s i = 0; i < n; ++i)
    {
        const bool keep = keepNulls && in[i] == kNullSample;
        const size_t size = sorted.size();
        short value = kNullSample;
        if (!keep && size > 0)
        {
            if (size % 2 == 1)
            {
                value = sorted[size / 2];
            }
            else
            {
                const int s = (int)sorted[size / 2 - 1] + (int)sorted[size / 2];
                value = (short)(s >= 0 ? (s + 1) / 2 : (s - 1) / 2);
            }
        }
        out[i] = value;
        const k64s incoming = i + h + 1;
        if (incoming < n && in[incoming] != kNullSample) insert(in[incoming]);
        const k64s outgoing = i - h;
        if (outgoing >= 0 && in[outgoing] != kNullSample) remove(in[outgoing]);
    }
    m.applied = 1;
    return *this;
}

ProfileFilter& ProfileFilter::Gaussian(unsigned int window, double sigma, int keepNulls)
{
    Impl& m = *impl;
    if (!m.CheckConditions(window)) return *this;

    // Only a zero or negative sigma takes the default; one that is not a number fails at Normalize.
    if (sigma <= 0.0) sigma = ((double)(window - 1) * 0.5 - 1.0) * 0.3 + 0.8;
    GaussianKernel kernel(window, sigma);
    kernel.Normalize();

    const short* in = m.input;
    short* out = m.output;
    if (Disjoint(in, out, m.count))
    {
        // Points into the kernel's own vector; GetValue changes only working, so the weights stay
        // as they are for both lambdas.
        const double* k = kernel.Weights().data();
        const k64s taps = (k64s)window;
        const bool avx2 = UseAvx2();
        ForEachRun(
            in, (k64s)m.count, taps / 2,
            [&](k64s first, k64s last) { (avx2 ? GaussianRunAvx2 : GaussianRunPlain)(in, out, first, last, k, taps); },
            [&](k64s i) {
                const bool keep = keepNulls && in[i] == kNullSample;
                out[i] = keep ? kNullSample : kernel.GetValue(in, m.count, (unsigned int)i);
            });
        m.applied = 1;
        return *this;
    }
    // Reached when the output overlaps the input but leads it by enough for CheckConditions to do
    // without a copy. Outputs must then be written in rising order, one at a time.
    for (unsigned int i = 0; i < m.count; ++i)
    {
        const bool keep = keepNulls && in[i] == kNullSample;
        out[i] = keep ? kNullSample : kernel.GetValue(in, m.count, i);
    }
    m.applied = 1;
    return *this;
}
}
