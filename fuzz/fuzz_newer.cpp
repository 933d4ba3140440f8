// The newer-drawing stage over arbitrary bytes, for every target, with a deleted-entity
// writer. The first byte picks the target and the size of the reads the stage is asked
// for. What the stage gives out must be Release 12 text: CR LF line ends, and no group
// code outside the value ranges Release 12 has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dxf/newer.h"
#include "platform/dostext.h"

using namespace vorandel;

namespace {

bool r12code(long c) {
    return (c >= 0 && c <= 79) || (c >= 140 && c <= 147) || (c >= 170 && c <= 178) || (c >= 210 && c <= 239) ||
           c == 999 || (c >= 1000 && c <= 1071);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int target = 1 + data[0] % 5;
    const std::size_t chunk = (data[0] & 8) ? 7 : 65536;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    platform::MemorySource src(input);
    platform::StringSink deleted;
    dxf::Report report;
    std::string out;
    {
        platform::DosWriter dw(deleted, 4096);
        dxf::NewerSource stage(src, target, (data[0] & 16) ? nullptr : &dw, report);
        std::string buf(chunk, '\0');
        long n;
        while ((n = stage.read(buf.data(), buf.size())) > 0) out.append(buf.data(), static_cast<std::size_t>(n));
        stage.flushdeleted();
    }
    for (const std::string* bytes : {&out, &deleted.bytes})
        if (!platform::dos_line_ends(*bytes)) std::abort();
    // Every item ends with its line end, and every other line is a group code.
    if (!out.empty() && out.back() != '\n') std::abort();
    std::size_t at = 0;
    bool codeline = true;
    while (at < out.size()) {
        const std::size_t lf = out.find('\n', at);
        if (codeline && !r12code(dxf::tointeger(std::string_view(out).substr(at, lf - 1 - at), -1))) std::abort();
        codeline = !codeline;
        at = lf + 1;
    }
    if (!codeline) std::abort();  // a code line without its value
    (void)dxf::reportline("FUZZ.DXF", report, dxf::releasename(target));
    return 0;
}
