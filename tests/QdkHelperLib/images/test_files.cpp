/*
 * Checks the colour ramp and the PNG and BMP files that the image functions write, down to single
 * bytes. The tests save through a "/user/" path, read the raw bytes back through ScratchUser and
 * take them apart with Decode, ChunkTypes or the little-endian readers. Expected colours come from
 * Ramp and ExpectedRgb, which work out the ramp separately from the library. Loading is tested
 * with files the library saved and with files made or altered here.
 */
#include "ImagesTestUtils.h"

#include <kApi/kFile.h>

#include <lodepng.h>
#include <opencv2/core.hpp>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace imagestest;

namespace
{
struct Decoded
{
    // Starts as an error, so a result that was never filled in cannot pass for a decoded file.
    unsigned error = 1;
    unsigned width = 0, height = 0, fileBitDepth = 0;
    LodePNGColorType fileType = LCT_GREY;
    std::vector<unsigned char> pixels;
    std::vector<std::pair<std::string, std::string>> texts;
};

// Decodes a PNG into the requested raw format. The pixels are converted to that format, while
// fileType and fileBitDepth tell what the file itself holds, so a test can tell a true 16-bit file
// from a widened one. On an error the pixels and texts stay empty.
Decoded Decode(const std::vector<unsigned char>& file, LodePNGColorType type, unsigned bitDepth)
{
    Decoded d;
    LodePNGState state;
    lodepng_state_init(&state);
    state.info_raw.colortype = type;
    state.info_raw.bitdepth = bitDepth;
    unsigned char* out = nullptr;
    d.error = lodepng_decode(&out, &d.width, &d.height, &state, file.data(), file.size());
    if (!d.error)
    {
        // A 5 x 3 image of 16-bit grey takes 15 * 16 / 8 = 30 bytes. Widening to size_t first
        // keeps the product from wrapping at 32 bits.
        const size_t bytes = size_t(d.width) * d.height * lodepng_get_bpp(&state.info_raw) / 8;
        d.pixels.assign(out, out + bytes);
        d.fileBitDepth = state.info_png.color.bitdepth;
        d.fileType = state.info_png.color.colortype;
        for (size_t i = 0; i < state.info_png.text_num; ++i)
            d.texts.emplace_back(state.info_png.text_keys[i], state.info_png.text_strings[i]);
    }
    // lodepng allocates this buffer with malloc by default; after an early failure it may still be
    // null, which free accepts.
    free(out);
    lodepng_state_cleanup(&state);
    return d;
}

k32u Be32(const std::vector<unsigned char>& b, size_t at)
{
    // PNG numbers are big-endian. The casts come before the shifts because a byte of 128 or more
    // moved up by 24 would not fit a signed int. The caller must make sure that four bytes are
    // there.
    return (k32u(b[at]) << 24) | (k32u(b[at + 1]) << 16) | (k32u(b[at + 2]) << 8) | b[at + 3];
}

/* Chunk types in file order, and the first byte of the first IDAT's deflate stream. */
std::vector<std::string> ChunkTypes(const std::vector<unsigned char>& png, int* firstBlockHeader)
{
    std::vector<std::string> types;
    // The first chunk follows the 8-byte PNG signature.
    size_t at = 8;
    *firstBlockHeader = -1;
    // Length and type take 8 bytes, so both can be read whenever this holds.
    while (at + 8 <= png.size())
    {
        const k32u length = Be32(png, at);
        std::string type(png.begin() + at + 4, png.begin() + at + 8);
        // The data of the first IDAT starts with a 2-byte zlib header. The deflate stream begins
        // after it, so more than 2 bytes are needed.
        if (type == "IDAT" && *firstBlockHeader < 0 && length > 2) *firstBlockHeader = png[at + 8 + 2];
        types.push_back(type);
        // Besides its data a chunk has 4 bytes of length, 4 of type and 4 of CRC, together 12.
        at += 12 + length;
    }
    return types;
}

k32u Le32(const std::vector<unsigned char>& b, size_t at)
{
    // BMP numbers are little-endian, the reverse of Be32.
    return k32u(b[at]) | (k32u(b[at + 1]) << 8) | (k32u(b[at + 2]) << 16) | (k32u(b[at + 3]) << 24);
}

k16u Le16(const std::vector<unsigned char>& b, size_t at)
{
    return static_cast<k16u>(b[at] | (b[at + 1] << 8));
}

/* The ramp, segment by segment: (red, green, blue) of step t. */
void Ramp(int t, int rgb[3])
{
    // The ramp has 7 segments of 256 steps, 1792 in all, and f is the position within a segment.
    // Step 1000 is in segment 3 with f = 1000 - 768 = 232, which gives (232, 255, 0).
    const int f = t % 256;
    const int table[7][3][2] = {
        /* per channel: constant value or -1 for f, -2 for 255 - f, -3 for t */
        {{0, 0}, {0, 0}, {-3, 0}}, {{0, 0}, {-1, 0}, {255, 0}}, {{0, 0}, {255, 0}, {-2, 0}},
        {{-1, 0}, {255, 0}, {0, 0}}, {{255, 0}, {-2, 0}, {0, 0}}, {{255, 0}, {0, 0}, {-1, 0}},
        {{255, 0}, {-1, 0}, {255, 0}}};
    // Steps outside the table are settled before it is indexed: black below the ramp, white from
    // 1792 up.
    if (t < 0) { rgb[0] = rgb[1] = rgb[2] = 0; return; }
    if (t >= 1792) { rgb[0] = rgb[1] = rgb[2] = 255; return; }
    for (int k = 0; k < 3; ++k)
    {
        const int code = table[t / 256][k][0];
        rgb[k] = code == -1 ? f : code == -2 ? 255 - f : code == -3 ? t : code;
    }
}

// The expected colour of an unsigned height, where 0 is the null value and an empty range gives
// black.
void ExpectedRgb(k16u v, k16u min, k16u max, int rgb[3])
{
    if (v == 0 || max <= min) { rgb[0] = rgb[1] = rgb[2] = 0; return; }
    // Scales min to step 0 and max to step 1792, dropping the fraction. With a range of 100 to
    // 500, the value 300 becomes 200 * 1792 / 400 = 896, which is (128, 255, 0).
    Ramp(static_cast<int>((double(v) - min) * 1792.0 / (double(max) - min)), rgb);
}
}

