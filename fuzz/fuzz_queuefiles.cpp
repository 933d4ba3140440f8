// The readers of the listing PLOT.TMP and the queue file PLOT.LIS over arbitrary bytes:
// every entry found has an 8-character name field, and every name a queue line gives
// is a bare DOS base name (never a path), whatever the file holds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/dosname.h"
#include "queue/listing.h"
#include "queue/names.h"

using namespace vorandel;

namespace {

int memfile(const std::uint8_t* data, std::size_t size) {
    int fd = memfd_create("queuefile", 0);
    if (fd < 0) std::abort();
    if (size && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    lseek(fd, 0, SEEK_SET);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        queue::LineFeed listing(memfile(data, size));
        std::string dxfname;
        while (queue::nextentry(listing, dxfname))
            if (dxfname.size() != 8) std::abort();
    }
    {
        queue::LineFeed queuefile(memfile(data, size));
        std::string piece;
        while (queuefile.next(piece)) {
            if (piece.size() > queue::LineFeed::kMaxRead) std::abort();
            if (auto names = queue::queuenames(piece)) {
                if (!platform::is_dos_basename(names->dxfname)) std::abort();
                for (const std::string* n : {&names->inname, &names->outname, &names->delname})
                    if (n->find('/') != std::string::npos || n->size() > 12) std::abort();
            }
        }
    }
    return 0;
}
