/* The profile filter: gap filling, moving average, moving median and Gaussian smoothing, their
 * chaining and their handling of aliased buffers. References are brute-force window loops and
 * OpenCV's Gaussian kernel. */
#include "Filters2TestUtils.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace
{
using namespace filters2;
using Profile = std::vector<short>;

class ProfileFilterTest : public FilterTest
{
};

enum class Op { FillGap, Average, Median, Gaussian };

// Cases build a step positionally, so the member order is part of every literal: {Op::FillGap, 3,
// 0, 10} is maxGap 3, low end, maxStep 10. Reordering the members would silently change what the
// tables mean.
struct Step
{
    Op op;
    unsigned int size;   // maxGap or window
    int keepNulls;       // fillHigh for gap filling
    // Read by gap filling alone. A Gaussian step still has to spell it out as 0 when it wants to
    // reach sigma, as in {Op::Gaussian, 5, 0, 0, 1.1}.
    int maxStep = 0;
    // Read by the Gaussian alone. Zero or a negative value asks for the default derived from the
    // window, so a step that leaves it out tests that default.
    double sigma = 0.0;
};

// Turns a table entry into the matching filter call. Exceptions pass through, which lets the
// refusal tests wrap this function.
void Apply(Qvl::ProfileFilter& f, const Step& s)
{
    switch (s.op)
    {
    // The limit comes before the flag in this call, the reverse of their order in Step.
    case Op::FillGap: f.FillGap(s.size, s.maxStep, s.keepNulls); break;
    case Op::Average: f.Average(s.size, s.keepNulls); break;
    case Op::Median: f.Median(s.size, s.keepNulls); break;
    case Op::Gaussian: f.Gaussian(s.size, s.sigma, s.keepNulls); break;
    }
}

// Runs a chain on one filter object with separate input and output buffers. Keeping the object
// across steps matters: the second step has to work on the result of the first, and a fresh object
// per step would read the raw input again.
Profile Filter(const Profile& in, const std::vector<Step>& steps)
{
    // The filler 1234 makes a sample that the filter never writes show up as a mismatch, where a
    // zero could pass for a result.
    Profile out(in.size(), 1234);
    Qvl::ProfileFilter f(in.data(), (unsigned int)in.size(), out.data(), kNULL);
    for (const Step& s : steps) Apply(f, s);
    return out;
}

// Hand-computed results for one rule at a time. A gap is measured as the index distance between
// its valid ends, so two nulls make a gap of 3.
TEST_F(ProfileFilterTest, EdgeCases)
{
    struct Case { const char* what; Profile in; std::vector<Step> steps; Profile out; };
    // With maxStep 10 a gap of 3 may rise by 30: 100 to 130 is interpolated, while 100 to 131 is
    // steep and takes one end's value throughout. Falling from 10 to 0 over 3 gives 10 - 3 = 7 and
    // 10 - 6 = 4, because the fractions 3.33 and 6.67 are cut off. In the last case the first pass
    // (maxGap 2) leaves the gap of 3 open and the second (maxGap 4) closes it.
    const Case cases[] = {
        {"average", {10, N, 20, 30}, {{Op::Average, 3, 0}}, {10, 15, 25, 25}},
        {"average keeping nulls", {10, N, 20, 30}, {{Op::Average, 3, 1}}, {10, N, 25, 25}},
        {"median of two, away from zero", {3, 4}, {{Op::Median, 3, 0}}, {4, 4}},
        {"negative median of two", {-3, -4}, {{Op::Median, 3, 0}}, {-4, -4}},
        {"gap interpolated", {100, N, N, 130}, {{Op::FillGap, 3, 0, 10}}, {100, 110, 120, 130}},
        {"steep gap, low end", {100, N, N, 131}, {{Op::FillGap, 3, 0, 10}}, {100, 100, 100, 131}},
        {"steep gap, high end", {100, N, N, 131}, {{Op::FillGap, 3, 1, 10}}, {100, 131, 131, 131}},
        {"falling steep gap, low end", {131, N, N, 100}, {{Op::FillGap, 3, 0, 10}}, {131, 100, 100, 100}},
        {"falling steep gap, high end", {131, N, N, 100}, {{Op::FillGap, 3, 1, 10}}, {131, 131, 131, 100}},
        {"gap beyond maxGap", {1, N, N, N, 5}, {{Op::FillGap, 3, 0, 100}}, {1, N, N, N, 5}},
        {"leading and trailing nulls", {N, 4, N, 8, N}, {{Op::FillGap, 5, 0, 100}}, {N, 4, 6, 8, N}},
        {"all null", {N, N, N}, {{Op::FillGap, 5, 0, 100}}, {N, N, N}},
        {"falling interpolation truncates", {10, N, N, 0}, {{Op::FillGap, 3, 0, 100}}, {10, 7, 4, 0}},
        {"maxGap 1 copies", {1, N, 3}, {{Op::FillGap, 1, 0, 100}}, {1, N, 3}},
        {"window 1 copies", {1, N, 3}, {{Op::Average, 1, 0}}, {1, N, 3}},
        {"gaussian keeps an isolated sample", {N, 7, N}, {{Op::Gaussian, 3, 0}}, {7, 7, 7}},
        {"gaussian keeping nulls", {N, 7, N}, {{Op::Gaussian, 3, 1}}, {N, 7, N}},
        {"gaussian null between neighbours", {10, N, 20}, {{Op::Gaussian, 3, 0}}, {10, 15, 20}},
        {"gaussian null kept", {10, N, 20}, {{Op::Gaussian, 3, 1}}, {10, N, 20}},
        {"fill then average", {0, N, 30, 30}, {{Op::FillGap, 2, 0, 100}, {Op::Average, 3, 0}},
         {(0 + 15) / 2, (0 + 15 + 30) / 3, (15 + 30 + 30) / 3, 30}},
        {"a further window 1 changes nothing", {0, N, 30, 30},
         {{Op::FillGap, 2, 0, 100}, {Op::Average, 3, 0}, {Op::Average, 1, 0}},
         {(0 + 15) / 2, (0 + 15 + 30) / 3, (15 + 30 + 30) / 3, 30}},
        {"filled twice reads the output", {0, N, N, 30}, {{Op::FillGap, 2, 0, 100}, {Op::FillGap, 4, 0, 100}},
         {0, 10, 20, 30}},
    };
    for (const Case& c : cases) EXPECT_EQ(Filter(c.in, c.steps), c.out) << c.what;
}

// A single spike of 1000 reads the kernel weights straight out of the result, so the default sigma
// can be checked without a reference filter.
TEST_F(ProfileFilterTest, GaussianDefaultSigma)
{
    // Window 3, sigma 0: sigma 0.8, so the outer weights are exp(-1 / 1.28) of the centre's.
    const Profile in = {0, 1000, 0, 0, 0};
    // The weight of a direct neighbour relative to the centre, about 0.458.
    const double e = std::exp(-1.0 / (2.0 * 0.8 * 0.8));
    // The same weight after normalising over three taps, about 0.239. The spike therefore leaves
    // 522 at its own position and 239 beside it.
    const double side = e / (1.0 + 2.0 * e);
    const Profile out = Filter(in, {{Op::Gaussian, 3, 0, 0, 0.0}});
    // At index 0 the left tap falls outside the profile, so the two remaining weights 1 and e are
    // rescaled to sum to 1: 458 / 1.458 gives 314 rather than 239.
    EXPECT_EQ(out[0], (short)std::floor(1000.0 * e / (1.0 + e) + 0.5));   // one neighbour missing
    EXPECT_EQ(out[1], (short)std::floor(1000.0 * (1.0 - 2.0 * side) + 0.5));
    EXPECT_EQ(out[2], (short)std::floor(1000.0 * side + 0.5));
    // Window 5: sigma (2 - 1) * 0.3 + 0.8 = 1.1, as passing it explicitly gives.
    Lcg g(5);
    const Profile p = RandomHeights(g, 40, -1000, 1000, 10);
    EXPECT_EQ(Filter(p, {{Op::Gaussian, 5, 0, 0, 0.0}}), Filter(p, {{Op::Gaussian, 5, 0, 0, 1.1}}));
    // A negative sigma selects the default just as zero does.
    EXPECT_EQ(Filter(p, {{Op::Gaussian, 5, 0, 0, -3.0}}), Filter(p, {{Op::Gaussian, 5, 0, 0, 1.1}}));
}

TEST_F(ProfileFilterTest, GaussianKernelMatchesOpenCv)
{
    for (unsigned int w : {3u, 5u, 7u, 9u, 15u, 31u})
    {
        for (double sigma : {0.5, 0.8, 1.7, 4.0})
        {
            // The constructor and the scaling are separate steps; without Normalize the weights
            // could not be compared with OpenCV's kernel, which sums to 1.
            Qvl::GaussianKernel k(w, sigma);
            k.Normalize();
            const cv::Mat ref = cv::getGaussianKernel((int)w, sigma, CV_64F);
            // Exponents rounded apart by an ulp differ in relative terms by about the exponent
            // times the machine epsilon, so the tails get a wider relative band.
            for (unsigned int j = 0; j < w; ++j)
            {
                // Distance of the tap from the centre, negative on the left side.
                const double x = (double)j - (double)(w / 2);
                // For window 31 and sigma 0.5 the outermost tap has x = 15 and an exponent of 450,
                // so its relative tolerance grows from 1e-15 to about 4.5e-13.
                const double exponent = x * x / (2.0 * sigma * sigma);
                EXPECT_NEAR(k.Weights()[j], ref.at<double>((int)j), 1e-15 * (1.0 + exponent) * ref.at<double>((int)j))
                    << w << " " << sigma << " " << j;
            }
        }
    }
}

TEST_F(ProfileFilterTest, GaussianInteriorMatchesOpenCvWeights)
{
    Lcg g(77);
    // No nulls are generated here, so no weight is missing and the plain OpenCV kernel applies
    // without rescaling.
    const Profile in = RandomHeights(g, 200, -20000, 20000, 0);
    for (unsigned int w : {3u, 7u, 11u})
    {
        const double sigma = 1.3;
        const Profile out = Filter(in, {{Op::Gaussian, w, 0, 0, sigma}});
        const cv::Mat k = cv::getGaussianKernel((int)w, sigma, CV_64F);
        const int h = (int)w / 2;
        // Visits just the samples whose whole window lies inside the profile. Near the ends the
        // filter rescales its weights, which this reference does not model.
        for (int i = h; i + h < (int)in.size(); ++i)
        {
            double v = 0.0;
            for (int j = 0; j < (int)w; ++j) v += k.at<double>(j) * in[(size_t)(i - h + j)];
            // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
            const double rounded = v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
            // Distance from a rounding tie. The two sums may differ in their last bits, so within
            // 1e-6 of a half either neighbour is accepted; elsewhere the result has to match
            // exactly.
            const double frac = std::fabs(v - std::trunc(v));
            if (std::fabs(frac - 0.5) > 1e-6)
                EXPECT_EQ(out[(size_t)i], (short)rounded) << w << " at " << i;
            else
                EXPECT_LE(std::fabs(out[(size_t)i] - rounded), 1.0) << w << " at " << i;
        }
    }
}

/* Brute force of one window filter: the valid samples of the clipped window. */
Profile BruteWindow(const Profile& in, Op op, unsigned int window, int keepNulls, double sigma = 0.0)
{
    // The radius is window / 2, so window 5 covers i - 2 to i + 2.
    const int n = (int)in.size(), h = (int)window / 2;
    // Default sigma from the window: 3 gives 0 * 0.3 + 0.8 = 0.8, and 5 gives 1.1. It has no
    // influence on the average and the median.
    if (sigma <= 0.0) sigma = ((window - 1) * 0.5 - 1) * 0.3 + 0.8;
    Profile out(in.size());
    for (int i = 0; i < n; ++i)
    {
        std::vector<short> v;
        std::vector<double> w;
        double wsum = 0.0, ksum = 0.0;
        for (int j = -h; j <= h; ++j)
        {
            const double kw = std::exp(-(double)(j * j) / (2 * sigma * sigma));
            ksum += kw;
            // Samples outside the profile and nulls are dropped rather than counted as zero.
            // Skipping before both push_back calls keeps v and w index for index in step.
            if (i + j < 0 || i + j >= n || in[(size_t)(i + j)] == N) continue;
            v.push_back(in[(size_t)(i + j)]);
            w.push_back(kw);
            wsum += kw;
        }
        // Remains null when the window holds no valid sample, which also keeps the divisions below
        // away from a count of zero.
        short r = N;
        if (!v.empty())
        {
            if (op == Op::Average)
            {
                long long s = 0;
                for (short x : v) s += x;
                // The count is cast to a signed type because dividing a negative sum by a size_t
                // would convert the sum to unsigned. The quotient truncates towards zero: -3 / 2
                // is -1.
                r = (short)(s / (long long)v.size());
            }
            else if (op == Op::Median)
            {
                // Sorting breaks the pairing of v with w, which is harmless in this branch because
                // the median does not use the weights.
                std::sort(v.begin(), v.end());
                const size_t m = v.size();
                if (m % 2) r = v[m / 2];
                else
                {
                    // An even count takes the mean of the two middle values and rounds halves away
                    // from zero, so 3 and 4 give 4, and -3 and -4 give -4.
                    const double mean = (v[m / 2 - 1] + v[m / 2]) / 2.0;
                    r = (short)(mean >= 0 ? std::floor(mean + 0.5) : std::ceil(mean - 0.5));
                }
            }
            else
            {
                double s = 0.0;
                // Dividing by the sum over the valid samples makes the remaining weights add up to
                // 1, so a lone 7 stays 7 whatever its distance from the centre.
                for (size_t j = 0; j < v.size(); ++j) s += w[j] / wsum * v[j];
                (void)ksum;
                r = (short)(s >= 0 ? std::floor(s + 0.5) : std::ceil(s - 0.5));
            }
        }
        // With keepNulls a null input sample stays null even if its window has valid neighbours;
        // without it the null receives the window's result.
        out[(size_t)i] = (keepNulls && in[(size_t)i] == N) ? N : r;
    }
    return out;
}

// Window 101 has a radius of 50 on a 64-sample profile, so both ends are clipped for some samples.
// At 60 percent nulls the small windows often run out of valid samples.
TEST_F(ProfileFilterTest, WindowFiltersMatchBruteForce)
{
    uint64_t seed = 300;
    for (int nullPercent : {0, 15, 60})
    {
        for (unsigned int w : {3u, 5u, 9u, 21u, 101u})
        {
            Lcg g(seed++);
            const Profile in = RandomHeights(g, 64, -32767, 32767, nullPercent);
            for (int keep : {0, 1})
            {
                EXPECT_EQ(Filter(in, {{Op::Average, w, keep}}), BruteWindow(in, Op::Average, w, keep)) << w;
                EXPECT_EQ(Filter(in, {{Op::Median, w, keep}}), BruteWindow(in, Op::Median, w, keep)) << w;
                const Profile gauss = Filter(in, {{Op::Gaussian, w, keep, 0, 2.0}});
                const Profile want = BruteWindow(in, Op::Gaussian, w, keep, 2.0);
                for (size_t i = 0; i < in.size(); ++i)
                {
                    // Nulls have to agree exactly, but values may differ by 1 because this
                    // reference sums the weights in a different arithmetic order, which can tip a
                    // rounding. The average and the median above have no such slack.
                    if (want[i] == N) EXPECT_EQ(gauss[i], N) << w << " at " << i;
                    else EXPECT_LE(std::abs(gauss[i] - want[i]), 1) << w << " at " << i;
                }
            }
        }
    }
}

/* The Gaussian of one profile in the method's own arithmetic: normalised weights, renormalised
 * over the valid samples when any is missing, summed in tap order from 0. */
Profile ExactGaussian(const Profile& in, unsigned int window, double sigma, int keepNulls)
{
    const int n = (int)in.size(), h = (int)window / 2;
    if (sigma <= 0.0) sigma = ((window - 1) * 0.5 - 1) * 0.3 + 0.8;
    std::vector<double> k(window);
    double sum = 0.0;
    for (int j = 0; j < (int)window; ++j)
    {
        k[(size_t)j] = std::exp(-(double)((j - h) * (j - h)) / (2 * sigma * sigma));
        sum += k[(size_t)j];
    }
    // The full kernel is normalised first and rescaled later only where taps are missing. Merging
    // the two divisions would change the last bits and with them some rounded ties.
    for (double& w : k) w /= sum;
    Profile out(in.size());
    for (int i = 0; i < n; ++i)
    {
        std::vector<double> w(window, 0.0);
        bool missing = false;
        double wsum = 0.0;
        for (int j = 0; j < (int)window; ++j)
        {
            const int at = i - h + j;
            // A tap outside the profile or on a null keeps weight 0, and one such tap is enough to
            // trigger the rescaling below.
            if (at >= 0 && at < n && in[(size_t)at] != N) w[(size_t)j] = k[(size_t)j];
            else missing = true;
            wsum += w[(size_t)j];
        }
        short r = N;
        // Tests the weights, not the presence of samples. With sigma 0.3 a tap 12 away has
        // exponent 144 / 0.18 = 800, and exp(-800) underflows to 0, so a null whose nearest valid
        // sample is that far off stays null although the window reaches it.
        if (wsum > 0.0)
        {
            if (missing)
                for (double& x : w) x /= wsum;
            double v = 0.0;
            // Skipping zero weights also protects the index: taps outside the profile have weight
            // 0, so in is not read out of bounds.
            for (int j = 0; j < (int)window; ++j)
                if (w[(size_t)j] != 0.0) v += w[(size_t)j] * in[(size_t)(i - h + j)];
            v = v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
            // Limits the value to the symmetric 16-bit range before the narrowing cast.
            r = (short)std::max(-32767.0, std::min(32767.0, v));
        }
        out[(size_t)i] = (keepNulls && in[(size_t)i] == N) ? N : r;
    }
    return out;
}

TEST_F(ProfileFilterTest, LongRunsMatchTheWindowRulesExactly)
{
    // Lengths from one sample to several blocks, few to all nulls, full-range, narrow (ties) and
    // extreme values, windows beyond 64 taps, and sigmas that make the outer weights vanish.
    struct Values { int low, high, nullPercent; } values[] = {
        {-32767, 32767, 0}, {-32767, 32767, 1}, {-5, 5, 10}, {32700, 32767, 3}, {-32767, -32700, 3}, {0, 3, 50}, {0, 0, 100}};
    uint64_t seed = 7000;
    for (size_t n : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 13u, 257u, 700u})
        for (const Values& v : values)
        {
            Lcg g(seed++);
            const Profile in = RandomHeights(g, n, v.low, v.high, v.nullPercent);
            for (int keep : {0, 1})
            {
                for (unsigned int w : {3u, 5u})
                    EXPECT_EQ(Filter(in, {{Op::Median, w, keep}}), BruteWindow(in, Op::Median, w, keep)) << n << " " << w;
                // Compared for equality, with no tolerance, because the reference repeats the
                // operations in the same order. For window 151 a sigma of 0 becomes 74 * 0.3 + 0.8
                // = 23.
                for (unsigned int w : {3u, 7u, 9u, 151u})
                    for (double sigma : {0.0, 0.3, 2.0, 50.0})
                        EXPECT_EQ(Filter(in, {{Op::Gaussian, w, keep, 0, sigma}}), ExactGaussian(in, w, sigma, keep))
                            << n << " " << w << " " << sigma << " " << v.low;
            }
        }
}