TEST(ImageColors, SpectrumSteps)
{
    struct Step { k16u v; k32u rgb; } steps[] = {
        {0, 0x000000}, {255, 0x0000FF}, {256, 0x0000FF}, {768, 0x00FF00}, {1000, 0xE8FF00}, {1280, 0xFF0000},
        {1536, 0xFF00FF}, {1791, 0xFFFFFF}, {1792, 0xFFFFFF}, {5000, 0xFFFFFF}, {300, 0x002CFF}, {600, 0x00FFA7}};
    // With a range of 0 to 1792 each value is its own step. The last argument is the null value,
    // here one that no step uses.
    for (const Step& s : steps) EXPECT_EQ(QhlToColor(s.v, 0, 1792, 65535), s.rgb) << s.v;
    // A value equal to the null argument is black although it lies inside the range.
    EXPECT_EQ(QhlToColor(700, 0, 1792, 700), 0u);
    EXPECT_EQ(QhlToColor(700, 900, 900, 1), 0u);
    EXPECT_EQ(QhlToColor(700, 900, 100, 1), 0u);
    EXPECT_EQ(QhlToColor(100, 200, 1992, 1), 0u);   /* below the range */

    /* Every step of a wider range against the ramp written out here. */
    for (k32u v = 1; v < 4000; v += 7)
    {
        int rgb[3];
        // The range is 3584 wide, so two neighbouring values share a step. The loop also runs
        // below 10 and above 3594 to cover both ends.
        ExpectedRgb(static_cast<k16u>(v), 10, 3594, rgb);
        EXPECT_EQ(QhlToColor(static_cast<k16u>(v), 10, 3594, 0), k32u(rgb[0] << 16 | rgb[1] << 8 | rgb[2])) << v;
    }

    const k16u values[4] = {0, 5, 1792, 900};
    kRgbInv colors[4];
    // The null value is 5 here, so the second colour is black but still opaque. 900 is 132 steps
    // into the segment that starts at 768, hence red 132.
    EXPECT_EQ(QhlToColors(values, 0, 1792, 5, colors, 4), kOK);
    EXPECT_TRUE(colors[0].r == 0 && colors[0].g == 0 && colors[0].b == 0 && colors[0].a == 255);
    EXPECT_TRUE(colors[1].r == 0 && colors[1].g == 0 && colors[1].b == 0 && colors[1].a == 255);
    EXPECT_TRUE(colors[2].r == 255 && colors[2].g == 255 && colors[2].b == 255 && colors[2].a == 255);
    EXPECT_TRUE(colors[3].r == 132 && colors[3].g == 255 && colors[3].b == 0 && colors[3].a == 255);
    EXPECT_EQ(QhlToColors(values, 7, 7, 5, colors, 4), kOK);
    // An empty range gives transparent black. The entries held alpha 255 from the call before, so
    // the zeros show that they were rewritten.
    for (const kRgbInv& c : colors) EXPECT_TRUE(c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0);
}

