/* Fuzz entry for the text file beside a PNG height map: any bytes give a sidecar or a refusal,
 * and what is accepted meets the command line's bounds. Build with -fsanitize=fuzzer and link
 * the host library (qdkhost). */
#include <QdkHostParse.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try
    {
        const QdkHost::Sidecar sidecar = QdkHost::ParseSidecar(text);
        if (sidecar.hasScale)
        {
            for (double v : {sidecar.scale.x, sidecar.scale.y, sidecar.scale.z})
            {
                if (!(v >= QdkHost::kMinScale && v <= QdkHost::kMaxScale)) std::abort();
            }
        }
        if (sidecar.hasOffset)
        {
            for (double v : {sidecar.offset.x, sidecar.offset.y, sidecar.offset.z})
            {
                if (!(std::fabs(v) <= QdkHost::kMaxCoordinate)) std::abort();
            }
        }
    }
    catch (const QdkHost::Error&)
    {
    }
    return 0;
}
