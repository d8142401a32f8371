/*
 * Turns a grid of 16-bit heights into an RGB picture, draws a tool's graphics over it, and encodes
 * and writes the results. The constructor colours the cells, then Draw passes each shape to a
 * routine that maps world points with ToPixel, stamps the shape into a mask and calls Blend on the
 * box around it. That mask is shared by all the drawing routines and has to be zero again before
 * the next one starts. Encoders return byte vectors, which OutputDirectory writes relative to a
 * directory descriptor it holds open.
 */
#include "QdkHostDraw.h"
#include "QdkHostText.h"

#include <Qdk/QdkGraphic.h>

#include <lodepng.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace QdkHost
{
namespace
{
/* Sub-pixel drawing: coordinates carry 4 fractional bits. */
constexpr int kShift = 4;
// Fixed-point units in a pixel, 16, so pixel position 2.5 becomes 40.
constexpr double kOne = 1 << kShift;
/* Points further than this many pixels outside the picture are left out. */
constexpr double kFar = 1 << 20;

struct Colour
{
    int r, g, b, a;
};

// Splits the packed value from the top byte down as alpha, red, green, blue: 0xFF00FFFF gives a
// 255, r 0, g 255, b 255.
Colour FromArgb(k32u argb)
{
    return Colour{static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF), static_cast<int>(argb & 0xFF),
                  static_cast<int>(argb >> 24)};
}

// Reads errno as it stands, so it has to run before another library call can overwrite it.
std::string Reason()
{
    return std::strerror(errno);
}
}

// Searches the libraries already loaded with global visibility and gives null when none has the
// symbol. The parameter types are part of the mangled name, so a changed signature needs a changed
// string here.
ToColorFx SystemToColor()
{
    // The helper library is C++: this is the name of k32u QhlToColor(k16u, k16u, k16u, k16u).
    return reinterpret_cast<ToColorFx>(dlsym(RTLD_DEFAULT, "_Z10QhlToColortttt"));
}

// Both pictures have the grid's size, one pixel per cell, and the drawing routines rely on that
// when they share coordinates between them.
struct FramePicture::Impl
{
    SurfaceGrid grid;
    cv::Mat rgb;    /* CV_8UC3, channels R, G, B */
    cv::Mat mask;   /* CV_8UC1, zero between drawings */

    /* The picture position of a world point, in fixed point; false when it cannot be drawn. */
    bool ToPixel(double x, double y, cv::Point& p) const
    {
        const double px = (x - grid.offset.x) / grid.scale.x;
        // World y grows upwards and picture rows downwards: with 100 rows, a point at offset.y
        // lands on row 99, the bottom one.
        const double py = static_cast<double>(grid.rows) - 1 - (y - grid.offset.y) / grid.scale.y;
        // A NaN would pass the range test below, as every comparison with it is false, and then
        // reach lround, which has no defined result for it.
        if (!std::isfinite(px) || !std::isfinite(py)) return false;
        // Bounds the position before it is scaled by 16, so that a distant point does not overflow
        // the int coordinates.
        if (px < -kFar || py < -kFar || px > rgb.cols + kFar || py > rgb.rows + kFar) return false;
        p = cv::Point(static_cast<int>(std::lround(px * kOne)), static_cast<int>(std::lround(py * kOne)));
        return true;
    }

    /* Blends the colour into the picture where the mask is set, within the box (fixed point
     * corners, grown by `margin` pixels), and clears the mask there. */
    void Blend(cv::Point low, cv::Point high, int margin, Colour colour)
    {
        // The shift rounds down to a whole pixel and the clamp keeps the box inside the picture:
        // low.x 40 with margin 3 gives 2 - 3 = -1, so 0.
        const int x0 = std::max(0, (low.x >> kShift) - margin);
        const int y0 = std::max(0, (low.y >> kShift) - margin);
        // The extra pixel makes up for the fraction the shift drops: 47 is almost pixel 3 but
        // shifts to 2. A box wholly outside the picture ends up with its start past its end, and
        // the loops do nothing.
        const int x1 = std::min(rgb.cols - 1, (high.x >> kShift) + margin + 1);
        const int y1 = std::min(rgb.rows - 1, (high.y >> kShift) + margin + 1);
        const int a = colour.a;
        for (int y = y0; y <= y1; ++y)
        {
            unsigned char* m = mask.ptr<unsigned char>(y);
            unsigned char* p = rgb.ptr<unsigned char>(y);
            for (int x = x0; x <= x1; ++x)
            {
                if (!m[x]) continue;
                // Clearing as it goes restores the zero mask for the next drawing. A pixel left
                // set outside the box would be coloured by a later shape.
                m[x] = 0;
                unsigned char* c = p + 3 * x;
                // Adding 127 rounds to the nearest value. With a 128, colour 200 over 100 gives
                // (25600 + 12700 + 127) / 255 = 150; a 255 gives the colour itself and a 0 leaves
                // the pixel as it was.
                c[0] = static_cast<unsigned char>((a * colour.r + (255 - a) * c[0] + 127) / 255);
                c[1] = static_cast<unsigned char>((a * colour.g + (255 - a) * c[1] + 127) / 255);
                c[2] = static_cast<unsigned char>((a * colour.b + (255 - a) * c[2] + 127) / 255);
            }
        }
    }