TEST(ImagePng, SixteenBitSaveIsBigEndianWithComment)
{
    ScratchUser user;
    Held img(MakeImage<k16s>(5, 3, [](kSize c, kSize r) -> k16s {
        // The row holds both ends of the k16s range and the values around zero, where a wrong
        // shift or byte order would show.
        const k16s row0[5] = {-32768, 32767, 0, -1, 1234};
        return r == 0 ? row0[c] : static_cast<k16s>(c * 100 - r * 1000);
    }));
    EXPECT_EQ(QhlImageSavePng(img, "/user/h.png"), kOK);
    const std::vector<unsigned char> file = user.Read("h.png");
    ASSERT_FALSE(file.empty());

    Decoded d = Decode(file, LCT_GREY, 16);
    ASSERT_EQ(d.error, 0u);
    EXPECT_EQ(d.fileBitDepth, 16u);
    EXPECT_EQ(d.fileType, LCT_GREY);
    ASSERT_EQ(d.width, 5u);
    ASSERT_EQ(d.height, 3u);
    // -32768 is stored as 0x0000 and 32767 as 0xFFFF.
    EXPECT_EQ(d.pixels[0], 0x00);
    EXPECT_EQ(d.pixels[1], 0x00);
    EXPECT_EQ(d.pixels[2], 0xFF);
    EXPECT_EQ(d.pixels[3], 0xFF);
    for (kSize r = 0; r < 3; ++r)
        for (kSize c = 0; c < 5; ++c)
        {
            const size_t at = 2 * (r * 5 + c);
            // The high byte comes first, and samples are shifted up by 32768: -1 is stored as
            // 32767, the bytes 7F FF.
            const int sample = (d.pixels[at] << 8) | d.pixels[at + 1];
            EXPECT_EQ(sample, Px<k16s>(img, c, r) + 32768) << c << "," << r;
        }
    ASSERT_EQ(d.texts.size(), 1u);
    EXPECT_EQ(d.texts[0].first, "Comment");
    EXPECT_EQ(d.texts[0].second, "Created by QdkHelperLib.");

    int blockHeader = -1;
    std::vector<std::string> chunks = ChunkTypes(file, &blockHeader);
    // The comment has to be in a compressed text chunk; the decoder alone would not show which
    // kind it was.
    EXPECT_NE(std::find(chunks.begin(), chunks.end(), "zTXt"), chunks.end());
    ASSERT_GE(blockHeader, 0);
    // Bit 0 marks the last block and the next two bits give the block type, where 0 means the data
    // is stored without compression.
    EXPECT_EQ((blockHeader >> 1) & 3, 0) << "stored deflate block";
}