TEST_F(ProfileFilterTest, FillGapMatchesLinearInterpolation)
{
    Lcg g(900);
    for (int round = 0; round < 20; ++round)
    {
        const unsigned int maxGap = (unsigned int)g.Range(2, 6);
        const int maxStep = g.Range(0, 40);
        const int fillHigh = g.Range(0, 1);
        const Profile in = RandomHeights(g, 50, -300, 300, 45);
        Profile want = in;
        // No valid sample has been met yet, so leading nulls have no left end and are left alone.
        // Trailing nulls stay too, since filling happens on reaching a right end.
        int last = -1;
        for (int i = 0; i < (int)in.size(); ++i)
        {
            if (in[(size_t)i] == N) continue;
            // Index distance, one more than the number of nulls between; a gap of 1 means direct
            // neighbours with nothing to fill.
            const int gap = i - last;
            if (last >= 0 && gap >= 2 && gap <= (int)maxGap)
            {
                const int a = in[(size_t)last], b = in[(size_t)i];
                for (int k = 1; k < gap; ++k)
                {
                    // Comparing the rise with gap * maxStep avoids a division and its rounding. A
                    // rise equal to the limit still counts as gentle and is interpolated.
                    if (std::abs(b - a) > gap * maxStep)
                        want[(size_t)(last + k)] = (short)(fillHigh ? std::max(a, b) : std::min(a, b));
                    else
                        want[(size_t)(last + k)] = (short)(a + (int)std::trunc((double)(b - a) * k / gap));
                }
            }
            // The ends come from the input, so filled samples do not serve as ends of a later gap.
            last = i;
        }
        EXPECT_EQ(Filter(in, {{Op::FillGap, maxGap, fillHigh, maxStep}}), want) << "round " << round;
    }
}

