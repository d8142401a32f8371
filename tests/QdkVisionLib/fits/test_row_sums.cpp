/* The masked row sums against a plain loop over the cells. */
#include <QdkVisionLib/Fitting/RowSums.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace
{
TEST(MaskedRowSums, MatchThePlainSumsOnAnyRow)
{
    std::mt19937 random(7);
    // Odd widths around the vector blocks and the chunks, extreme heights, mask bytes of any value.
    const int widths[] = {0, 1, 15, 16, 17, 31, 33, 2047, 2048, 2049, 2063, 4096, 5001, 70001};
    const int masks[] = {0, 1, 2, 3, 4};   // none, all, random bytes, long runs, all on the lowest height
    for (int width : widths)
        for (int kind : masks)
        {
            std::vector<k8u> mask((size_t)width + 1);
            std::vector<k16s> heights((size_t)width + 1);
            std::uniform_int_distribution<int> byte(0, 255), height(-32768, 32767), edge(0, 3);
            for (int c = 0; c < width; ++c)
            {
                mask[c] = kind == 0 ? 0 : kind == 1 || kind == 4 ? 0xFF : kind == 2 ? (byte(random) < 128 ? 0 : (k8u)byte(random)) : (k8u)((c / 37) % 2);
                const int e = edge(random);
                heights[c] = kind == 4 || e == 0 ? (k16s)-32768 : e == 1 ? (k16s)32767 : (k16s)height(random);
            }
            int64_t n = 0, columns = 0, raw = 0;
            for (int c = 0; c < width; ++c)
            {
                if (!mask[c]) continue;
                ++n;
                columns += c;
                raw += heights[c];
            }
            int64_t count = -1, sumC = -1, sumH = -1;
            Qvl::MaskedRowSums(mask.data(), heights.data(), width, &count, &sumC, &sumH);
            EXPECT_EQ(count, n) << width << " " << kind;
            EXPECT_EQ(sumC, columns) << width << " " << kind;
            EXPECT_EQ(sumH, raw) << width << " " << kind;
        }
}
}
