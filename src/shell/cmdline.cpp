#include "shell/cmdline.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

#include "dwg/dwg.h"
#include "dxf/translate.h"
#include "platform/ahead.h"
#include "platform/dosname.h"
#include "platform/dostext.h"
#include "platform/files.h"

namespace vorandel::shell {

namespace {

// The last byte written to standard output (a line end before anything is written).
char g_last = '\n';
std::string g_report;  // the report line of the translation, for standard error

// Standard output is a Linux stream: its line ends stay LF.
void out(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!text.empty()) g_last = text.back();
}

// `format` holds one %s.
void outf(std::string_view format, std::string_view arg) {
    const std::size_t at = format.find("%s");
    out(format.substr(0, at));
    out(arg);
    out(format.substr(at + 2));
}

class StdoutReporter final : public dxf::Reporter {
public:
    void statmsg(std::string_view message) override {
        out("\n");
        out(message);
    }
    void eofreport(std::string_view message) override {
        out("\n");
        out(message);
        out("\n");
    }
    void logappend(std::string_view) override {}  // no log on the command line
    void echo(std::string_view, std::string_view) override {}
};

}  // namespace

int conversioncode(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) overflow = true, value = INT_MAX;
    }
    if (overflow) return negative ? INT_MIN : INT_MAX;
    return static_cast<int>(negative ? -value : value);
}

namespace {

// The line on standard error that gives the reason of a failure.
void errline(std::string_view name, int err) {
    std::fflush(stdout);
    std::fprintf(stderr, "vorandel: %s: %s\n", platform::escaped(name).c_str(), platform::reason(err).c_str());
}

// The translation proper, once the arguments are known good.
int translate(int code, const std::string& base, std::string inname, const std::string& outname) {
    const platform::Folder folder = platform::Folder::scan();
    platform::Input in = platform::open_input(inname, folder);
    if (in.status == platform::Input::not_found) {
        // No drawing exchange file: the drawing file of the same name, when there is one.
        std::string dwgname = base + ".DWG";
        platform::Input dwgin = platform::open_input(dwgname, folder);
        if (dwgin.status == platform::Input::ok) {
            char head[6] = {};
            ssize_t got = pread(dwgin.fd, head, sizeof head, 0);
            std::string_view version = dwg::drawing_version(std::string_view(head, got > 0 ? std::size_t(got) : 0));
            // (A file of that name that holds DXF text is read as DXF.)
            if (!version.empty() && !dwg::readable_version(version)) {
                ::close(dwgin.fd);
                out(dwg::refusal_message(dwgname, version));
                return kExitError;
            }
            inname = dwgname;
            in = dwgin;
        }
    }
    if (in.status != platform::Input::ok) {
        outf(in.status == platform::Input::unreadable ? "\nERROR : Cannot read input DXF file %s\n"
                                                       : "\nERROR : Input DXF file %s not found in directory\n",
             inname);
        errline(inname, in.err ? in.err : ENOENT);
        return kExitError;
    }
    platform::InputSource source(in.fd);
    platform::ReadAhead ahead(source);  // read on a thread of its own
    struct stat instat;
    if (fstat(in.fd, &instat) != 0) {  // opened, yet its permissions cannot be read
        const int err = errno;
        outf("\nERROR : Cannot read input DXF file %s\n", inname);
        errline(inname, err);
        return kExitError;
    }
    // The output is a new file until the translation is complete: a failure, a signal or
    // a kill leaves an older output as it was.
    platform::NewFile sink;
    if (!sink.open(outname, instat.st_mode & 0777, folder)) {
        outf("\nERROR : Cannot create output DXF file %s\n", outname);
        errline(outname, sink.error());
        return kExitError;
    }

    dxf::TranslatorOptions opts;
    StdoutReporter reporter;
    dxf::Engine engine(opts, reporter);
    std::fflush(stdout);
    dxf::Result result;
    try {
        result = engine.translate(code, inname, ahead, sink, nullptr);
    } catch (const std::bad_alloc&) {
        sink.discard();
        outf("\nERROR : Not enough memory to translate %s\n", inname);
        errline(inname, ENOMEM);
        return kExitError;
    }
    ahead.stop();
    if (source.error()) errline(inname, source.error());  // the translation holds what came before
    if (!result.refused.empty()) {
        sink.discard();
        out(result.refused);
        return kExitError;
    }
    if (!sink.commit()) {
        outf("\nERROR : Could not write output DXF file %s\n", outname);
        errline(outname, sink.error());
        return kExitError;
    }
    g_report = dxf::reportline(inname, result.report, dxf::releasename(code));
    return result.truncated() ? kExitTruncated : kExitOk;
}

int run(int argc, char** argv) {
    out("\n   VORANDEL R12\n");
    if (argc != 3) {
        out("\nERROR : Illegal number of parameters - Please see manual\n");
        out("VORANDEL <conversion code> <input file name>\n");
        return kExitError;
    }
    int code = conversioncode(argv[1]);
    if (code < dxf::kFirstRelease || code > dxf::kLastRelease) {
        out("\nERROR : Illegal conversion code\n");
        out("Conversion code:\n");
        out("   1   To convert back to 2.5  (Release 7 June 1986)\n");
        out("   2   To convert back to 2.6  (Release 8 April 1987)\n");
        out("   3   To convert back to 9.0  (Release 9 September 1987)\n");
        out("   4   To convert back to 10.0 (Release 10)\n");
        out("   5   To convert back to 12   (Release 12)\n");
        return kExitError;
    }
    std::string_view arg = argv[2];
    if (!platform::is_dos_basename(arg)) {
        // The argument may hold anything, escape sequences included: it is shown escaped.
        outf("\nERROR : Illegal input file name %s\n", platform::escaped(arg));
        return kExitError;
    }
    std::string base = platform::dos_upper(arg);
    std::string inname = base + ".DXF";
    std::string outname = dollarname(base) + ".DXF";
    if (inname == outname) {
        outf("\nERROR : Output file %s would replace the input file\n", outname);
        return kExitError;
    }

    // From here on a signal removes a temporary output before the program ends with it.
    platform::install_cleanup_handlers();
    try {
        return translate(code, base, inname, outname);
    } catch (const std::bad_alloc&) {
        outf("\nERROR : Not enough memory to translate %s\n", inname);
        return kExitError;
    }
}

}  // namespace

// The last progress message has no line end of its own: the shell's prompt must not be
// glued to it.
int cmdline_main(int argc, char** argv) {
    const int status = run(argc, argv);
    if (g_last != '\n') out("\n");
    // What was converted, mapped or left out: one line on standard error, after the last
    // progress message (standard output keeps the texts it always had).
    if (!g_report.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", g_report.c_str());
    }
    return status;
}

}  // namespace vorandel::shell
