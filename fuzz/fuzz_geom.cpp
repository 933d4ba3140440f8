// The converters of the newer entities over arbitrary groups. The input is a DXF-like text
// of "code\nvalue\n" pairs; the first value names the entity type (any that the converters
// take; otherwise the first byte picks one). Checks: no crash, no hang, every number the
// converters compute written without an exponent and finite, no text over 255 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dxf/newer_convert.h"

using namespace vorandel::dxf::newer;

namespace {

class Check : public GroupWriter {
public:
    std::size_t groups = 0;
    void group(int code, std::string_view v) override {
        ++groups;
        bool real = (code >= 10 && code < 60) || (code >= 210 && code < 240);
        if (real && (v.find_first_of("eEnN") != std::string_view::npos)) std::abort();
        if (code == 1 && v.size() > 255) std::abort();  // texts are cut into pieces of 255 bytes
    }
};

const char* const kTypes[] = {"ELLIPSE", "SPLINE", "MTEXT", "HATCH", "MPOLYGON", "LEADER", "MLINE",
                              "XLINE", "RAY", "MESH", "MULTILEADER", "TOLERANCE"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
    Groups g;
    std::size_t pos = 0;
    auto line = [&](std::string_view& out) {
        if (pos >= in.size()) return false;
        std::size_t e = in.find('\n', pos);
        if (e == std::string_view::npos) e = in.size();
        out = in.substr(pos, e - pos);
        pos = e + 1;
        return true;
    };
    std::string_view c, v;
    std::string type = kTypes[data[0] % 12];
    bool first = true;
    while (line(c) && line(v)) {
        int code = 0;
        for (char ch : c)
            if (ch >= '0' && ch <= '9' && code < 100000) code = code * 10 + (ch - '0');
        if (first && code == 0 && convertible(v)) {
            type = std::string(v);
            first = false;
            continue;
        }
        first = false;
        g.push_back({code, std::string(v)});
    }
    ConvertEnv env;
    env.extents = (data[0] & 16) != 0;
    env.extmin = {0, 0, 0};
    env.extmax = {1000, 1000, 0};
    Check out;
    convert(type, g, env, out);
    return 0;
}
