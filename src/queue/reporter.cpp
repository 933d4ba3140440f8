// The engine's reporter while the console is up.
#include "queue/names.h"
#include "queue/queue.h"

namespace vorandel::queue {

void ConsoleReporter::statmsg(std::string_view message) { screens_.statmsg(message); }

void ConsoleReporter::eofreport(std::string_view message) { screens_.poperr(message); }

// A log file that cannot be opened gets nothing; the report itself has been made.
void ConsoleReporter::logappend(std::string_view text) { appendtext("VORANDEL.LOG", text); }

// "\r%s%s" in the current window (the translation window), the lines as read: cp437.
void ConsoleReporter::echo(std::string_view codeline, std::string_view valueline) {
    auto& c = screens_.console();
    c.write_cp437("\r");
    c.write_cp437(codeline);
    c.write_cp437(valueline);
}

}  // namespace vorandel::queue
