#include "shell/interactive.h"

#include <cstdio>

namespace vorandel::shell {

int interactive_main() {
    std::fputs("vorandel: the interactive console is not built yet; use vorandel <code> <name>\n", stderr);
    return 1;
}

}  // namespace vorandel::shell
