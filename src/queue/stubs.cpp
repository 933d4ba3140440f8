// Stand-ins until the file selection and the queue driver land.
#include "queue/queue.h"

namespace vorandel::queue {

void selectdxf(QueueContext&) {}
void dotrans(QueueContext&) {}

void ConsoleReporter::statmsg(std::string_view message) { screens_.statmsg(message); }
void ConsoleReporter::eofreport(std::string_view message) { screens_.poperr(message); }
void ConsoleReporter::logappend(std::string_view) {}
void ConsoleReporter::echo(std::string_view codeline, std::string_view valueline) {
    auto& c = screens_.console();
    c.write_cp437("\r");
    c.write_cp437(codeline);
    c.write_cp437(valueline);
}

}  // namespace vorandel::queue
