// The section driver and the HEADER and TABLES filters.
#include <array>
#include <string>

#include "dxf/sections.h"

namespace vorandel::dxf {

namespace {

// The code is tested too, so a text value that happens to start with ENDSEC under another code
// does not end the section.
bool sectionend(const GroupPair& g) { return g.code == 0 && begins(g.valueline, "ENDSEC"); }

struct SectionRule {
    std::string_view name;
    std::string_view progress;
    void (*filter)(TranslationState&);
};

// Sections are recognised by the value alone, whatever the code: the section-name group
// (code 2) starts the filter, and the SECTION group before it is copied like any other.
constexpr std::array<SectionRule, 4> kSections{{
    {"HEADER", " - Processing HEADERS.....", doheader},
    {"TABLES", " - Processing TABLES.....", dotables},
    {"BLOCKS", " - Processing BLOCKS.....", doentities},
    {"ENTITIES", " - Procesing ENTITIES.....", doentities},
}};

// Header variables older releases do not know, by the highest target that lacks them.
// Names are prefixes: "$DIMALT" also removes "$DIMALTD" and "$DIMALTF".
struct VariableList {
    // The list holds for this target and every lower one.
    ReleaseCode upto;
    std::initializer_list<std::string_view> names;
};

const std::array<VariableList, 4> kRemovedVariables{{
    {4, {"$PSLTSCALE", "$PLINEGEN", "$TREEDEPTH", "$DWGCODEPAGE", "$EXTMAX", "$EXTMIN", "$CYCLEKEEP",
         "$CYCLECURR", "$DIMSTYLE", "$DIMCLRD", "$DIMCLRE", "$DIMCLRT", "$DIMGAP", "$DIMTFAC", "$MAXACTVP",
         "$PEXTMAX", "$PEXTMIN", "$PLIMCHECK", "$PLIMMAX", "$PLIMMIN", "$PUCSNAME", "$PUCSORG", "$PUCSXDIR",
         "$PUCSYDIR", "$PELEVATION", "$PINSBASE", "$RATVMAX", "$SHADEDGE", "$SHADEDIF", "$TILEMODE",
         "$VISRETAIN", "$UNITMODE"}},
    {3, {"$DIMBLK1", "$DIMBLK2", "$DIMSAH", "$DIMSOXD", "$DIMTIX", "$DIMTOFL", "$DIMTVP", "$FLATLAND",
         "$HANDLING", "$MIRRTEXT", "$HANDSEED", "$INSBASE", "$SPLINETYPE", "$SURFTAB1", "$SURFTAB2",
         "$SURFTYPE", "$SURFU", "$SURFV", "$UCSNAME", "$UCSORG", "$UCSXDIR", "$UCSYDIR", "$USERI1", "$USERI2",
         "$USERI3", "$USERI4", "$USERI5", "$USERR1", "$USERR2", "$USERR3", "$USERR4", "$USERR5",
         "$WORLDVIEW"}},
    {2, {"$ATTDIA", "$ATTREQ", "$SPLFRAME", "$SPLINESEGS"}},
    {1, {"$DIMALT", "$DIMALTD", "$DIMALTF", "$DIMASO", "$DIMLFAC", "$DIMSHO", "$DIMPOST", "$DIMAPOST"}},
}};

// The lists add up as the target gets older: target 4 is checked against the first list only,
// target 2 against those for 4, 3 and 2, and a target above 4 loses nothing.
bool removedvariable(ReleaseCode target, std::string_view value) {
    for (const auto& list : kRemovedVariables) {
        if (target > list.upto) continue;
        for (std::string_view name : list.names)
            if (begins(value, name)) return true;
    }
    return false;
}

// Tables older releases reject, removed whole; names are compared as prefixes.
struct TableRule {
    std::string_view name;
    // The highest target that loses the table: target 4 drops only APPID and DIMSTYLE, target 3
    // and below drop all six.
    ReleaseCode upto;
};
constexpr std::array<TableRule, 6> kRemovedTables{{
    {"UCS", 3}, {"VPORT", 3}, {"DWGMGR", 3}, {"VIEW", 3}, {"APPID", 4}, {"DIMSTYLE", 4},
}};

}  // namespace

// The name must match in full here, unlike the prefix match in dosections; any other name gives an
// empty view.
std::string_view progresstext(std::string_view section) {
    for (const auto& r : kSections)
        if (r.name == section) return r.progress;
    return {};
}

// A whole group, code line and value line, because doheader writes it as it stands in place of the
// input's version group.
std::string_view versionmarker(ReleaseCode target) {
    switch (target) {
        case kRelease25: return "  1\nAC1002\n";
        case kRelease26: return "  1\nAC1003\n";
        case kRelease90: return "  1\nAC1004\n";
        case kRelease12: return "  1\nAC1009\n";
        default: return "  1\nAC1006\n";
    }
}

void dosections(TranslationState& t) {
    // Being a destructor, it covers the return at EOF, the end of the loop and an exception out of
    // a filter alike.
    struct Settle {
        TranslationState& t;
        ~Settle() { t.settle(); }  // no writer keeps a run into the input past this call
    } settle{t};
    t.linecount = 0;
    readgroup(t);
    writegroup(t);  // the first group goes out unexamined
    while (!t.eofflag) {
        readgroup(t);
        const GroupPair& g = t.current;
        if (g.code == 0 && begins(g.valueline, "EOF")) {
            writegroup(t);
            return;
        }
        const SectionRule* rule = nullptr;
        for (const auto& r : kSections)
            if (begins(g.valueline, r.name)) {
                rule = &r;
                break;
            }
        if (!rule) {
            writegroup(t);
            continue;
        }
        std::string message = t.inname;
        message += rule->progress;
        t.rep.statmsg(message);
        // The filter starts with the section-name group current and not yet written. doheader and
        // dotables write it first and the closing group last, so the loop can go straight on to
        // read a new group.
        rule->filter(t);
    }
}

void doheader(TranslationState& t) {
    writegroup(t);
    readgroup(t);
    // At the top of each turn the current group is still unwritten. The skipping branches do not
    // read on themselves, so they rely on skipvariable to move current past the variable.
    while (!sectionend(t.current)) {
        const GroupPair& g = t.current;
        // The variable's name is kept and only its value replaced: the marker goes out first, then
        // the input's own value is skipped. Without an output file the input is still consumed in
        // the same way.
        if (g.code == 9 && begins(g.valueline, "$ACADVER")) {
            writegroup(t);
            if (t.outfp) t.outfp->put_text(versionmarker(t.target));
            skipvariable(t);
        } else if (g.code == 9 && removedvariable(t.target, g.valueline)) {
            skipvariable(t);
        } else {
            writegroup(t);
            readgroup(t);
        }
    }
    writegroup(t);
}

void dotables(TranslationState& t) {
    writegroup(t);
    readgroup(t);
    while (!begins(t.current.valueline, "ENDSEC") && !t.eofflag) {
        // The table's name stands in the group after the one that opens it, so both must be in
        // hand before either is written. A removed table then leaves no trace, and copytable
        // writes the pair itself.
        readahead(t);
        bool removed = false;
        if (t.ahead.code == 2)
            for (const auto& rule : kRemovedTables)
                if (t.target <= rule.upto && begins(t.ahead.valueline, rule.name)) {
                    removed = true;
                    break;
                }
        if (removed)
            skiptable(t);
        else
            copytable(t);
    }
    writegroup(t);
}

// Writes nothing. The last read steps over ENDTAB, so that dotables finds the next table or ENDSEC
// as its current group.
void skiptable(TranslationState& t) {
    readgroup(t);
    while (!begins(t.current.valueline, "ENDTAB") && !t.eofflag) readgroup(t);
    readgroup(t);
}

void copytable(TranslationState& t) {
    writegroup(t);
    writeahead(t);
    // Each group is written before it is tested, so ENDTAB itself is copied before the loop ends.
    while (!begins(t.current.valueline, "ENDTAB") && !t.eofflag) {
        readgroup(t);
        writegroup(t);
    }
    // Moves off the group just written; dotables would otherwise take ENDTAB for the start of
    // another table and write it twice.
    readgroup(t);
}

}  // namespace vorandel::dxf
