// The engine with a drawing file (.DWG) for its input: read through the drawing-file
// reader, translated for every target; newer releases refused whole.
#include <gtest/gtest.h>


#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "dwg/dwg.h"
#include "dxf/translate.h"
#include "support/testsupport.h"

namespace {

using namespace vorandel::dxf;

std::span<const unsigned char> bytes(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

std::string fixture(const std::string& name) { return vtest::fixture("dwg/" + name); }

using vorandel::dwg::drawing_to_dxf;

TEST(DrawingFileInput, TheEngineTranslatesADrawingFileAndRefusesNewerOnes) {
    MemoryOptions o;
    o.inname = "PLAN.DWG";
    const std::string good = fixture("complex_ac1009.dwg");
    for (ReleaseCode target = kFirstRelease; target <= kLastRelease; ++target) {
        MemoryTranslation m = translate_memory(good, target, o);
        EXPECT_EQ(m.result.form, InputForm::dwg);
        EXPECT_TRUE(m.result.refused.empty());
        EXPECT_EQ(m.result.eofreports, 0) << target;
        EXPECT_NE(m.out.find("EOF"), std::string::npos);
    }
    // Code 5 passes the drawing's own text through.
    MemoryTranslation m = translate_memory(good, kRelease12, o);
    EXPECT_EQ(m.out, drawing_to_dxf(bytes(good)));

    std::string newer = good;
    newer.replace(0, 6, "AC1015");
    m = translate_memory(newer, kRelease10, o);
    EXPECT_EQ(m.result.refused, "\nERROR : PLAN.DWG is a drawing file of a release this program cannot read (AC1015)\n");
    EXPECT_TRUE(m.out.empty());

    std::string cut = good.substr(0, 0x800);
    m = translate_memory(cut, kRelease10, o);
    EXPECT_EQ(m.result.eofreports, 1);
    EXPECT_FALSE(m.result.report.notes.empty());
}

// Every drawing file of Release 2.1 to 12 among the samples, for every target; those of
// other releases refused.
TEST(DrawingFileInput, EverySampleTranslatesForEveryTarget) {
    if (vtest::samples_dir().empty()) GTEST_SKIP() << "VORANDEL_SAMPLES is not set";
    int read = 0;
    for (const std::string& path : vtest::sample_files("dwg", ".dwg")) {
        const std::string n = path.substr(path.rfind('/') + 1);
        std::string file = vtest::readfile(path);
        std::string v = file.substr(0, 6);
        MemoryOptions o;
        o.inname = "SAMPLE.DWG";
        if (!vorandel::dwg::readable_version(v)) {
            MemoryTranslation m = translate_memory(file, kRelease10, o);
            EXPECT_FALSE(m.result.refused.empty()) << n;
            EXPECT_TRUE(m.out.empty()) << n;
            continue;
        }
        ++read;
        for (ReleaseCode target = kFirstRelease; target <= kLastRelease; ++target) {
            MemoryTranslation m = translate_memory(file, target, o);
            EXPECT_EQ(m.result.eofreports, 0) << n << " for " << target;
            EXPECT_TRUE(m.result.report.notes.empty()) << n;
        }
    }
    EXPECT_GE(read, 29);
}

// The drawing files whose own DXF lies beside them: for every target, the translation of
// the drawing file equals the translation of that DXF group by group (numbers within 1e-6:
// that writer wrote six decimals), once the two header variables whose place in these files
// is not known ($CHAMFERA, $CHAMFERB) are taken out of the DXF.
TEST(DrawingFileInput, TranslationEqualsThatOfTheDxfOfTheSameDrawing) {
    std::string dir = vtest::samples_dir();
    if (dir.empty()) GTEST_SKIP() << "VORANDEL_SAMPLES is not set";
    struct G {
        int code;
        std::string value;
    };
    auto groups = [](const std::string& t) {
        std::vector<G> g;
        std::size_t at = 0;
        while (true) {
            std::size_t a = t.find("\r\n", at);
            if (a == std::string::npos) break;
            std::size_t b = t.find("\r\n", a + 2);
            if (b == std::string::npos) break;
            g.push_back({std::stoi(t.substr(at, a - at)), t.substr(a + 2, b - a - 2)});
            at = b + 2;
        }
        return g;
    };
    for (const char* base : {"lt1", "lt2", "lt3"}) {
        std::string stem = dir + "/dwg/cad-format-dwg-ac2_10__table-linetype-" + base;
        std::string dwg = vtest::readfile(stem + ".dwg"), dxf = vtest::readfile(stem + ".dxf");
        ASSERT_FALSE(dwg.empty() || dxf.empty()) << base;
        for (const char* var : {"  9\r\n$CHAMFERA\r\n 40\r\n0.0\r\n", "  9\r\n$CHAMFERB\r\n 40\r\n0.0\r\n"}) {
            std::size_t at = dxf.find(var);
            ASSERT_NE(at, std::string::npos) << base;
            dxf.erase(at, std::string_view(var).size());
        }
        for (ReleaseCode target = kFirstRelease; target <= kLastRelease; ++target) {
            auto a = groups(translate_memory(dwg, target).out), b = groups(translate_memory(dxf, target).out);
            ASSERT_EQ(a.size(), b.size()) << base << " for " << target;
            ASSERT_GT(a.size(), 10u);
            for (std::size_t i = 0; i < a.size(); ++i) {
                ASSERT_EQ(a[i].code, b[i].code) << base << " for " << target << " group " << i;
                const int c = a[i].code;
                if (c >= 10 && c < 60)
                    EXPECT_NEAR(std::stod(a[i].value), std::stod(b[i].value),
                                1e-6 * std::max(1.0, std::fabs(std::stod(b[i].value))))
                        << base << " for " << target << " group " << i;
                else
                    EXPECT_EQ(a[i].value, b[i].value) << base << " for " << target << " group " << i;
            }
        }
    }
}

}  // namespace
