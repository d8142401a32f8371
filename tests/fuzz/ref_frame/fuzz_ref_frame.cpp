/* The vision library's reference frame read from any bytes: it either throws and keeps its
 * values, or takes twelve values that serialize and read back bit for bit. */
#include "fuzz/FuzzSupport.h"

#include <QdkVisionLib/Alignment/RefFrame.h>
#include <kApi/kApi.h>
#include <kApi/kArray1.h>
#include <kApi/kObject.h>

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu) return 0;
    std::vector<uint8_t> bytes(data, data + size);   /* the reader takes a mutable pointer */
    Qvl::RefFrame frame(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
    const Qvl::RefFrame before = frame;
    try
    {
        frame.Deserialize(bytes.empty() ? nullptr : bytes.data(), static_cast<unsigned int>(bytes.size()), nullptr);
    }
    catch (...)
    {
        fuzz::Check(std::memcmp(frame.m, before.m, sizeof(frame.m)) == 0, "a failed read changed the frame");
        return 0;
    }
    fuzz::Check(size >= 2 + 4 + 12 * 8, "a frame read from too few bytes");
    void* array = nullptr;
    frame.Serialize(&array);
    Qvl::RefFrame again;
    again.Deserialize(kArray1_Data(array), static_cast<unsigned int>(kArray1_Count(array)), nullptr);
    fuzz::Check(std::memcmp(frame.m, again.m, sizeof(frame.m)) == 0, "a frame does not read back");
    kObject_Destroy(array);
    return 0;
}
