#include <QdkVisionLib/ImageProcessing/Inpaint.h>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <cmath>
#include <utility>
#include <vector>

namespace
{
CvMat Header(cv::Mat& m) { return cvMat(m); }

std::vector<std::pair<int, int>> Drain(Qvl::CvPriorityQueueFloat& q)
{
    std::vector<std::pair<int, int>> out;
    int r = 0, c = 0;
    while (q.Pop(&r, &c)) out.emplace_back(r, c);
    return out;
}
}

TEST(InpaintQueue, ReserveCountsNonzeroAndRefusesEmpty)
{
    cv::Mat none = cv::Mat::zeros(3, 4, CV_8UC1);
    CvMat hNone = Header(none);
    Qvl::CvPriorityQueueFloat q;
    EXPECT_FALSE(q.Reserve(&hNone));
    EXPECT_FALSE(q.Push(0, 0, 1.0f));   // no pool: nothing can be queued
    int r = 0, c = 0;
    EXPECT_FALSE(q.Pop(&r, &c));

    cv::Mat two = cv::Mat::zeros(3, 4, CV_8UC1);
    two.at<uchar>(1, 2) = 7;
    two.at<uchar>(2, 0) = 1;
    CvMat hTwo = Header(two);
    ASSERT_TRUE(q.Reserve(&hTwo));
    EXPECT_TRUE(q.Push(5, 5, 2.0f));
    EXPECT_TRUE(q.Push(6, 6, 1.0f));
    EXPECT_FALSE(q.Push(7, 7, 0.0f));   // full: refused, the queue unchanged
    EXPECT_EQ(Drain(q), (std::vector<std::pair<int, int>>{{6, 6}, {5, 5}}));
    // Popped nodes are free again.
    EXPECT_TRUE(q.Push(8, 8, 3.0f));
    EXPECT_TRUE(q.Push(9, 9, 3.0f));
    EXPECT_EQ(Drain(q), (std::vector<std::pair<int, int>>{{8, 8}, {9, 9}}));
}

TEST(InpaintQueue, AscendingKeysFirstInFirstOutAmongEqual)
{
    cv::Mat ones(1, 16, CV_8UC1, cv::Scalar(1));
    CvMat h = Header(ones);
    Qvl::CvPriorityQueueFloat q;
    ASSERT_TRUE(q.Reserve(&h));
    // Keys 1, 0, 1, 0.5 in this order come back as 0, 0.5, the first 1, the second 1.
    ASSERT_TRUE(q.Push(1, 0, 1.0f));
    ASSERT_TRUE(q.Push(2, 0, 0.0f));
    ASSERT_TRUE(q.Push(3, 0, 1.0f));
    ASSERT_TRUE(q.Push(4, 0, 0.5f));
    EXPECT_EQ(Drain(q), (std::vector<std::pair<int, int>>{{2, 0}, {4, 0}, {1, 0}, {3, 0}}));

    // Interleaved pushes and pops against a brute-force stable order.
    cv::RNG rng(11);
    std::vector<std::pair<float, int>> model;   // (key, id) in insertion order
    int nextId = 0;
    for (int step = 0; step < 200; ++step)
    {
        if (model.size() < 16 && (model.empty() || rng.uniform(0, 3) != 0))
        {
            const float key = (float)rng.uniform(0, 4) * 0.5f;
            ASSERT_TRUE(q.Push(nextId, 0, key));
            model.emplace_back(key, nextId++);
        }
        else
        {
            size_t best = 0;
            for (size_t n = 1; n < model.size(); ++n)
                if (model[n].first < model[best].first) best = n;
            int r = -1, c = -1;
            ASSERT_TRUE(q.Pop(&r, &c));
            EXPECT_EQ(r, model[best].second);
            model.erase(model.begin() + (long)best);
        }
    }
}

TEST(InpaintQueue, AddQueuesNonzeroInRowOrderWithKeyZero)
{
    cv::Mat m = cv::Mat::zeros(3, 3, CV_8UC1);
    m.at<uchar>(2, 1) = 1;
    m.at<uchar>(0, 2) = 2;
    m.at<uchar>(1, 0) = 255;
    CvMat h = Header(m);
    Qvl::CvPriorityQueueFloat q;
    ASSERT_TRUE(q.Reserve(&h));
    ASSERT_TRUE(q.Add(&h));
    EXPECT_FALSE(q.Push(0, 0, -1.0f));   // Add filled the pool
    EXPECT_EQ(Drain(q), (std::vector<std::pair<int, int>>{{0, 2}, {1, 0}, {2, 1}}));

    // A pool smaller than the matrix: Add stops at the first refused push.
    cv::Mat one = cv::Mat::zeros(3, 3, CV_8UC1);
    one.at<uchar>(1, 1) = 1;
    CvMat hOne = Header(one);
    ASSERT_TRUE(q.Reserve(&hOne));
    EXPECT_FALSE(q.Add(&h));
    EXPECT_EQ(Drain(q), (std::vector<std::pair<int, int>>{{0, 2}}));
}

TEST(InpaintSolve, ArrivalDistances)
{
    // (1, 1) is the pixel; (0, 1) the neighbour in its column, (1, 0) the one in its row.
    struct Case
    {
        float a, b;
        bool in1, in2;
        float expected;
    };
    const Case cases[] = {
        {0.0f, 0.0f, false, false, 0.70710677f},
        {0.0f, 1.0f, false, false, 1.0f},
        {0.5f, 0.0f, false, false, 0.91143781f},
        {3.0f, 0.5f, false, false, 1.5f},   // |a - b| >= 1: one plus the smaller
        {7.0f, 2.0f, true, false, 3.0f},    // only the first inside: one plus b
        {2.0f, 7.0f, false, true, 3.0f},    // only the second inside: one plus a
        {4.0f, 6.0f, true, true, 5.0f},     // both inside: one plus the smaller
    };
    for (const Case& k : cases)
    {
        cv::Mat state = cv::Mat::zeros(3, 3, CV_8UC1);
        cv::Mat T(3, 3, CV_32FC1, cv::Scalar(1.0e6));
        T.at<float>(0, 1) = k.a;
        T.at<float>(1, 0) = k.b;
        state.at<uchar>(0, 1) = k.in1 ? 2 : 1;
        state.at<uchar>(1, 0) = k.in2 ? 2 : 0;
        CvMat hs = Header(state), ht = Header(T);
        const float d = Qvl::FastMarching_solve(0, 1, 1, 0, &hs, &ht);
        EXPECT_EQ(d, k.expected) << k.a << " " << k.b << " " << k.in1 << k.in2;
        // Computed in double, rounded once to single precision.
        if (!k.in1 && !k.in2 && std::fabs(k.a - k.b) < 1.0f)
        {
            const double a = k.a, b = k.b;
            EXPECT_EQ(d, (float)((a + b + std::sqrt(2.0 - (a - b) * (a - b))) * 0.5));
        }
    }
}
