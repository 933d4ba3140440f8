// What a translation converted, mapped or left out, and the one line that says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorandel::dxf {

// How long a name the report line shows: as long as a name of Release 12.
constexpr std::size_t kReportName = 31;

// A name of the input as the report line shows it: its first kReportName bytes, without
// the blanks around them, every byte that is not printable ASCII as '?'. A type group of
// a drawing may hold anything, terminal controls or a line of megabytes among them.
std::string reportname(std::string_view value);
// Whether reportname(value) is value itself.
inline bool isreportname(std::string_view value) {
    if (value.size() > kReportName) return false;
    if (!value.empty() && (value.front() == ' ' || value.back() == ' ')) return false;
    for (const char c : value)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// Counts by name, in the order the names were first counted. A name is counted as the
// report line shows it (reportname), so that names that show alike count as one.
class Tally {
public:
    void add(std::string_view what, std::int64_t n = 1) {
        if (!isreportname(what)) {
            const std::string shown = reportname(what);
            add(shown, n);
            return;
        }
        for (auto& [name, count] : items_)
            if (name == what) {
                count += n;
                return;
            }
        items_.emplace_back(std::string(what), n);
    }
    bool empty() const { return items_.empty(); }
    std::int64_t count(std::string_view what) const {
        if (!isreportname(what)) return count(reportname(what));
        for (const auto& [name, count] : items_)
            if (name == what) return count;
        return 0;
    }
    const std::vector<std::pair<std::string, std::int64_t>>& items() const { return items_; }
    void clear() { items_.clear(); }

private:
    std::vector<std::pair<std::string, std::int64_t>> items_;
};

// Entity types are counted by their names ("LWPOLYLINE", "POLYLINE (3D)"); other things by
// a phrase in lower case ("paper-space layout"), which the line puts in the plural.
struct Report {
    std::string drawing;  // "Release 2018" when the drawing was taken down from a newer release
    Tally converted;      // entities converted into forms the target has
    Tally leftout;        // entities (and other parts) left out whole: no Release 12 form
    Tally fortarget;      // whole entities the target's release rules left out
    std::int64_t replaced = 0;  // characters the output's code page lacks
    std::int64_t mapped = 0;    // names changed to fit the target's rules
    std::vector<std::string> notes;

    bool empty() const {
        return drawing.empty() && converted.empty() && leftout.empty() && fortarget.empty() && replaced == 0 &&
               mapped == 0 && notes.empty();
    }
    void clear() { *this = Report{}; }
};

// The report line, without a line end; empty when there is nothing to say. `target` names
// the target in the text. For example "PLAN.DXF: left out for 2.6: 4 POLYLINE (3D), 1
// VIEWPORT", or "PLAN.DXF: Release 2018 drawing; converted 12 LWPOLYLINE; left out 1 3DSOLID,
// 2 paper-space layouts; 3 characters replaced; units millimetres (Release 12 cannot record
// them)".
std::string reportline(std::string_view inname, const Report& report, std::string_view target);

// The release a conversion code stands for, as the report line names it: "2.5", "2.6",
// "9.0", "10.0", "12".
std::string_view releasename(int target);

}  // namespace vorandel::dxf