    // Callers start with low at INT32_MAX and high at INT32_MIN, so the first point sets both
    // corners, and low.x > high.x still means that no point was added.
    void Extend(const cv::Point& p, cv::Point& low, cv::Point& high) const
    {
        low.x = std::min(low.x, p.x);
        low.y = std::min(low.y, p.y);
        high.x = std::max(high.x, p.x);
        high.y = std::max(high.y, p.y);
    }

    // Stamps all points before the single Blend, so that where translucent points overlap the
    // colour is applied once, not once per point.
    void DrawPointSet(QdkGraphicPointSet set)
    {
        const kPoint3d32f* points = QdkGraphicPointSet_Points(set);
        const kSize count = QdkGraphicPointSet_Count(set);
        if (!points || count == 0) return;
        // A size that is not finite counts as 1, and the rest is held to 1 to 1000 pixels: 0.2
        // becomes 1 and 5000 becomes 1000.
        const double size = std::clamp(std::isfinite(QdkGraphicPointSet_Size(set)) ? QdkGraphicPointSet_Size(set) : 1.0f, 1.0f, 1000.0f);
        const bool round = QdkGraphicPointSet_Shape(set) == 2;
        // Half the size in fixed point: size 5 gives 40 units, or 2.5 pixels to each side of the
        // centre.
        const int half = static_cast<int>(std::lround(size / 2 * kOne));
        cv::Point low(INT32_MAX, INT32_MAX), high(INT32_MIN, INT32_MIN);
        for (kSize i = 0; i < count; ++i)
        {
            cv::Point p;
            if (!ToPixel(points[i].x, points[i].y, p)) continue;
            if (round) cv::circle(mask, p, half, cv::Scalar(255), cv::FILLED, cv::LINE_8, kShift);
            else cv::rectangle(mask, p - cv::Point(half, half), p + cv::Point(half, half), cv::Scalar(255), cv::FILLED, cv::LINE_8, kShift);
            Extend(p, low, high);
        }
        // The box holds only the centres, so the margin has to cover the half size around them:
        // size 5 reaches 2.5 pixels and gets a margin of 7.
        if (low.x <= high.x) Blend(low, high, static_cast<int>(size) + 2, FromArgb(QdkGraphicPointSet_Colour(set)));
    }

    // Splits the points into runs at each one that cannot be mapped, so that no segment bridges
    // the gap: five points with the third left out give two runs of two.
    void DrawLineSet(QdkGraphicLineSet set)
    {
        const kPoint3d32f* points = QdkGraphicLineSet_Points(set);
        const kSize count = QdkGraphicLineSet_Count(set);
        if (!points || count == 0) return;
        const double width = std::clamp(std::isfinite(QdkGraphicLineSet_Width(set)) ? QdkGraphicLineSet_Width(set) : 1.0f, 1.0f, 100.0f);
        const int thickness = static_cast<int>(std::lround(width));
        std::vector<std::vector<cv::Point>> runs(1);
        cv::Point low(INT32_MAX, INT32_MAX), high(INT32_MIN, INT32_MIN);
        for (kSize i = 0; i < count; ++i)
        {
            cv::Point p;
            if (!ToPixel(points[i].x, points[i].y, p))
            {
                // Opens a new run only after a used one, so several left-out points in a row make
                // a single break.
                if (!runs.back().empty()) runs.emplace_back();
                continue;
            }
            runs.back().push_back(p);
            Extend(p, low, high);
        }
        if (low.x > high.x) return;
        cv::polylines(mask, runs, false, cv::Scalar(255), thickness, cv::LINE_8, kShift);
        Blend(low, high, thickness + 2, FromArgb(QdkGraphicLineSet_Colour(set)));
    }

