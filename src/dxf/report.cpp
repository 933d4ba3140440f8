/*
 * Turns the counts gathered in a Report into the single line shown to the user. reportline puts
 * the parts that have something to say after the input's name, in a fixed order, and gets the text
 * of each list of counts from tally. The drawing's name goes through reportname, which Tally also
 * uses to form its keys. No state is kept between calls.
 */
#include "dxf/report.h"

namespace vorandel::dxf {

namespace {

std::string tally(const Tally& t) {
    std::string s;
    for (const auto& [name, count] : t.items()) {
        if (!s.empty()) s += ", ";
        s += std::to_string(count) + " " + name;
        // The first byte alone decides: 12 of "LWPOLYLINE" stays "12 LWPOLYLINE", while 2 of
        // "paper-space layout" becomes "2 paper-space layouts".
        const bool phrase = !name.empty() && name[0] >= 'a' && name[0] <= 'z';
        if (phrase && count != 1) s += 's';
    }
    return s;
}

}  // namespace

std::string reportname(std::string_view value) {
    // The cut comes before the trim, so leading blanks use up room: 5 blanks and 40 letters show
    // as 26 letters.
    value = value.substr(0, kReportName);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!value.empty() && blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && blank(value.back())) value.remove_suffix(1);
    std::string shown(value);
    // Bytes from 0x80 up are caught either way: as negative values where char is signed, by the
    // upper bound where it is not. The result satisfies isreportname, which ends the recursion in
    // Tally::add after one step.
    for (char& c : shown)
        if (c < 0x20 || c > 0x7E) c = '?';
    return shown;
}

std::string_view releasename(int target) {
    switch (target) {
        case 1: return "2.5";
        case 2: return "2.6";
        case 3: return "9.0";
        case 4: return "10.0";
        default: return "12";
    }
}

std::string reportline(std::string_view inname, const Report& report, std::string_view target) {
    if (report.empty()) return {};
    std::string line(inname);
    line += ": ";
    bool first = true;
    auto part = [&](const std::string& text) {
        if (!first) line += "; ";
        line += text;
        first = false;
    };
    if (!report.drawing.empty()) part(reportname(report.drawing) + " drawing");
    if (!report.converted.empty()) part("converted " + tally(report.converted));
    if (!report.leftout.empty()) part("left out " + tally(report.leftout));
    if (!report.fortarget.empty()) part("left out for " + std::string(target) + ": " + tally(report.fortarget));
    if (report.mapped) part(std::to_string(report.mapped) + (report.mapped == 1 ? " name" : " names") + " mapped");
    if (report.replaced)
        part(std::to_string(report.replaced) + (report.replaced == 1 ? " character" : " characters") + " replaced");
    for (const std::string& note : report.notes) part(note);
    return line;
}

}  // namespace vorandel::dxf
