/* The vision library's reference frame read from any bytes, also with one of its platform calls
 * failing: it either throws and keeps its values, or takes twelve values (the same whether a
 * call failed or not) that serialize and read back bit for bit. */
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
    const Qvl::RefFrame before(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
    Qvl::RefFrame frame = before;
    bool read = false;
    fuzz::WithOneCallFailing(data, size, [&](bool failing) {
        Qvl::RefFrame attempt = before;
        bool ok = true;
        try
        {
            attempt.Deserialize(bytes.empty() ? nullptr : bytes.data(), static_cast<unsigned int>(bytes.size()), nullptr);
        }
        catch (...)
        {
            fuzz::Check(std::memcmp(attempt.m, before.m, sizeof(attempt.m)) == 0, "a failed read changed the frame");
            ok = false;
        }
        if (!failing)
        {
            read = ok;
            frame = attempt;
        }
        else if (ok)
        {
            fuzz::Check(read && std::memcmp(attempt.m, frame.m, sizeof(frame.m)) == 0, "a failing call changed the frame read");
        }
    });
    if (!read) return 0;
    fuzz::Check(size >= 2 + 4 + 12 * 8, "a frame read from too few bytes");
    void* array = nullptr;
    frame.Serialize(&array);
    Qvl::RefFrame again;
    again.Deserialize(kArray1_Data(array), static_cast<unsigned int>(kArray1_Count(array)), nullptr);
    fuzz::Check(std::memcmp(frame.m, again.m, sizeof(frame.m)) == 0, "a frame does not read back");
    kObject_Destroy(array);
    return 0;
}