TEST(ImagePng, RoundTripsAndFailures)
{
    ScratchUser user;
    cv::Mat heights = RandomMat(9, 13, CV_16S, 60, -32768, 32767);
    // Random values may miss the two ends of the range, so they are set by hand.
    heights.at<k16s>(0, 0) = -32768;
    heights.at<k16s>(8, 12) = 32767;
    Held img(FromMat(heights));
    ASSERT_EQ(QhlImageSavePng(img, "/user/round.png"), kOK);
    kImage loaded = kNULL;
    ASSERT_EQ(QhlImageLoadPng(&loaded, "/user/round.png"), kOK);
    // The loader creates the image for its caller, so it is put in a holder straight away, before
    // a check can leave the test.
    Held holdLoaded(loaded);
    EXPECT_EQ(kImage_PixelType(loaded), kTypeOf(k16s));
    EXPECT_TRUE(SameImage(loaded, heights));

    /* k16u is written as it stands and comes back shifted into k16s. */
    cv::Mat u = RandomMat(4, 6, CV_16U, 61, 0, 65535);
    Held uimg(FromMat(u));
    ASSERT_EQ(QhlImageSavePng(uimg, "/user/u.png"), kOK);
    kImage uback = kNULL;
    ASSERT_EQ(QhlImageLoadPng(&uback, "/user/u.png"), kOK);
    Held holdU(uback);
    cv::Mat shifted;
    // The difference can be negative, which CV_16U cannot hold, so the subtraction is done in 32
    // bits. A stored 40000 comes back as 7232.
    u.convertTo(shifted, CV_32S);
    shifted -= 32768;
    shifted.convertTo(shifted, CV_16S);
    EXPECT_TRUE(SameImage(uback, shifted));

    /* 8-bit grey: written and decodable, but loading it gives no height image. */
    cv::Mat bytes = RandomMat(7, 5, CV_8U, 62, 0, 255);
    Held b(FromMat(bytes));
    ASSERT_EQ(QhlImageSavePng(b, "/user/b.png"), kOK);
    Decoded d = Decode(user.Read("b.png"), LCT_GREY, 8);
    ASSERT_EQ(d.error, 0u);
    EXPECT_EQ(d.fileBitDepth, 8u);
    // 7 rows of 5 bytes; the matrix was created in one piece, so its rows follow each other
    // without gaps.
    EXPECT_EQ(0, std::memcmp(d.pixels.data(), bytes.data, 35));
    // The refused loads below all use this variable, and it must still be null after them.
    kImage untouched = kNULL;
    EXPECT_EQ(QhlImageLoadPng(&untouched, "/user/b.png"), kERROR);
    EXPECT_EQ(untouched, nullptr);

    EXPECT_EQ(QhlImageLoadPng(&untouched, "/user/missing.png"), kERROR);
    EXPECT_EQ(kFile_Save("/user/junk.png", "not a png", 9), kOK);
    EXPECT_EQ(QhlImageLoadPng(&untouched, "/user/junk.png"), kERROR);
    EXPECT_EQ(untouched, nullptr);

    /* Unsupported pixel types write nothing and still succeed. */
    Held f(ConstImage<k32f>(3, 3, 1.0f));
    // So kOK from this function does not prove that a file exists.
    EXPECT_EQ(QhlImageSavePng(f, "/user/f.png"), kOK);
    EXPECT_FALSE(user.Exists("f.png"));

    /* A path that the file layer refuses is a failure, not a success. */
    EXPECT_EQ(QhlImageSavePng(img, "/user/../escape.png"), kERROR);
    // The writer does not create missing directories.
    EXPECT_EQ(QhlImageSavePng(img, "/user/no-such-dir/x.png"), kERROR);
}