    /* The outline of the plane over the frame's x-y box: seen from above, the box's border. */
    void DrawPlane(QdkGraphicPlane plane)
    {
        const kPoint3d32f n = QdkGraphicPlane_Normal(plane);
        const k32f d = QdkGraphicPlane_Distance(plane);
        // A plane with n.z of 0 stands upright and has no outline from above. The normal and
        // distance decide only whether to draw; the corners come from the grid alone.
        if (!(n.z != 0) || !std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z) || !std::isfinite(d)) return;
        const double x0 = grid.offset.x;
        const double y0 = grid.offset.y;
        // The far corners sit on the last cell, not one past it: with offset 0, scale 0.5 and 100
        // columns, x1 is 49.5, which maps to column 99.
        const double x1 = grid.offset.x + static_cast<double>(grid.columns - 1) * grid.scale.x;
        const double y1 = grid.offset.y + static_cast<double>(grid.rows - 1) * grid.scale.y;
        std::vector<cv::Point> corners;
        cv::Point low(INT32_MAX, INT32_MAX), high(INT32_MIN, INT32_MIN);
        // The corners go round the box in order, as the closed polyline joins neighbours and would
        // otherwise cross the middle.
        for (const auto& [x, y] : {std::pair<double, double>{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})
        {
            cv::Point p;
            // One corner that cannot be mapped drops the whole outline. Nothing has been stamped
            // yet, so the mask is still zero.
            if (!ToPixel(x, y, p)) return;
            corners.push_back(p);
            Extend(p, low, high);
        }
        cv::polylines(mask, corners, true, cv::Scalar(255), 1, cv::LINE_8, kShift);
        Blend(low, high, 2, FromArgb(kPlaneColour));
    }

    void DrawLabel(QdkGraphicLabel label)
    {
        std::string text = QdkGraphicLabel_Text(label) ? QdkGraphicLabel_Text(label) : "";
        if (text.size() > 256) text.resize(256);
        for (char& c : text)
        {
            // Bytes above 126 are caught whether char is signed or not, and a two-byte UTF-8
            // letter shows as two question marks.
            if (c < 32 || c > 126) c = '?';
        }
        if (text.empty()) return;
        const kPoint3d64f position = QdkGraphicLabel_Position(label);
        cv::Point p;
        if (!ToPixel(position.x, position.y, p)) return;
        // putText takes whole pixels, so the fraction is dropped. The point is the left end of the
        // text's baseline.
        const cv::Point origin(p.x >> kShift, p.y >> kShift);
        int baseline = 0;
        const cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, 0.4, 1, &baseline);
        cv::putText(mask, text, origin, cv::FONT_HERSHEY_SIMPLEX, 0.4, cv::Scalar(255), 1, cv::LINE_8);
        const int one = 1 << kShift;
        // Back to fixed point, which Blend expects. Rows grow downwards, so the text height is
        // subtracted here and the part below the baseline added to the other corner.
        const cv::Point low((origin.x - 1) * one, (origin.y - size.height - 1) * one);
        const cv::Point high((origin.x + size.width + 1) * one, (origin.y + baseline + 1) * one);
        // Glyphs may reach a little past the measured box: a margin of a text height keeps
        // every drawn pixel inside the blended (and cleared) box.
        Blend(low, high, size.height + 4, FromArgb(0xFFFFFFFFu));
    }
};

