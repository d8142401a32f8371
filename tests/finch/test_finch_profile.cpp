/*
 * Checks the angle search on its own with hand-made profiles, which are lists of radii at equal
 * angular steps over a full turn. Radii and angles are binned into a profile, gaps are filled, the
 * profile is smoothed, and a current profile is then shifted against a master to find the rotation
 * in degrees. Small helpers own the lists and take the place of the tool object, so neither a rig
 * nor a frame is needed.
 */
#include <finch/finch.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
/* A tool object of which the profile reads only the smoothing half window. */
struct FakeTool
{
    explicit FakeTool(k32s halfWindow = 0) { self.smoothHalfWindow = halfWindow; }
    // The handle points into this object, so it must not be used after the FakeTool is gone.
    QdkTool Tool() { return reinterpret_cast<QdkTool>(&self); }
    finchClass self{};
};

// Owns a list of k32f values for the length of a test. Without arguments it is an empty list,
// ready to receive a profile.
struct List
{
    explicit List(const std::vector<float>& values = {})
    {
        kArrayList_Construct(&list, kTypeOf(k32f), values.size(), kNULL);
        for (float v : values) kArrayList_Add(list, &v);
    }
    ~List() { kObject_Destroy(list); }
    // A copy would hold the same handle, and both destructors would destroy it.
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    std::vector<float> Values() const
    {
        const float* data = static_cast<const float*>(kArrayList_Data(list));
        return std::vector<float>(data, data + kArrayList_Count(list));
    }
    kArrayList list = kNULL;
};

std::vector<float> Resample(const std::vector<double>& radii, const std::vector<double>& angles, double resolution,
                            k32s halfWindow = 0, kStatus* status = nullptr)
{
    FakeTool tool(halfWindow);
    List profile;
    // Wraps the vector as an n x 1 column without copying. cv::Mat takes a non-const pointer,
    // hence the cast, and the vector has to outlive the matrix.
    const cv::Mat r((int)radii.size(), 1, CV_64FC1, const_cast<double*>(radii.data()));
    const cv::Mat a((int)angles.size(), 1, CV_64FC1, const_cast<double*>(angles.data()));
    const kStatus s = finch_ResampleContourInPolar(tool.Tool(), r, a, resolution, profile.list);
    if (status) *status = s;
    return profile.Values();
}

/* The rotation by a naive double loop over the shifts the window allows. */
double NaiveMatch(const std::vector<float>& profile, const std::vector<float>& master, double range, double resolution)
{
    const long n = (long)profile.size();
    // The number of steps in the window: range 10 at resolution 1 gives trunc(9) = 9. A range at
    // or below the resolution gives 0, which leaves a single shift.
    long b = (long)std::trunc(range / resolution - 1.0);
    if (b < 0) b = 0;
    double best = -1e300;
    long bestK = 0;
    for (long k = b / 2; k <= b / 2 + b; ++k)
    {
        double sum = 0.0;
        // k + j - b can be negative, and % keeps the sign in C++, so n is added before the second
        // % to land in 0 to n - 1.
        for (long j = 0; j < n; ++j) sum += (double)master[(size_t)j] * profile[(size_t)(((k + j - b) % n + n) % n)];
        // Strictly greater, so the lowest shift wins a tie.
        if (sum > best)
        {
            best = sum;
            bestK = k;
        }
    }
    // The two halves add up to b, so this is resolution * (k - b), the offset used in the index
    // above. For b = 9, k runs from 4 to 13 and the shift from -5 to +4.
    return resolution * (double)(bestK - b / 2 - (b + 1) / 2);
}
}

TEST(FinchProfile, LengthFollowsTheResolution)
{
    EXPECT_EQ(finch_ProfileLength(0.1), 3600u);
    EXPECT_EQ(finch_ProfileLength(1.0), 360u);
    EXPECT_EQ(finch_ProfileLength(0.7), 514u);     // 514.28...
    EXPECT_EQ(finch_ProfileLength(480.0), 1u);     // 0.75 rounds up
    EXPECT_EQ(finch_ProfileLength(0.001), 360000u);
    // 0.0009 would need 400000 samples, more than the 360000 accepted above, and 360 / 800 = 0.45
    // rounds to no sample.
    for (double bad : {0.0, -0.1, 0.0009, 800.0, std::nan(""), HUGE_VAL}) EXPECT_EQ(finch_ProfileLength(bad), 0u) << bad;
}

