// The drawing-file reader over arbitrary bytes, which are the file. When its first six
// bytes are no version string this reader reads, the last byte picks one to put there
// (so that mutations go on past the version check); it also picks the target the engine
// translates the text for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "dwg/dwg.h"
#include "dxf/translate.h"

using namespace vorandel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const char* const versions[] = {"AC1009", "AC1006", "AC1004", "AC1003"};
    const std::uint8_t pick = data[size - 1];
    std::string file(reinterpret_cast<const char*>(data), size);
    if (!dwg::readable_version(dwg::drawing_version(file))) {
        if (file.size() < 6) file.resize(6);
        file.replace(0, 6, versions[pick & 3]);
    }
    std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(file.data()), file.size());
    dwg::Findings f;
    const std::string text = dwg::drawing_to_dxf(bytes, &f);
    // The text is in proportion to the file: no record gives more than a few kilobytes.
    if (text.size() > 64 * file.size() + 100000) std::abort();
    // Whole groups only, every line ending in CR LF.
    std::size_t lines = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            if (i == 0 || text[i - 1] != '\r') std::abort();
            ++lines;
        }
    if (lines % 2 != 0 || (!text.empty() && text.back() != '\n')) std::abort();
    const int target = 1 + ((pick >> 2) % 5);
    dxf::MemoryOptions options;
    options.inname = "FUZZ.DWG";
    dxf::translate_memory(file, target, options);
    return 0;
}
