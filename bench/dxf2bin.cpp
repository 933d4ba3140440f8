// dxf2bin: writes the binary DXF form of an ASCII DXF drawing, for the benchmark of binary
// input.
//
//   dxf2bin <in.dxf> <out.dxf> [--wide]
//
// Group codes are one byte (255 and a 16-bit code from 255 on), the form of Release 12
// and older; --wide writes them in two bytes, the form of Release 13 and newer. Values
// take the binary form their code calls for: strings with a NUL, doubles, 16-, 32- and
// 64-bit integers, one byte for 290 to 299, and hexadecimal text as chunks for 310 to 319
// and 1004. Comments (999) are left out, as binary DXF has none. Reads line by line; CR LF
// and LF line ends. Exit code 0 on success, 1 when a file cannot be read or written or a
// line is not a group, 2 for bad arguments.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum Form { text, real, int16, int32, int64, onebyte, chunk };

Form formof(int c) {
    if ((c >= 10 && c <= 59) || (c >= 110 && c <= 149) || (c >= 210 && c <= 239) || (c >= 460 && c <= 469) ||
        (c >= 1010 && c <= 1059))
        return real;
    if (c == 1071 || (c >= 90 && c <= 99) || (c >= 420 && c <= 429) || (c >= 440 && c <= 459)) return int32;
    if ((c >= 60 && c <= 79) || (c >= 170 && c <= 179) || (c >= 270 && c <= 289) || (c >= 370 && c <= 389) ||
        (c >= 400 && c <= 409) || (c >= 1060 && c <= 1079))
        return int16;
    if (c >= 160 && c <= 169) return int64;
    if (c >= 290 && c <= 299) return onebyte;
    if ((c >= 310 && c <= 319) || c == 1004) return chunk;
    return text;
}

bool getline(std::FILE* f, std::string& line) {
    line.clear();
    int ch;
    while ((ch = std::getc(f)) != EOF && ch != '\n') line += static_cast<char>(ch);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return ch != EOF || !line.empty();
}

void le(std::string& out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

int hexdigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--wide") != 0)) {
        std::fprintf(stderr, "usage: dxf2bin <in.dxf> <out.dxf> [--wide]\n");
        return 2;
    }
    const bool wide = argc == 4;
    std::FILE* in = std::fopen(argv[1], "rb");
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!in || !out) {
        std::fprintf(stderr, "dxf2bin: cannot open %s\n", in ? argv[2] : argv[1]);
        return 1;
    }
    static char inbuf[1 << 20], outbuf[1 << 20];
    std::setvbuf(in, inbuf, _IOFBF, sizeof inbuf);
    std::setvbuf(out, outbuf, _IOFBF, sizeof outbuf);
    std::string b("AutoCAD Binary DXF\r\n\x1a", 21);
    b += '\0';
    std::string codeline, value;
    long long pairs = 0;
    while (getline(in, codeline)) {
        if (!getline(in, value)) {
            std::fprintf(stderr, "dxf2bin: group %lld has no value line\n", pairs + 1);
            return 1;
        }
        ++pairs;
        char* end = nullptr;
        const long code = std::strtol(codeline.c_str(), &end, 10);
        if (end == codeline.c_str() || code < 0 || code > 1079) {
            std::fprintf(stderr, "dxf2bin: group %lld: no group code in \"%s\"\n", pairs, codeline.c_str());
            return 1;
        }
        if (code == 999) continue;
        if (wide) {
            le(b, static_cast<std::uint64_t>(code), 2);
        } else if (code >= 255) {
            b += '\xff';
            le(b, static_cast<std::uint64_t>(code), 2);
        } else {
            b += static_cast<char>(code);
        }
        switch (formof(static_cast<int>(code))) {
            case text:
                b += value;
                b += '\0';
                break;
            case real: {
                const double d = std::strtod(value.c_str(), nullptr);
                std::uint64_t bits;
                std::memcpy(&bits, &d, 8);
                le(b, bits, 8);
                break;
            }
            case int16: le(b, static_cast<std::uint64_t>(std::strtoll(value.c_str(), nullptr, 10)), 2); break;
            case int32: le(b, static_cast<std::uint64_t>(std::strtoll(value.c_str(), nullptr, 10)), 4); break;
            case int64: le(b, static_cast<std::uint64_t>(std::strtoll(value.c_str(), nullptr, 10)), 8); break;
            case onebyte: le(b, static_cast<std::uint64_t>(std::strtoll(value.c_str(), nullptr, 10)), 1); break;
            case chunk: {
                const std::size_t n = std::min<std::size_t>(value.size() / 2, 255);
                b += static_cast<char>(n);
                for (std::size_t i = 0; i < n; ++i)
                    b += static_cast<char>(hexdigit(value[2 * i]) * 16 + hexdigit(value[2 * i + 1]));
                break;
            }
        }
        if (b.size() >= (1 << 20)) {
            if (std::fwrite(b.data(), 1, b.size(), out) != b.size()) break;
            b.clear();
        }
    }
    const bool ok = std::fwrite(b.data(), 1, b.size(), out) == b.size() && !std::ferror(in);
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "dxf2bin: cannot write %s\n", argv[2]);
        return 1;
    }
    std::fclose(in);
    return 0;
}