TEST(FinchProfile, BinsTakeMeansAndTheFullTurnFoldsToZero)
{
    // Resolution 90: four bins. 360 degrees is bin 0 again; bin 2 is a gap between 1 and 3.
    const std::vector<float> p = Resample({1, 3, 5, 7, 9}, {10, 20, 100, 359.99, 360.0}, 90.0);
    ASSERT_EQ(p.size(), 4u);
    // Angles 10, 20 and 360 share bin 0, so its mean is (1 + 3 + 9) / 3. The gap in bin 2 becomes
    // (5 + 7) / 2 = 6.
    EXPECT_FLOAT_EQ(p[0], 13.0f / 3.0f);
    EXPECT_FLOAT_EQ(p[1], 5.0f);
    EXPECT_FLOAT_EQ(p[2], 6.0f);
    EXPECT_FLOAT_EQ(p[3], 7.0f);
}

TEST(FinchProfile, GapsInterpolateBetweenBinnedSamplesOnlyAndCopyAtTheEnds)
{
    // Resolution 36: ten bins; samples 5 and 8 binned.
    const std::vector<float> p = Resample({2.0, 8.0}, {185.0, 290.0}, 36.0);
    // 185 / 36 falls in bin 5 and 290 / 36 in bin 8, so bins 6 and 7 rise by (8 - 2) / 3 = 2 each.
    // Bins 0 to 4 and 9 copy their nearest neighbour, with no interpolation across the full turn.
    const std::vector<float> expected = {2, 2, 2, 2, 2, 2, 4, 6, 8, 8};
    ASSERT_EQ(p.size(), expected.size());
    for (size_t k = 0; k < p.size(); ++k) EXPECT_FLOAT_EQ(p[k], expected[k]) << "sample " << k;
}

TEST(FinchProfile, NoProfileForAResolutionWithoutSamples)
{
    // 1e-6 is positive but would need 360 million samples, so it is refused like 0 and -1.
    for (double resolution : {0.0, -1.0, 1e-6})
    {
        kStatus status = kOK;
        Resample({1.0}, {10.0}, resolution, 0, &status);
        EXPECT_EQ(status, kERROR_PARAMETER) << resolution;
    }
}

TEST(FinchProfile, SmoothingIsACentredMeanThatLeavesTheEnds)
{
    const std::vector<float> input = {1, 2, 4, 8, 16, 32, 64, 128, 3, 5};
    for (k32s h : {1, 2, 3})
    {
        List profile(input);
        finch_SmoothProfile(profile.list, h);
        const std::vector<float> p = profile.Values();
        const int n = (int)input.size();
        for (int k = 0; k < n; ++k)
        {
            if (k < h || k > n - h - 1)
            {
                EXPECT_EQ(p[(size_t)k], input[(size_t)k]) << "h " << h << " k " << k;
                continue;
            }
            double sum = 0.0;
            // Sums the unsmoothed input. For h = 1, sample 2 is (2 + 4 + 8) / 3 = 4.67, whereas a
            // pass that reused the smoothed sample 1 would give 4.78.
            for (int j = k - h; j <= k + h; ++j) sum += input[(size_t)j];
            EXPECT_FLOAT_EQ(p[(size_t)k], (float)(sum / (2 * h + 1))) << "h " << h << " k " << k;
        }
    }
    // Half windows of 0 and from (n - 1) / 2 on change nothing, nor does a profile of one sample.
    for (k32s h : {0, -2, 4, 5, 40})
    {
        List profile(input);
        // A half window of 4 would still fit around samples 4 and 5 of the ten, but the limit of
        // (10 - 1) / 2 = 4 already rules it out.
        finch_SmoothProfile(profile.list, h);
        EXPECT_EQ(profile.Values(), input) << "h " << h;
    }
    List one({7.0f});
    finch_SmoothProfile(one.list, 1);
    EXPECT_EQ(one.Values(), std::vector<float>{7.0f});
}

