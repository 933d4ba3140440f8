// The engine's reporter while the console is up.
#include "platform/cp437.h"
#include "platform/dostext.h"
#include "platform/files.h"
#include "queue/names.h"
#include "queue/queue.h"

namespace vorandel::queue {

void ConsoleReporter::statmsg(std::string_view message) { screens_.statmsg(message); }

void ConsoleReporter::eofreport(std::string_view message) { screens_.poperr(message, file_); }

// The engine's error lines ("   ERROR - Error in DXF at line : 52") name no file; in a
// run of many files the line says which one.
void ConsoleReporter::logappend(std::string_view text) {
    if (!file_.empty() && text.starts_with("   ERROR - ") && text.ends_with("\n\n")) {
        log_.append(std::string(text.substr(0, text.size() - 2)) + " in " + file_ + "\n\n");
        return;
    }
    log_.append(text);
}

namespace {
constexpr std::string_view kLogTitle = "\n\n   Log file for VORANDEL :\n\n";
constexpr std::string_view kLogHeading = "\n== VORANDEL DXF Translations ===========================\n";
constexpr std::string_view kLogFailed = "Cannot write log file VORANDEL.LOG";

// Writes the text in DOS form to the open log; 0 or the reason.
int puttext(int fd, std::string_view text) {
    platform::FileSink sink(fd);
    {
        platform::DosWriter writer(sink, 4096);
        writer.put_text(text);
        writer.flush();
    }
    sink.close();
    return sink.error();
}
}  // namespace

void Log::fail(int err) {
    on_ = false;
    screens_.poperr(kLogFailed);
    screens_.errline(kLogFile, err);
}

void Log::start(const platform::Folder& folder) {
    folder_ = &folder;
    on_ = true;
    platform::Appended a = platform::open_append_file(kLogFile, folder);
    if (a.fd < 0) return fail(a.err);
    std::string text(a.created ? kLogTitle : std::string_view());
    text += kLogHeading;
    if (int err = puttext(a.fd, text)) fail(err);
}

void Log::append(std::string_view text) {
    if (!on_) return;
    platform::Appended a = platform::open_append_file(kLogFile, *folder_);
    if (a.fd < 0) return fail(a.err);
    if (int err = puttext(a.fd, text)) fail(err);
}

namespace {

// Newer drawings write their text in UTF-8, older ones in a DOS code page. A line that is
// valid UTF-8 and holds a character beyond ASCII is taken for UTF-8: text in a DOS code
// page hardly ever forms valid UTF-8 sequences (cp437 would have to put a line-drawing
// or accented letter before exactly the right symbols).
bool isutf8text(std::string_view line) {
    bool beyond = false;
    for (std::size_t pos = 0; pos < line.size();) {
        const std::size_t at = pos;
        if (!platform::next_utf8(line, pos)) return false;
        if (pos - at > 1) beyond = true;
    }
    return beyond;
}

void echoline(platform::Console& c, std::string_view line) {
    if (isutf8text(line))
        c.write(line);  // decoded, each character the screen lacks as '?'
    else
        c.write_cp437(line);
}

}  // namespace

// "\r%s%s" in the current window (the translation window), the lines as read.
void ConsoleReporter::echo(std::string_view codeline, std::string_view valueline) {
    auto& c = screens_.console();
    c.write_cp437("\r");
    echoline(c, codeline);
    echoline(c, valueline);
}

}  // namespace vorandel::queue
