// The newer-drawing stage over arbitrary bytes, for every target, with a deleted-entity
// writer or without. The first byte picks the target, the size of the reads the stage is
// asked for, the writer and (without one) the stage on its thread with two workers, reading
// its input itself or fed by the caller's thread, whose text and report must equal those of
// the stage's own thread (one entity a batch, or batches of 300 bytes, whose lines the
// batch reader takes whole). What the stage gives out
// must be Release 12 text: CR LF line ends, and no group code outside the value ranges
// Release 12 has.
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

// The stage over `input`; `pool` (without a deleted-entity writer only): threaded, with
// its entities converted by two workers, one entity a batch, reading the input itself or,
// `fed`, fed by this thread, in batches of `batch` bytes.
std::string translate(std::string_view input, int target, std::size_t chunk, bool withdeleted, bool pool,
                      std::string& deletedbytes, dxf::Report& report, bool fed = false, std::size_t batch = 1) {
    platform::MemorySource src(input, !fed);
    platform::StringSink deleted;
    std::string out;
    dxf::setentitypool(pool ? 2 : 0, batch);
    {
        platform::DosWriter dw(deleted, 4096);
        dxf::NewerSource stage(src, target, withdeleted ? &dw : nullptr, report, pool, chunk);
        std::string buf(chunk, '\0');
        long n;
        while ((n = stage.read(buf.data(), buf.size())) > 0) out.append(buf.data(), static_cast<std::size_t>(n));
        stage.flushdeleted();
    }
    dxf::setentitypool(-1);
    deletedbytes = std::move(deleted.bytes);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int target = 1 + data[0] % 5;
    const std::size_t chunk = (data[0] & 8) ? 7 : 65536;
    const bool withdeleted = !(data[0] & 16);
    const bool pool = !withdeleted && (data[0] & 32);
    const bool fed = pool && (data[0] & 64);
    const std::size_t batch = (data[0] & 128) ? 300 : 1;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    dxf::Report report;
    std::string deleted;
    const std::string out = translate(input, target, chunk, withdeleted, pool, deleted, report, fed, batch);
    if (pool) {
        // The workers change nothing: the same text and report as the stage's own thread.
        dxf::Report serialreport;
        std::string serialdeleted;
        if (translate(input, target, chunk, false, false, serialdeleted, serialreport) != out) std::abort();
        if (dxf::reportline("F", serialreport, "12") != dxf::reportline("F", report, "12")) std::abort();
    }
    for (const std::string* bytes : {&out, static_cast<const std::string*>(&deleted)})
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
