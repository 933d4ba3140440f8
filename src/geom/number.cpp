#include "geom/number.h"

#include <charconv>
#include <cmath>

namespace vorandel::geom {

std::string decimal(double v) {
    if (!std::isfinite(v)) return "0.0";
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 10);
    std::string s(buf, res.ptr);
    std::size_t dot = s.find('.');
    if (dot != std::string::npos) {
        std::size_t end = s.size();
        while (end > dot + 2 && s[end - 1] == '0') --end;
        s.resize(end);
    }
    if (s == "-0.0") s = "0.0";
    return s;
}

}  // namespace vorandel::geom