TEST(FinchProfile, ResampleSmoothsWithTheToolsHalfWindow)
{
    // Eight bins (resolution 45) holding k * k; h = 1 averages the inner six.
    std::vector<double> radii, angles;
    for (int k = 0; k < 8; ++k)
    {
        radii.push_back(k * k);
        // The 10 degrees keep the angles off the bin edges, so each bin takes exactly one sample
        // and no gap is filled.
        angles.push_back(45.0 * k + 10.0);
    }
    const std::vector<float> p = Resample(radii, angles, 45.0, 1);
    ASSERT_EQ(p.size(), 8u);
    EXPECT_FLOAT_EQ(p[0], 0.0f);
    EXPECT_FLOAT_EQ(p[1], (0.0f + 1.0f + 4.0f) / 3.0f);
    EXPECT_FLOAT_EQ(p[6], (25.0f + 36.0f + 49.0f) / 3.0f);
    EXPECT_FLOAT_EQ(p[7], 49.0f);
}

TEST(FinchMatch, ShiftedProfilesGiveTheirShiftInsideTheWindow)
{
    // A fixed seed repeats the same radii on each run. Random radii have no period, so the true
    // shift stands out.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> radius(5.0f, 15.0f);
    std::vector<float> master(360);
    for (float& v : master) v = radius(random);
    List taught(master);

    // Range 10 at resolution 1: b = 9, shifts -5 to +4.
    for (int d : {-5, -3, -1, 0, 2, 4})
    {
        std::vector<float> current(360);
        // Sample k takes master sample k - d, wrapped into 0 to 359, so a positive d moves the
        // shape towards larger angles.
        for (int k = 0; k < 360; ++k) current[(size_t)k] = master[(size_t)(((k - d) % 360 + 360) % 360)];
        List profile(current);
        EXPECT_DOUBLE_EQ(finch_MatchProfile(profile.list, taught.list, 10.0, 1.0), (double)d) << "shift " << d;
    }
}

TEST(FinchMatch, WindowArithmeticAgreesWithANaiveCorrelation)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> radius(1.0f, 2.0f);
    for (int trial = 0; trial < 6; ++trial)
    {
        const double resolution = trial % 2 ? 1.0 : 2.5;
        // Ranges from 3 to 38 give windows of 0, 9, 5, 23, 11 and 37 steps, among them quotients
        // that have to be truncated, such as 17 / 2.5 - 1 = 5.8.
        const double range = 3.0 + 7.0 * trial;
        const size_t n = finch_ProfileLength(resolution);
        std::vector<float> a(n), b(n);
        for (size_t k = 0; k < n; ++k)
        {
            a[k] = radius(random);
            b[k] = radius(random);
        }
        List profile(a), master(b);
        EXPECT_DOUBLE_EQ(finch_MatchProfile(profile.list, master.list, range, resolution), NaiveMatch(a, b, range, resolution))
            << "trial " << trial;
    }
}

TEST(FinchMatch, NarrowRangesAndUnequalLengthsSearchNothing)
{
    std::vector<float> master(36);
    for (size_t k = 0; k < master.size(); ++k) master[k] = (float)(k % 7);
    // Sample k holds master sample k + 1, which is a turn by -1 sample, or -10 degrees at
    // resolution 10.
    std::vector<float> shifted(master.begin() + 1, master.end());
    shifted.push_back(master[0]);
    List taught(master), current(shifted), shorter(std::vector<float>(master.begin(), master.end() - 1));
    // A range below or at the resolution leaves only the shift 0.
    EXPECT_EQ(finch_MatchProfile(current.list, taught.list, 5.0, 10.0), 0.0);
    EXPECT_EQ(finch_MatchProfile(current.list, taught.list, 10.0, 10.0), 0.0);
    // 35 samples against 36 cannot be matched, so the result is 0 although the range allows a
    // search.
    EXPECT_EQ(finch_MatchProfile(shorter.list, taught.list, 40.0, 10.0), 0.0);
    // The same pair with a wider range does find its turn, so the zeros for it above come from the
    // narrow window.
    EXPECT_EQ(finch_MatchProfile(current.list, taught.list, 40.0, 10.0), -10.0);
}