TEST(ImagePng, HeaderSizesTheFileCannotHoldAreRefused)
{
    ScratchUser user;
    /* A valid 16-bit grey 2 x 2 file whose header is then made to declare another size (its CRC
     * kept valid): rows that such a small file could never carry are refused, not allocated. */
    const unsigned char pixels[8] = {0x80, 0, 0x80, 1, 0x80, 2, 0x80, 3};
    std::vector<unsigned char> png;
    ASSERT_EQ(lodepng::encode(png, pixels, 2, 2, LCT_GREY, 16), 0u);
    auto declare = [&](unsigned width, unsigned height) {
        std::vector<unsigned char> file = png;
        /* Signature, then the IHDR chunk: length, "IHDR", width, height, ... */
        for (std::size_t i = 0; i < 4; ++i)
        {
            // The width is at byte 16, after 8 bytes of signature, 4 of length and 4 of type, and
            // the height follows at 20. Both are big-endian: 60000 becomes 00 00 EA 60.
            file.at(16 + i) = static_cast<unsigned char>(width >> (24 - 8 * i));
            file.at(20 + i) = static_cast<unsigned char>(height >> (24 - 8 * i));
        }
        // The CRC covers the changed fields. With the old one the file could be refused for its
        // checksum, and the size would not be what is tested.
        lodepng_chunk_generate_crc(&file.at(8));
        return file;
    };
    const struct
    {
        unsigned width, height;
    } cases[] = {{60000, 60000}, {1u << 30, 4}, {4, 1u << 30}, {8192, 8193}};
    for (const auto& c : cases)
    {
        const std::vector<unsigned char> file = declare(c.width, c.height);
        ASSERT_EQ(kFile_Save("/user/big.png", file.data(), file.size()), kOK);
        kImage image = kNULL;
        EXPECT_EQ(QhlImageLoadPng(&image, "/user/big.png"), kERROR) << c.width << " x " << c.height;
        EXPECT_EQ(image, nullptr);
    }
    /* The unchanged file still reads. */
    const std::vector<unsigned char> same = declare(2, 2);
    ASSERT_EQ(kFile_Save("/user/small.png", same.data(), same.size()), kOK);
    kImage image = kNULL;
    ASSERT_EQ(QhlImageLoadPng(&image, "/user/small.png"), kOK);
    Held hold(image);
    EXPECT_EQ(kImage_Width(image), 2u);
    // The last sample is 0x8003, and taking off 32768 leaves 3.
    EXPECT_EQ(*static_cast<k16s*>(kImage_At(image, 1, 1)), 3);
}

TEST(ImagePng, SpectrumImages)
{
    ScratchUser user;
    /* No valid pixel: every pixel transparent black. */
    Held empty(ConstImage<k16u>(6, 4, 0));
    ASSERT_EQ(QhlImageSaveSpectrumPng(empty, "/user/empty.png"), kOK);
    Decoded e = Decode(user.Read("empty.png"), LCT_RGBA, 8);
    ASSERT_EQ(e.error, 0u);
    ASSERT_EQ(e.pixels.size(), 6u * 4 * 4);
    for (unsigned char v : e.pixels) EXPECT_EQ(v, 0);
    ASSERT_EQ(e.texts.size(), 1u);
    EXPECT_EQ(e.texts[0].second, "Created by QdkHelperLib.");

    /* k16s: shifted to unsigned, the null opaque black, the rest on the ramp over the valid range. */
    cv::Mat heights = RandomMat(5, 7, CV_16S, 63, -2000, 2000);
    // Sets one null pixel, so that case occurs whatever the random values are.
    heights.at<k16s>(1, 1) = -32768;
    Held h(FromMat(heights));
    ASSERT_EQ(QhlImageSaveSpectrumPng(h, "/user/s.png"), kOK);
    Decoded s = Decode(user.Read("s.png"), LCT_RGBA, 8);
    ASSERT_EQ(s.error, 0u);
    ASSERT_EQ(s.width, 7u);
    cv::Mat u;
    heights.convertTo(u, CV_32S);
    u += 32768;
    double lo = 1e9, hi = -1e9;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 7; ++c)
            if (u.at<int>(r, c) != 0) { lo = std::min(lo, double(u.at<int>(r, c))); hi = std::max(hi, double(u.at<int>(r, c))); }
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 7; ++c)
        {
            const unsigned char* px = &s.pixels[4 * (r * 7 + c)];
            int rgb[3];
            ExpectedRgb(static_cast<k16u>(u.at<int>(r, c)), static_cast<k16u>(lo), static_cast<k16u>(hi), rgb);
            EXPECT_EQ(px[0], rgb[0]) << c << "," << r;
            EXPECT_EQ(px[1], rgb[1]) << c << "," << r;
            EXPECT_EQ(px[2], rgb[2]) << c << "," << r;
            // Alpha is 255 for the null pixel as well; the fully transparent result above belongs
            // to an image with no valid pixel.
            EXPECT_EQ(px[3], 255);
        }

    /* k64f: onto 1..65535 first; the smallest value black, the largest white. */
    Held d(MakeImage<k64f>(3, 1, [](kSize c, kSize) { const k64f v[3] = {2.0, 3.0, 4.0}; return v[c]; }));
    ASSERT_EQ(QhlImageSaveSpectrumPng(d, "/user/d.png"), kOK);
    Decoded dd = Decode(user.Read("d.png"), LCT_RGBA, 8);
    ASSERT_EQ(dd.error, 0u);
    const unsigned char expected[12] = {0, 0, 0, 255, 0, 255, 255 - 255, 255, 255, 255, 255, 255};
    int rgbMid[3];
    // 3.0 is halfway from 2.0 to 4.0 and lands on 1 + 65534 / 2 = 32768, which is step 896 of the
    // ramp.
    ExpectedRgb(32768, 1, 65535, rgbMid);
    EXPECT_EQ(dd.pixels[0], expected[0]);
    EXPECT_EQ(dd.pixels[3], 255);
    EXPECT_EQ(dd.pixels[4], rgbMid[0]);
    EXPECT_EQ(dd.pixels[5], rgbMid[1]);
    EXPECT_EQ(dd.pixels[6], rgbMid[2]);
    EXPECT_EQ(dd.pixels[8], 255);
    EXPECT_EQ(dd.pixels[9], 255);
    EXPECT_EQ(dd.pixels[10], 255);

    Held bytes(ConstImage<k8u>(3, 3, 9));
    EXPECT_EQ(QhlImageSaveSpectrumPng(bytes, "/user/k8.png"), kOK);
    // As with the plain PNG writer, an unsupported pixel type returns kOK and leaves no file.
    EXPECT_FALSE(user.Exists("k8.png"));
    EXPECT_EQ(QhlImageSaveSpectrumPng(h, "/user/../escape.png"), kERROR);
}

