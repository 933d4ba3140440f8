// The binary DXF decoder over arbitrary bytes, then the engine over the same bytes. Unless
// the bytes are a binary DXF file already, the first byte picks the decoder's read and
// block sizes and the target, and the sentinel is put in front of the rest where it lacks.
//
// Checked: the text is whole groups of CR LF lines, every code line a known code in the
// ASCII form; the text does not depend on the read and block sizes, nor on the decoding
// thread; the engine, given the bytes, writes only CR LF lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dxf/binary.h"
#include "dxf/translate.h"
#include "platform/dostext.h"

using namespace vorandel;

namespace {

std::string decode(const std::string& bytes, std::size_t chunk, std::size_t block, bool threaded,
                   dxf::BinaryDamage& damage, bool fed = false) {
    platform::MemorySource raw(bytes, !fed);
    dxf::BinaryDxfSource src(raw, {}, block, threaded);
    std::string text;
    std::string buf(chunk, '\0');
    long n;
    while ((n = src.read(buf.data(), chunk)) > 0) {
        if (static_cast<std::size_t>(n) > chunk) std::abort();
        text.append(buf.data(), static_cast<std::size_t>(n));
    }
    damage = src.damage();
    if (src.read(buf.data(), chunk) != 0) std::abort();  // the end stays the end
    return text;
}

void checklines(const std::string& text) {
    std::size_t lines = 0, at = 0;
    while (at < text.size()) {
        const std::size_t lf = text.find('\n', at);
        if (lf == std::string::npos || lf == at || text[lf - 1] != '\r') std::abort();
        const std::string_view line(text.data() + at, lf - 1 - at);
        if (line.find_first_of(std::string_view("\r\n\x1a", 3)) != std::string_view::npos) std::abort();
        if (lines % 2 == 0) {
            // "  0" to "999" in three columns, "1000" and up in four.
            if (line.size() < 3 || line.size() > 4) std::abort();
            for (char c : line)
                if (c != ' ' && (c < '0' || c > '9')) std::abort();
        }
        ++lines;
        at = lf + 1;
    }
    if (lines % 2 != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A whole binary DXF file (a seed) is taken as it is, with the first choices.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    unsigned pick = 0;
    if (!dxf::is_binary_dxf(bytes)) {
        if (size == 0) return 0;
        pick = data[0];
        bytes.erase(0, 1);
        if (!dxf::is_binary_dxf(bytes)) bytes.insert(0, dxf::kBinarySentinel);
    }

    dxf::BinaryDamage whole_damage, small_damage;
    const std::string whole = decode(bytes, 1 << 16, 1 << 16, false, whole_damage);
    checklines(whole);
    const std::size_t chunk = 1 + (pick & 3) * 5;
    const std::size_t block = (pick & 8) ? 64 : 700;
    if (decode(bytes, chunk, block, pick & 4, small_damage, pick & 16) != whole || small_damage != whole_damage)
        std::abort();

    dxf::MemoryOptions options;
    options.block = (pick & 16) ? 16 : 4096;
    const dxf::MemoryTranslation m = dxf::translate_memory(bytes, 1 + ((pick >> 5) % 5), options);
    for (const std::string* out : {&m.out, &m.deleted})
        if (!platform::dos_line_ends(*out)) std::abort();
    if (m.result.form != dxf::InputForm::binary) std::abort();
    if (m.result.damaged != (whole_damage != dxf::BinaryDamage::none)) std::abort();
    return 0;
}
