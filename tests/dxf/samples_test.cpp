// Real drawings, translated for every target in memory and checked for structure.
//
// The drawings lie outside the repository; VORANDEL_SAMPLES names their folder (every
// *.dxf at its top is taken: the drawings of Release 12 and older). Without the setting
// the test is skipped, since a fresh clone has no such folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/stream.h"
#include "dxf/translate.h"
#include "platform/dostext.h"
#include "dxf/translate_helper.h"
#include "support/testsupport.h"

using namespace vorandel;

namespace {

struct Group {
    std::string_view codeline;  // without its line end
    std::string_view valueline;
    int code;
};

// The groups of a text with LF line ends, two lines at a time.
std::vector<Group> groups(std::string_view text) {
    std::vector<Group> out;
    auto next = [&](std::string_view& line) {
        if (text.empty()) return false;
        std::size_t nl = text.find('\n');
        line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        return true;
    };
    std::string_view code, value;
    while (next(code) && next(value)) out.push_back({code, value, dxf::lineint(code)});
    return out;
}

// Bytes as the reader sees them: every CR dropped, nothing after a Ctrl-Z. Applied to
// the output, it undoes the CR LF line ends (the reader lets no CR through).
std::string asread(const std::string& bytes) {
    std::string s;
    for (char c : bytes) {
        if (c == 26) break;
        if (c != '\r') s += c;
    }
    return s;
}

bool begins(std::string_view value, std::string_view name) { return value.substr(0, name.size()) == name; }

struct Result {
    std::string out, del;
    int eofflag = 0;
};

Result translate(const std::string& input, int target, bool with_del) {
    dxf::MemoryOptions options;
    options.deleted = with_del;
    options.inname = "SAMPLE.DXF";
    dxf::MemoryTranslation m = dxf::translate_memory(input, target, options);
    return {std::move(m.out), std::move(m.deleted), m.result.truncated() ? 1 : 0};
}

// Each SECTION is closed by an ENDSEC before the next SECTION and before the end.
bool sectionsclosed(const std::vector<Group>& gs) {
    bool open = false;
    for (const Group& g : gs) {
        if (g.code != 0) continue;
        if (begins(g.valueline, "SECTION")) {
            if (open) return false;
            open = true;
        } else if (begins(g.valueline, "ENDSEC")) {
            open = false;
        }
    }
    return !open;
}

// The name of the section each group stands in ("" outside any).
std::vector<std::string_view> sectionnames(const std::vector<Group>& gs) {
    std::vector<std::string_view> names(gs.size());
    std::string_view current;
    for (std::size_t i = 0; i < gs.size(); ++i) {
        if (gs[i].code == 0 && begins(gs[i].valueline, "SECTION") && i + 1 < gs.size())
            current = gs[i + 1].valueline;
        names[i] = current;
        if (gs[i].code == 0 && begins(gs[i].valueline, "ENDSEC")) current = {};
    }
    return names;
}

// `part` is `whole` with groups left out: none changed, none added, none reordered.
// Returns the first group of `part` that breaks this, or "" when none does.
std::string notsubsequence(const std::vector<Group>& part, const std::vector<Group>& whole) {
    std::size_t j = 0;
    for (const Group& g : part) {
        while (j < whole.size() && (whole[j].codeline != g.codeline || whole[j].valueline != g.valueline)) ++j;
        if (j == whole.size()) return std::string(g.codeline) + " / " + std::string(g.valueline);
        ++j;
    }
    return "";
}

const char* const kMarkers[] = {"AC1002", "AC1003", "AC1004", "AC1006"};

void checkoutput(const std::string& where, int target, const std::vector<Group>& ins, const Result& r) {
    const std::string out = asread(r.out);
    std::vector<Group> outs = groups(out);
    const std::vector<std::string_view> sections = sectionnames(outs);

    if (sectionsclosed(ins)) {
        EXPECT_TRUE(sectionsclosed(outs)) << where << ": a section is left open";
    }
    // Even a malformed input leaves the last section closed: by its ENDSEC, or by the
    // reader's ENDSEC when the input ends early.
    for (std::size_t i = outs.size(); i-- > 0;) {
        if (outs[i].code != 0) continue;
        if (begins(outs[i].valueline, "SECTION")) ADD_FAILURE() << where << ": the last section is not closed";
        if (begins(outs[i].valueline, "SECTION") || begins(outs[i].valueline, "ENDSEC")) break;
    }

    // Groups that are not copies of input groups: the version marker after $ACADVER, and
    // the reader's ENDSEC group after an early end. A $ACADVER outside the HEADER
    // section is copied like any group outside the four sections, so it keeps its value.
    std::vector<Group> copied;
    for (std::size_t i = 0; i < outs.size(); ++i) {
        const Group& g = outs[i];
        copied.push_back(g);
        if (sections[i] == "HEADER" && g.code == 9 && begins(g.valueline, "$ACADVER")) {
            if (i + 1 < outs.size()) {
                EXPECT_EQ(outs[i + 1].codeline, "  1") << where;
                EXPECT_EQ(outs[i + 1].valueline, kMarkers[target - 1]) << where;
            } else {
                ADD_FAILURE() << where << ": $ACADVER without a marker";
            }
            ++i;
        }
    }
    if (r.eofflag) {
        ASSERT_FALSE(copied.empty()) << where;
        EXPECT_EQ(copied.back().valueline, "ENDSEC") << where << ": an early end closes with the reader's ENDSEC";
        copied.pop_back();
    }
    const std::string stray = notsubsequence(copied, ins);
    EXPECT_EQ(stray, "") << where << ": a group not copied from the input, or out of order";

    for (std::size_t i = 0; i < outs.size(); ++i) {
        if (outs[i].code != 0 || (sections[i] != "BLOCKS" && sections[i] != "ENTITIES")) continue;
        const std::string_view type = outs[i].valueline;
        EXPECT_FALSE(begins(type, "VIEWPORT")) << where;
        if (target <= 3) {
            EXPECT_FALSE(begins(type, "3DMESH")) << where;
        }
        if (target == 1) {
            for (const char* gone : {"DIMENSION", "3DFACE", "3DLINE"}) EXPECT_FALSE(begins(type, gone)) << where;
        }
        if (!begins(type, "POLYLINE")) continue;
        for (std::size_t j = i + 1; j < outs.size() && outs[j].code != 0; ++j) {
            if (outs[j].code != 70) continue;
            const int flags = dxf::lineint(outs[j].valueline);
            if (target <= 3) {
                EXPECT_FALSE(flags >= 8 && flags <= 64) << where << ": polyline flags " << flags;
            }
            EXPECT_NE(flags, 64) << where << ": a polyface mesh";
        }
    }
}

}  // namespace

