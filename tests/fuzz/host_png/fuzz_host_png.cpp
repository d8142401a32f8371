/* What the host makes of a PNG height map: a map whose heights fill its grid, or Error. A map
 * read saves and reads back height for height. */
#include "fuzz/FuzzSupport.h"

#include <QdkHostFrames.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::UserDirectory& dir = fuzz::UserDirectory::Get();
    dir.Write("map.png", data, size);
    const std::string path = dir.Path() + "/map.png";
    QdkHost::HeightMap map;
    try
    {
        map = QdkHost::LoadPngHeightMap(path, QdkHost::GridOptions{});
    }
    catch (const QdkHost::Error&)
    {
        dir.Clear();
        return 0;
    }
    fuzz::Check(map.columns > 0 && map.rows > 0, "an empty map");
    fuzz::Check(map.heights.size() == map.columns * map.rows, "heights do not fill the grid");
    const std::string copy = dir.Path() + "/copy.png";
    QdkHost::SavePngHeightMap(copy, map);
    const QdkHost::HeightMap again = QdkHost::LoadPngHeightMap(copy, QdkHost::GridOptions{});
    fuzz::Check(again.columns == map.columns && again.rows == map.rows && again.heights == map.heights,
                "a saved map reads back other heights");
    dir.Clear();
    return 0;
}
