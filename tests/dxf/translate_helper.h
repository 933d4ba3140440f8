// In-memory translation for the engine's tests: bytes in, output (and deleted-entity
// stream) bytes out, with what the reporter was told.
#pragma once

#include <string>
#include <vector>

#include "dxf/translate.h"
#include "platform/dostext.h"

namespace vtest {

struct RecordingReporter final : vorandel::dxf::Reporter {
    std::vector<std::string> messages;  // statmsg
    int eofs = 0;
    std::string log;
    void statmsg(std::string_view m) override { messages.emplace_back(m); }
    void eofreport(std::string_view) override { ++eofs; }
    void logappend(std::string_view text) override { log += text; }
    void echo(std::string_view, std::string_view) override {}
};

struct Translated {
    std::string out;
    std::string del;
    RecordingReporter rep;
    int linecount = 0;
    int eofflag = 0;
};

// Translates `input` for `target` in one TranslationState; with_del opens a
// deleted-entity stream. Small reader blocks exercise the refill path.
inline Translated translate(const std::string& input, int target, bool with_del = false,
                            std::size_t block = 64) {
    using namespace vorandel;
    Translated r;
    dxf::TranslatorOptions opts;
    dxf::TranslationState st(opts, r.rep);
    st.target = target;
    st.inname = "TEST.DXF";
    platform::MemorySource src(input);
    platform::StringSink out, del;
    {
        platform::DosReader reader(src, block);
        platform::DosWriter ow(out, block), dw(del, block);
        st.attach(reader);
        st.outfp = &ow;
        st.delfp = with_del ? &dw : nullptr;
        dxf::dosections(st);
        st.detach();
    }
    r.out = out.bytes;
    r.del = del.bytes;
    r.linecount = st.linecount;
    r.eofflag = st.eofflag;
    return r;
}

// Joins lines with LF after each: lines({"  0", "EOF"}) == "  0\nEOF\n".
inline std::string lines(std::initializer_list<const char*> ls) {
    std::string s;
    for (const char* l : ls) (s += l) += '\n';
    return s;
}
inline std::string crlf(const std::string& lf) {
    std::string s;
    for (char c : lf) {
        if (c == '\n') s += '\r';
        s += c;
    }
    return s;
}

}  // namespace vtest