TEST(ImageBmp, SpectrumBmpLayout)
{
    ScratchUser user;
    // The top row is 100 to 140 in tens. The bottom row is 500 with one null in the middle, so the
    // valid range is 100 to 500.
    Held img(MakeImage<k16u>(5, 2, [](kSize c, kSize r) { return static_cast<k16u>(r == 0 ? 100 + c * 10 : (c == 2 ? 0 : 500)); }));
    ASSERT_EQ(QhlImageSaveSpectrumBmp(img, "/user/s.bmp"), kOK);
    const std::vector<unsigned char> b = user.Read("s.bmp");
    // 5 pixels of 3 bytes make 15, padded to a multiple of 4 gives 16 per row: 54 + 2 * 16 = 86.
    ASSERT_EQ(b.size(), 86u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(Le32(b, 2), 86u);
    EXPECT_EQ(Le32(b, 6), 0u);
    // Pixel data starts at 54, after a 14-byte file header and the 40-byte info header whose size
    // is checked next.
    EXPECT_EQ(Le32(b, 10), 54u);
    EXPECT_EQ(Le32(b, 14), 40u);
    EXPECT_EQ(Le32(b, 18), 5u);
    EXPECT_EQ(Le32(b, 22), 2u);
    EXPECT_EQ(Le16(b, 26), 1u);
    EXPECT_EQ(Le16(b, 28), 24u);
    EXPECT_EQ(Le32(b, 30), 0u);
    // The size of the pixel data counts the padding: 2 * 16 = 32.
    EXPECT_EQ(Le32(b, 34), 32u);
    // The last four header fields, resolution and palette counts, are left at zero.
    for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(Le32(b, at), 0u);
    /* Bottom row first, B G R per pixel, one padding byte per row. */
    for (kSize i = 0; i < 2; ++i)
    {
        // BMP rows run upwards, so stored row 0 is image row 1.
        const kSize row = 1 - i;
        for (kSize c = 0; c < 5; ++c)
        {
            int rgb[3];
            ExpectedRgb(Px<k16u>(img, c, row), 100, 500, rgb);
            const size_t at = 54 + i * 16 + 3 * c;
            EXPECT_EQ(b[at], rgb[2]) << c << "," << row;
            EXPECT_EQ(b[at + 1], rgb[1]) << c << "," << row;
            EXPECT_EQ(b[at + 2], rgb[0]) << c << "," << row;
        }
        EXPECT_EQ(b[54 + i * 16 + 15], 0);
    }
    /* The bottom row's last pixel is the maximum, white; the top row's first the minimum, black. */
    EXPECT_EQ(b[54 + 12], 255);
    EXPECT_EQ(b[54 + 16], 0);

    /* k16s, an all-null image, other types and an unopenable path. */
    Held s(ConstImage<k16s>(3, 3, -32768));
    ASSERT_EQ(QhlImageSaveSpectrumBmp(s, "/user/null.bmp"), kOK);
    const std::vector<unsigned char> n = user.Read("null.bmp");
    // A row of 3 pixels takes 9 bytes and is padded to 12.
    ASSERT_EQ(n.size(), 54u + 3 * 12);
    for (size_t at = 54; at < n.size(); ++at) EXPECT_EQ(n[at], 0);
    Held bytes(ConstImage<k8u>(3, 3, 9));
    EXPECT_EQ(QhlImageSaveSpectrumBmp(bytes, "/user/k8.bmp"), kOK);
    EXPECT_FALSE(user.Exists("k8.bmp"));
    // For the BMP writer the test fixes only that the call fails, not with which status.
    EXPECT_NE(QhlImageSaveSpectrumBmp(img, "/user/../escape.bmp"), kOK);
    EXPECT_NE(QhlImageSaveSpectrumBmp(img, "/user/no-such-dir/x.bmp"), kOK);
}

TEST(ImageBmp, ExportAndHeightMap)
{
    ScratchUser user;
    Held bytes(MakeImage<k8u>(4, 4, [](kSize c, kSize r) { return static_cast<k8u>(c * 16 + r); }));
    EXPECT_EQ(QhlImageSaveBmp(bytes, "/user/e.bmp"), kOK);
    const std::vector<unsigned char> e = user.Read("e.bmp");
    ASSERT_GE(e.size(), 54u);
    EXPECT_EQ(e[0], 'B');
    Held f(ConstImage<k64f>(2, 2, 1.0));
    // This writer reports an unsupported pixel type as a failure, unlike the spectrum writers,
    // which return kOK.
    EXPECT_NE(QhlImageSaveBmp(f, "/user/f.bmp"), kOK);

    /* Heights -32768 (null), 0 and 100 over a 3 x 2 input: an 8 x 8 grey map of 0, 0 and 255. */
    SurfaceRig rig(3, 2, [](kSize c, kSize r) -> k16s { return r ? 0 : (c == 0 ? -32768 : (c == 1 ? 0 : 100)); });
    EXPECT_EQ(QhlImageSaveHeightMapFromItem(rig.item, "/user/map.bmp"), kOK);
    const std::vector<unsigned char> m = user.Read("map.bmp");
    // Checked before the header fields are read, so the reads below stay inside the file.
    ASSERT_GE(m.size(), 54u + 64);
    EXPECT_EQ(Le32(m, 18), 8u);
    EXPECT_EQ(Le32(m, 22), 8u);
    EXPECT_EQ(Le16(m, 28), 8u);
    // An 8-bit BMP has a palette between header and pixels, so the start of the pixels is taken
    // from the header instead of assuming 54.
    const k32u data = Le32(m, 10);
    // Rows of 8 one-byte pixels need no padding, so 8 rows are exactly 64 bytes.
    ASSERT_EQ(m.size(), data + 64);
    /* Rows bottom-up: image row 0 is the last stored row. */
    EXPECT_EQ(m[data + 7 * 8 + 0], 0);
    EXPECT_EQ(m[data + 7 * 8 + 1], 0);
    // 100 is the highest valid height and becomes 255; the lowest, 0, becomes 0 and so looks the
    // same as the null next to it.
    EXPECT_EQ(m[data + 7 * 8 + 2], 255);
    // Image row 1 has height 0 in this column, which shows that the rows were not swapped.
    EXPECT_EQ(m[data + 6 * 8 + 2], 0);
    // A missing item is reported as a failure.
    EXPECT_NE(QhlImageSaveHeightMapFromItem(kNULL, "/user/none.bmp"), kOK);
    EXPECT_NE(QhlImageSaveHeightMapFromItem(rig.item, "/user/../escape.bmp"), kOK);
}