// Makes one pass for the range of valid heights, one to build the colour table and one to fill the
// pixels; each needs the result of the one before.
FramePicture::FramePicture(const SurfaceView& data, ToColorFx toColor) : _impl(new Impl)
{
    Impl& d = *_impl;
    d.grid = data.grid;
    const int width = static_cast<int>(data.grid.columns);
    const int height = static_cast<int>(data.grid.rows);
    d.rgb.create(height, width, CV_8UC3);
    d.mask = cv::Mat::zeros(height, width, CV_8UC1);

    // The spectrum over the frame's valid raw heights, one colour per raw value.
    const kSize count = data.grid.columns * data.grid.rows;
    // Start values just outside the shifted range 0 to 65535, so without a valid cell high stays
    // below low and the table stays empty.
    int low = 65536;
    int high = -1;
    for (kSize i = 0; data.cells && i < count; ++i)
    {
        if (data.cells[i] == k16S_NULL) continue;
        low = std::min(low, data.cells[i] + 32768);
        high = std::max(high, data.cells[i] + 32768);
    }
    // Entry 0 belongs to low: a range of 100 to 103 gives four entries, and 102 is found at index
    // 2.
    std::vector<k32u> table(high >= low ? static_cast<kSize>(high - low + 1) : 0);
    for (kSize v = 0; v < table.size(); ++v)
    {
        // Called once per value in the range rather than once per cell. Without a colour function,
        // valid cells turn black.
        table[v] = toColor ? toColor(static_cast<k16u>(low + static_cast<int>(v)), static_cast<k16u>(low), static_cast<k16u>(high), 0) : 0;
    }
    for (int y = 0; y < height; ++y)
    {
        // Picture row 0 is the surface's last row: y up.
        const k16s* row = data.cells ? data.cells + static_cast<kSize>(height - 1 - y) * data.grid.columns : nullptr;
        unsigned char* out = d.rgb.ptr<unsigned char>(y);
        for (int x = 0; x < width; ++x)
        {
            // The null test has to come before the lookup: null cells were left out of the range,
            // so their index would fall outside the table.
            const k32u c = !row || row[x] == k16S_NULL ? kNullColour : table[static_cast<kSize>(row[x] + 32768 - low)];
            out[3 * x] = static_cast<unsigned char>(c >> 16);
            out[3 * x + 1] = static_cast<unsigned char>(c >> 8);
            out[3 * x + 2] = static_cast<unsigned char>(c);
        }
    }
}

// Defined here, where Impl is complete, because unique_ptr has to see the whole type to delete it.
FramePicture::~FramePicture() = default;

FramePicture::FramePicture(const FramePicture& other) : _impl(new Impl)
{
    _impl->grid = other._impl->grid;
    // Copying a cv::Mat shares its pixels, so without clone a drawing on one picture would show up
    // in the other.
    _impl->rgb = other._impl->rgb.clone();
    _impl->mask = cv::Mat::zeros(other._impl->mask.size(), CV_8UC1);
}

// Later kinds cover earlier ones: point sets lie lowest, then line sets, plane outlines and
// labels. A null graphic or a null entry is skipped.
void FramePicture::Draw(QdkGraphic graphic)
{
    if (!graphic) return;
    for (kSize i = 0; i < QdkGraphic_PointSetCount(graphic); ++i)
    {
        if (QdkGraphicPointSet set = QdkGraphic_PointSetAt(graphic, i)) _impl->DrawPointSet(set);
    }
    for (kSize i = 0; i < QdkGraphic_LineSetCount(graphic); ++i)
    {
        if (QdkGraphicLineSet set = QdkGraphic_LineSetAt(graphic, i)) _impl->DrawLineSet(set);
    }
    for (kSize i = 0; i < QdkGraphic_PlaneCount(graphic); ++i)
    {
        if (QdkGraphicPlane plane = QdkGraphic_PlaneAt(graphic, i)) _impl->DrawPlane(plane);
    }
    for (kSize i = 0; i < QdkGraphic_LabelCount(graphic); ++i)
    {
        if (QdkGraphicLabel label = QdkGraphic_LabelAt(graphic, i)) _impl->DrawLabel(label);
    }
}

kSize FramePicture::Width() const
{
    return static_cast<kSize>(_impl->rgb.cols);
}

kSize FramePicture::Height() const
{
    return static_cast<kSize>(_impl->rgb.rows);
}

// Computes the position without a range check, so x must be below Width and y below Height.
k32u FramePicture::Pixel(kSize x, kSize y) const
{
    const unsigned char* c = _impl->rgb.ptr<unsigned char>(static_cast<int>(y)) + 3 * x;
    return (static_cast<k32u>(c[0]) << 16) | (static_cast<k32u>(c[1]) << 8) | c[2];
}

std::vector<unsigned char> FramePicture::EncodePng() const
{
    std::vector<unsigned char> png;
    const cv::Mat& rgb = _impl->rgb;
    // The encoder takes one block without gaps between rows, which holds because the matrix comes
    // from create or clone. The channels are already in R, G, B order.
    const unsigned error = lodepng::encode(png, rgb.data, static_cast<unsigned>(rgb.cols), static_cast<unsigned>(rgb.rows), LCT_RGB, 8);
    if (error != 0) throw Error(std::string("cannot encode a picture: ") + lodepng_error_text(error));
    return png;
}

