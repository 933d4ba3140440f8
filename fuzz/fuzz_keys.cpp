// The key decoder over arbitrary terminal bytes for every terminal family, fed in
// pieces of any size: every key is an ordinary byte or 0x100 + a scan code, and the
// decoder always makes progress.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/keys.h"

using namespace vorandel::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    TerminalFamily family = static_cast<TerminalFamily>(data[0] % 3);
    std::size_t piece = 1 + data[1] % 8;
    std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    KeyDecoder dec(family);
    std::size_t keys = 0;
    for (std::size_t i = 0; i < bytes.size(); i += piece) {
        dec.feed(bytes.substr(i, piece));
        while (auto k = dec.next(false)) {
            if (*k < 0 || *k > 0x1FF) std::abort();
            ++keys;
        }
    }
    while (dec.holding()) {  // the escape delay passed: what is held must come out
        auto k = dec.next(true);
        if (!k && dec.holding()) {
            // Swallowed bytes are consumed without a key; make sure it does not stall.
            auto again = dec.next(true);
            if (!again && dec.holding()) std::abort();
            if (again) ++keys;
        } else if (k) {
            ++keys;
        }
    }
    if (keys > bytes.size()) std::abort();  // never more keys than bytes
    return 0;
}