TEST(Samples, TranslateForEveryTarget) {
    if (vtest::samples_dir().empty()) GTEST_SKIP() << "VORANDEL_SAMPLES is not set: no folder of real drawings";
    ASSERT_TRUE(std::filesystem::is_directory(vtest::samples_dir()))
        << "VORANDEL_SAMPLES names a folder that does not exist: " << vtest::samples_dir();
    const std::vector<std::string> files = vtest::sample_files();
    ASSERT_FALSE(files.empty()) << "no *.dxf in " << vtest::samples_dir();

    for (const std::string& file : files) {
        const std::string input = vtest::readfile(file);
        const std::string in = asread(input);
        const std::vector<Group> ins = groups(in);
        for (int target = 1; target <= 4; ++target) {
            const std::string where = file + " target " + std::to_string(target);
            const Result withdel = translate(input, target, true);
            checkoutput(where, target, ins, withdel);
            EXPECT_TRUE(vtest::dos_line_ends(withdel.out)) << where << ": an LF without its CR in the output";
            EXPECT_TRUE(vtest::dos_line_ends(withdel.del)) << where << ": an LF without its CR in the deleted entities";
            EXPECT_TRUE(translate(input, target, false).out == withdel.out)
                << where << ": the output depends on the deleted-entity stream";
            const std::string stray = notsubsequence(groups(asread(withdel.del)), ins);
            EXPECT_EQ(stray, "") << where << ": the deleted-entity stream holds a group not read";
        }
    }
}
