/*
 * Turns contour points given as radius and angle into an evenly spaced profile over 360 degrees,
 * and finds the rotation between two such profiles. Resampling averages the points of each angular
 * bin, fills empty bins from their neighbours and smooths the result in place. Matching needs two
 * profiles of equal length and slides one along the other.
 */
#include "finch.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

kSize finch_ProfileLength(k64f resolution)
{
    if (!(resolution > 0.0) || !std::isfinite(resolution)) return 0;
    // A resolution of 0.7 gives 514.29, so 514 bins; 720 gives 0.5, which still rounds up to one
    // bin.
    const k64f n = std::round(360.0 / resolution);   // halves away from zero
    if (!(n >= 1.0) || n > (k64f)FINCH_MAX_PROFILE_LENGTH) return 0;
    return (kSize)n;
}

kStatus finch_ResampleContourInPolar(QdkTool tool, const cv::Mat& radii, const cv::Mat& angles, k64f resolution,
                                     kArrayList profile)
{
    finch self = reinterpret_cast<finch>(tool);
    const kSize n = finch_ProfileLength(resolution);
    // The samples are read below through plain pointers, which needs continuous double matrices of
    // equal size.
    if (n == 0 || !profile || radii.type() != CV_64FC1 || angles.type() != CV_64FC1 || radii.total() != angles.total() ||
        !radii.isContinuous() || !angles.isContinuous())
    {
        return kERROR_PARAMETER;
    }

    kStatus status = kArrayList_Allocate(profile, kTypeOf(k32f), n);
    if (status == kOK) status = kArrayList_AddCount(profile, n);
    if (status != kOK) return status;
    k32f* p = static_cast<k32f*>(kArrayList_Data(profile));
    std::vector<k32s> count(n, 0);

    const k64f* r = radii.ptr<k64f>();
    const k64f* a = angles.ptr<k64f>();
    const kSize samples = radii.total();
    for (kSize i = 0; i < samples; ++i)
    {
        k64s k = (k64s)std::floor(a[i] / 360.0 * (k64f)n);
        // An angle of 360 is the angle 0; anything else outside stays at the ends.
        k %= (k64s)n;
        // The remainder of a negative number is negative in C++: with 360 bins, an angle of -1
        // gives -1 here and lands in bin 359.
        if (k < 0) k += (k64s)n;
        if (k >= (k64s)n) k = (k64s)n - 1;
        p[k] += (k32f)r[i];
        count[k] += 1;
    }
    for (kSize k = 0; k < n; ++k)
    {
        if (count[k] > 0) p[k] = p[k] / (k32f)count[k];
    }

    // Nearest binned neighbours on each side; filled gaps never serve as neighbours.
    std::vector<k64s> prev(n), next(n);
    k64s last = -1;
    for (kSize k = 0; k < n; ++k)
    {
        prev[k] = last;
        if (count[k] > 0) last = (k64s)k;
    }
    last = -1;
    for (kSize k = n; k-- > 0;)
    {
        next[k] = last;
        if (count[k] > 0) last = (k64s)k;
    }
    for (kSize k = 0; k < n; ++k)
    {
        if (count[k] > 0) continue;
        const k64s lo = prev[k], hi = next[k];
        if (lo >= 0 && hi >= 0)
        {
            // Weights are crosswise, so the nearer neighbour counts more: for lo 2, hi 5 and k 3
            // the value is (1 * p[5] + 2 * p[2]) / 3.
            p[k] = ((k32f)((k64s)k - lo) * p[hi] + (k32f)(hi - (k64s)k) * p[lo]) / (k32f)(hi - lo);
        }
        else if (hi >= 0)
        {
            p[k] = p[hi];
        }
        else if (lo >= 0)
        {
            p[k] = p[lo];
        }
    }

    finch_SmoothProfile(profile, self ? self->smoothHalfWindow : 0);
    return kOK;
}

void finch_SmoothProfile(kArrayList profile, k32s halfWindow)
{
    if (!profile) return;
    const k64s n = (k64s)kArrayList_Count(profile);
    const k64s h = halfWindow;
    if (n <= 1 || h <= 0 || h >= (n - 1) / 2) return;

    k32f* p = static_cast<k32f*>(kArrayList_Data(profile));
    // The running sums are complete before any bin is overwritten, so no smoothed value feeds into
    // another. The first and last h bins keep their values.
    std::vector<k64f> S((size_t)n);
    k64f sum = 0.0;
    for (k64s i = 0; i < n; ++i)
    {
        sum += p[i];
        S[(size_t)i] = sum;
    }
    const k64f window = (k64f)(2 * h + 1);
    p[h] = (k32f)S[(size_t)(2 * h)] / (k32f)window;
    for (k64s k = h + 1; k <= n - h - 1; ++k) p[k] = (k32f)((S[(size_t)(k + h)] - S[(size_t)(k - h - 1)]) / window);
}

k64f finch_MatchProfile(kArrayList profile, kArrayList master, k64f range, k64f resolution)
{
    const kSize n = profile ? kArrayList_Count(profile) : 0;
    const kSize m = master ? kArrayList_Count(master) : 0;
    if (n == 0 || m != n || !(resolution > 0.0)) return 0.0;

    // A range below the resolution searches the one shift 0.
    const k64f shifts = range / resolution - 1.0;
    // Range 10 at resolution 1 gives b = 9, hence b + 1 = 10 candidate shifts.
    k64s b = std::isfinite(shifts) ? (k64s)std::trunc(shifts) : 0;
    if (b < 0) b = 0;
    if (b > (k64s)FINCH_MAX_PROFILE_LENGTH) b = FINCH_MAX_PROFILE_LENGTH;

    const cv::Mat current((int)n, 1, CV_32FC1, kArrayList_Data(profile));
    const cv::Mat taught((int)m, 1, CV_32FC1, kArrayList_Data(master));
    cv::Mat padded, scores;
    cv::copyMakeBorder(current, padded, (int)b, (int)b, 0, 0, cv::BORDER_WRAP);
    cv::matchTemplate(padded, taught, scores, cv::TM_CCORR);

    // The 2b + 1 scores have shift 0 at row b. For b = 9 rows 4 to 13 are kept, so shift 0 sits at
    // index 5 and the result spans -5 to +4 steps.
    const cv::Mat window = scores.rowRange((int)(b / 2), (int)(b / 2 + b + 1));
    cv::Point best;
    cv::minMaxLoc(window, nullptr, nullptr, nullptr, &best);
    return resolution * (k64f)((k64s)best.y - (b + 1) / 2);
}