TEST_F(ProfileFilterTest, SharedAndOverlappingBuffers)
{
    // Each chain on a buffer of its own is the reference; then the output is the input itself,
    // or starts a few samples before or after it inside one larger buffer.
    Lcg g(1234);
    const Profile in = RandomHeights(g, 40, -2000, 2000, 20);
    const std::vector<std::vector<Step>> chains = {
        {{Op::Average, 5, 0}}, {{Op::Median, 7, 1}}, {{Op::Gaussian, 9, 0, 0, 1.5}},
        {{Op::FillGap, 4, 0, 50}}, {{Op::FillGap, 4, 1, 5}, {Op::Median, 3, 0}, {Op::Average, 5, 1}},
        {{Op::Average, 1, 0}}, {{Op::Median, 5, 1}}, {{Op::Gaussian, 7, 1}},
    };
    for (size_t k = 0; k < chains.size(); ++k)
    {
        const Profile want = Filter(in, chains[k]);
        // The shifts cover identical buffers, partial overlap on both sides, and 40, the profile
        // length, where the buffers just touch without sharing a sample.
        for (int shift : {0, 1, 2, -1, -2, -3, -4, -5, -6, 40, -40})
        {
            const bool fill = chains[k][0].op == Op::FillGap;
            if (fill && shift != 0 && std::abs(shift) < 40) continue;   // gap filling needs the same or disjoint buffers
            std::vector<short> buffer(200, 555);
            // Starting at 80 leaves room for the largest shifts: the output lies between 40 and
            // 160 of the 200 samples.
            const int at = 80;
            std::copy(in.begin(), in.end(), buffer.begin() + at);
            short* input = buffer.data() + at;
            short* output = input + shift;
            {
                // The inner block ends the filter's life before the output is compared.
                Qvl::ProfileFilter f(input, (unsigned int)in.size(), output, kNULL);
                for (const Step& s : chains[k]) Apply(f, s);
            }
            EXPECT_EQ(Profile(output, output + in.size()), want) << "chain " << k << " shift " << shift;
        }
    }
}

