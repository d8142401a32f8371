/* Pictures of a frame and the files the host writes for a run: the data input as a colour
 * height map with every rendering a tool sent drawn over it, and the surfaces it sent as PNG
 * height maps. */
#ifndef QDK_HOST_DRAW_H
#define QDK_HOST_DRAW_H

#include "QdkHostFrames.h"

#include <Qdk/QdkDef.h>

#include <memory>
#include <string>
#include <vector>

namespace QdkHost
{
/* The cells of a surface, row by row (row 0 at the smallest y), with its grid. */
struct SurfaceView
{
    const k16s* cells = nullptr;   /* null: every cell is null */
    SurfaceGrid grid;
};

/* The colour of a raw value v + 32768 on the system's spectrum over [min, max], 0xRRGGBB. */
using ToColorFx = k32u (*)(k16u value, k16u min, k16u max, k16u nullValue);
/* The spectrum of the loaded helper library, or null when it is not loaded. */
ToColorFx SystemToColor();

/* A picture of one frame, one pixel per cell, x to the right and y up: row 0 of the picture is
 * the surface's last row. */
class FramePicture
{
public:
    /* Valid heights coloured on the spectrum spread over the frame's valid raw heights; nulls
     * dark grey. */
    FramePicture(const SurfaceView& data, ToColorFx toColor);
    ~FramePicture();
    FramePicture(const FramePicture& other);
    FramePicture& operator=(const FramePicture&) = delete;

    /* Draws every point set, line set, plane and label of the graphic, in world coordinates
     * mapped through the data's scale and offset, alpha blended. Points that are not finite or
     * lie far outside the picture are left out (a polyline breaks there). */
    void Draw(QdkGraphic graphic);

    kSize Width() const;
    kSize Height() const;
    /* 0xRRGGBB of a pixel (column, row of the picture). */
    k32u Pixel(kSize x, kSize y) const;
    /* The picture as an 8-bit RGB PNG. */
    std::vector<unsigned char> EncodePng() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

/* The picture colour of the plane outlines, which carry no colour of their own (ARGB). */
constexpr k32u kPlaneColour = 0xFF00FFFFu;
/* The picture colour of null cells. */
constexpr k32u kNullColour = 0x404040u;

/* A directory the host writes into: created when missing. Files are written by name inside it
 * only, never through a symbolic link. Any failure throws Error naming the file. */
class OutputDirectory
{
public:
    explicit OutputDirectory(const std::string& path);
    ~OutputDirectory();
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;

    const std::string& Path() const { return _path; }
    /* `name` must be a plain file name (see FileName). */
    void Write(const std::string& name, const std::vector<unsigned char>& bytes) const;
    void Write(const std::string& name, const std::string& text) const;

private:
    std::string _path;
    int _fd = -1;
};

/* Only the [A-Za-z0-9_-] characters of a name from a tool; "unnamed" when none is left. */
std::string SafeName(const std::string& name);
/* "frame-<n>[-<index>-<name>]", the name made safe, without an extension. */
std::string FileName(kSize frame, long long index = -1, const std::string& name = "");

/* A height map as a 16-bit greyscale PNG in the convention LoadPngHeightMap reads, and the text
 * of its .txt beside it ("scale SX SY SZ" and "offset OX OY OZ", every digit kept). */
std::vector<unsigned char> EncodePngHeightMap(const k16s* cells, kSize columns, kSize rows);
std::string SidecarText(const kPoint3d64f& scale, const kPoint3d64f& offset);
}

#endif