OutputDirectory::OutputDirectory(const std::string& path) : _path(path)
{
    if (path.empty()) throw Error("an output directory needs a name");
    std::error_code error;
    // A directory that already exists is not an error here.
    std::filesystem::create_directories(path, error);
    if (error) throw Error("cannot create directory \"" + path + "\": " + error.message());
    // Holding the descriptor ties later writes to this directory even if its path is renamed or
    // replaced. O_DIRECTORY makes the open fail on anything else.
    _fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (_fd < 0) throw Error("cannot open directory \"" + path + "\": " + Reason());
}

OutputDirectory::~OutputDirectory()
{
    if (_fd >= 0) close(_fd);
}

// Truncates an existing file before writing, so a failure part way leaves incomplete contents
// under that name.
void OutputDirectory::Write(const std::string& name, const std::vector<unsigned char>& bytes) const
{
    const std::string shown = _path + "/" + name;
    // The NUL test matters because c_str() would end the name there and a different file would be
    // opened.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    {
        throw Error("cannot write \"" + shown + "\": not a plain file name");
    }
    // Relative to the directory and never through a link, so that nothing lands outside it.
    const int fd = openat(_fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw Error("cannot write \"" + shown + "\": " + Reason());
    std::size_t done = 0;
    // write may take only part of the data: if 600 of 1000 bytes go out, the next round starts at
    // 600. Empty input leaves an empty file.
    while (done < bytes.size())
    {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 counts as a failure too, as repeating it might never end.
        if (n <= 0)
        {
            // Taken before close, which may change errno.
            const std::string reason = n < 0 ? Reason() : "nothing written";
            close(fd);
            throw Error("cannot write \"" + shown + "\": " + reason);
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts as well.
    if (close(fd) != 0) throw Error("cannot write \"" + shown + "\": " + Reason());
}

void OutputDirectory::Write(const std::string& name, const std::string& text) const
{
    Write(name, std::vector<unsigned char>(text.begin(), text.end()));
}

// Different names can end up equal, as "a.b" and "ab" do, and ".." becomes "unnamed" because dots
// are dropped.
std::string SafeName(const std::string& name)
{
    std::string safe;
    for (char c : name)
    {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') safe += c;
    }
    return safe.empty() ? "unnamed" : safe;
}

// Frame 3, index 0 and "Top View" give "frame-3-0-TopView"; a negative index gives "frame-3" and
// ignores the name. The index keeps apart names that SafeName makes equal.
std::string FileName(kSize frame, long long index, const std::string& name)
{
    std::string file = "frame-" + std::to_string(frame);
    if (index >= 0) file += "-" + std::to_string(index) + "-" + SafeName(name);
    return file;
}

// The cells must hold columns * rows values, as they are read without a null check.
std::vector<unsigned char> EncodePngHeightMap(const k16s* cells, kSize columns, kSize rows)
{
    std::vector<unsigned char> pixels(columns * rows * 2);
    for (kSize i = 0; i < columns * rows; ++i)
    {
        // Big-endian samples v + 32768, so that the null height is 0.
        const unsigned sample = static_cast<unsigned>(cells[i] + 32768);
        // High byte first, as PNG stores 16-bit samples: height 0 becomes 32768 and is stored as
        // 0x80, 0x00.
        pixels[2 * i] = static_cast<unsigned char>(sample >> 8);
        pixels[2 * i + 1] = static_cast<unsigned char>(sample & 0xFF);
    }
    std::vector<unsigned char> png;
    const unsigned error = lodepng::encode(png, pixels, static_cast<unsigned>(columns), static_cast<unsigned>(rows), LCT_GREY, 16);
    if (error != 0) throw Error(std::string("cannot encode a height map: ") + lodepng_error_text(error));
    return png;
}

std::string SidecarText(const kPoint3d64f& scale, const kPoint3d64f& offset)
{
    return "scale " + FormatNumber(scale.x) + " " + FormatNumber(scale.y) + " " + FormatNumber(scale.z) + "\noffset " +
           FormatNumber(offset.x) + " " + FormatNumber(offset.y) + " " + FormatNumber(offset.z) + "\n";
}
}