TEST_F(ProfileFilterTest, Refusals)
{
    short buffer[4] = {1, 2, 3, 4};
    struct Case { const short* in; unsigned int count; short* out; };
    // A null input, a null output and an empty profile are each refused in the constructor.
    const Case cases[] = {{nullptr, 4, buffer}, {buffer, 4, nullptr}, {buffer, 0, buffer}};
    for (const Case& c : cases)
    {
        const Thrown t = Catch([&] { Qvl::ProfileFilter f(c.in, c.count, c.out, kNULL); });
        EXPECT_EQ(t.status, kERROR_PARAMETER);
        EXPECT_EQ(t.function, "ProfileFilter");
    }
    short out[4] = {0, 0, 0, 0};
    Qvl::ProfileFilter f(buffer, 4, out, kNULL);
    // Zero and even windows have no centre sample. The steps run on one object, which must survive
    // the refusals for the last check.
    for (unsigned int w : {0u, 2u, 4u})
    {
        for (Op op : {Op::Average, Op::Median, Op::Gaussian})
        {
            const Thrown t = Catch([&] { Apply(f, Step{op, w, 0}); });
            EXPECT_EQ(t.status, kERROR_PARAMETER) << w;
            EXPECT_EQ(t.function, "CheckConditions") << w;
        }
    }
    // Weights that do not sum to a positive number: a vanishing sigma or one that is not a number.
    for (double sigma : {1e-300, std::nan("")})
    {
        const Thrown t = Catch([&] { f.Gaussian(3, sigma, 0); });
        EXPECT_EQ(t.status, -988) << sigma;
        EXPECT_EQ(t.function, "Normalize") << sigma;
        EXPECT_EQ(t.file, "QdkVisionLib/Filter/Filter") << sigma;
    }
    // The object stays usable.
    f.Average(3, 0);
    EXPECT_EQ(Profile(out, out + 4), (Profile{1, 2, 3, 3}));
}

