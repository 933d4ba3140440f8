// The translation engine over arbitrary bytes, for every target, with a deleted-entity
// stream open. The first byte picks the target and the reader's block size, so that
// lines crossing block boundaries are exercised too, and whether the translation is
// checked against one that holds every line past the reader's smallest bound in a file.
// Without the echo, the translation is done again with the entity filters forced onto
// threads, in windows of 64 to 512 bytes, and must come out the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dxf/translate.h"
#include "platform/dostext.h"

using namespace vorandel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    int target = 1 + data[0] % 5;  // every target, Release 12 among them
    std::size_t block = (data[0] & 4) ? 16 : 4096;
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    dxf::MemoryOptions options;
    options.opts.logfile = (data[0] & 8) ? 1 : 0;
    options.opts.turbo = (data[0] & 16) ? 0 : 1;
    options.block = block;
    options.inname = "FUZZ.DXF";
    options.opts.parallel.use = dxf::ParallelOptions::Use::never;
    const dxf::MemoryTranslation m = dxf::translate_memory(input, target, options);
    // The translation only ever drops groups: it never writes more lines than it read,
    // apart from the version marker (two lines for each $ACADVER) and the ENDSEC a
    // truncated input ends with.
    std::size_t lf = 0;
    for (char c : m.out) lf += c == '\n';
    if (lf > static_cast<std::size_t>(m.result.lines) * 2 + 4) std::abort();
    // Every line end of both outputs is CR LF.
    for (const std::string* bytes : {&m.out, &m.deleted})
        if (!platform::dos_line_ends(*bytes)) std::abort();
    // Another run of the same translation: the same outputs, line count, end-of-input
    // reports and report line.
    const std::string_view release = dxf::releasename(target);
    const std::string said = dxf::reportline(options.inname, m.result.report, release);
    auto same = [&](const dxf::MemoryTranslation& o) {
        return o.out == m.out && o.deleted == m.deleted && o.result.lines == m.result.lines &&
               o.result.eofreports == m.result.eofreports &&
               dxf::reportline(options.inname, o.result.report, release) == said;
    };
    if (options.opts.turbo) {
        dxf::MemoryOptions parallel = options;
        parallel.opts.parallel.use = dxf::ParallelOptions::Use::always;
        parallel.opts.parallel.window = std::size_t{64} << ((data[0] >> 6) & 3);
        parallel.opts.parallel.after = 1;
        parallel.opts.parallel.threads = 2;
        parallel.longline = (data[0] & 32) ? 1 : 0;  // and with lines held in files
        if (!same(dxf::translate_memory(input, target, parallel))) std::abort();
    }
    // Lines past a bound held in temporary files, not in memory (the smallest bound): the
    // same translation, byte for byte, and the same report line.
    if (data[0] & 32) {
        options.longline = 1;
        if (!same(dxf::translate_memory(input, target, options))) std::abort();
    }
    return 0;
}
