#define QO_SOURCE_PATH "QdkVisionLib/Filter/Filter"

#include <QdkVisionLib/Filter/Filter.h>

#include <kApi/kArray1.h>
#include <Qo/QoException.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Qvl
{
namespace
{
const short kNullSample = GetNull<short>();
const kStatus kStatusKernelSum = -988;   // weights that do not sum to a positive number

inline short RoundToSample(double v)
{
    double r = v >= 0.0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
    if (r > 32767.0) r = 32767.0;
    if (r < -32767.0) r = -32767.0;
    return (short)r;
}
}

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
    if (!(sum > 0.0)) QoThrow(kStatusKernelSum);
    for (double& w : weights) w /= sum;
}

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
        anyValid |= working[(size_t)j] != 0.0;
        anyMissing |= !valid;
    }
    if (!anyValid) return kNullSample;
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
        if (working[(size_t)j] != 0.0) value += working[(size_t)j] * (double)input[first + j];
    }
    return RoundToSample(value);
}

class ProfileFilter::Impl
{
public:
    const short* input = nullptr;
    unsigned int count = 0;
    short* output = nullptr;
    void* allocator = nullptr;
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
    const intptr_t size = (intptr_t)count * (intptr_t)sizeof(short);
    const intptr_t ahead = ((intptr_t)(window / 2) + 1) * (intptr_t)sizeof(short);
    return !(d >= size || d <= -ahead);
}

bool ProfileFilter::Impl::CheckConditions(unsigned int window)
{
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
    if (maxGap < 2)
    {
        m.CopyInputToOutput();
        return *this;
    }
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

    std::vector<short> sorted;
    sorted.reserve((size_t)std::min<k64s>(2 * h + 1, n) + 1);
    const auto insert = [&sorted](short v) { sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), v), v); };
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
    for (unsigned int i = 0; i < m.count; ++i)
    {
        const bool keep = keepNulls && in[i] == kNullSample;
        out[i] = keep ? kNullSample : kernel.GetValue(in, m.count, i);
    }
    m.applied = 1;
    return *this;
}
}