TEST_F(ProfileFilterTest, FailingCopiesThrowWithTheirStatus)
{
    const Profile in = {5, N, 7, 8, 9};
    {
        Profile out(5, 0);
        Qvl::ProfileFilter f(in.data(), 5, out.data(), kNULL);
        kFault_Arm("kMemCopy", 1, kERROR_MEMORY);
        // A window of 1 is a plain copy, so the armed kMemCopy is the call that fails.
        const Thrown t = Catch([&] { f.Average(1, 0); });
        EXPECT_EQ(t.status, kERROR_MEMORY);
        EXPECT_EQ(t.function, "CheckConditions");
        // Gap filling that fills nothing copies the same way.
        kFault_Reset();
        kFault_Arm("kMemCopy", 1, kERROR_MEMORY);
        const Thrown u = Catch([&] { f.FillGap(1, 10, 0); });
        EXPECT_EQ(u.status, kERROR_MEMORY);
        EXPECT_EQ(u.function, "CheckConditions");
        kFault_Reset();
        // With the fault disarmed the same object works again, and maxGap 0 copies the profile,
        // its null included.
        f.FillGap(0, 10, 0);
        EXPECT_EQ(out, in);
    }
    struct Case { const char* call; k64u nth; bool second; };
    // The third case fails the allocation in a second step, after a first step has already
    // succeeded on the same object.
    const Case cases[] = {{"kArray1_Construct", 1, false}, {"kMemCopy", 1, false}, {"kArray1_Allocate", 1, true}};
    for (const Case& c : cases)
    {
        kFault_Reset();
        Profile buffer = in;   // the same buffer forces the temporary copy
        Qvl::ProfileFilter f(buffer.data(), 5, buffer.data(), kNULL);
        if (c.second) f.Average(3, 0);
        // Arming after the optional first step keeps that step's own platform calls out of the
        // count.
        kFault_Arm(c.call, c.nth, kERROR_MEMORY);
        const Thrown t = Catch([&] { f.Median(3, 0); });
        EXPECT_EQ(t.status, kERROR_MEMORY) << c.call;
        EXPECT_EQ(t.function, "CloneAndUpdateInProfile") << c.call;
    }
}
}
