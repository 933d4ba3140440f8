// In-memory translation for the engine's tests: bytes in, output (and deleted-entity
// stream) bytes out, with what the reporter was told.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dxf/stream.h"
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
    std::int64_t linecount = 0;
    int eofflag = 0;
    vorandel::dxf::Result result;
};

// Translates `input` for `target` through the engine's memory door; with_del gathers
// the deleted-entity stream. Small reader blocks exercise the refill path.
inline Translated translate(const std::string& input, int target, bool with_del = false,
                            std::size_t block = 64) {
    using namespace vorandel;
    Translated r;
    dxf::MemoryOptions options;
    options.reporter = &r.rep;
    options.deleted = with_del;
    options.block = block;
    options.inname = "TEST.DXF";
    dxf::MemoryTranslation m = dxf::translate_memory(input, target, options);
    r.out = std::move(m.out);
    r.del = std::move(m.deleted);
    r.linecount = m.result.lines;
    r.eofflag = m.result.truncated() ? 1 : 0;
    r.result = std::move(m.result);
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

// The lines of an LF text with CR LF and LF ends taking turns, the first line's end
// chosen by `phase` (0: LF first, 1: CR LF first).
inline std::string alternate(const std::string& lf, int phase) {
    std::string s;
    int n = phase;
    for (char c : lf) {
        if (c == '\n' && (n++ & 1)) s += '\r';
        s += c;
    }
    return s;
}

using vorandel::platform::dos_line_ends;

}  // namespace vtest
