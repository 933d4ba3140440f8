// Program entry: with arguments a one-shot command-line translation, without them the
// interactive console.
#include <cstdio>

#include "shell/cmdline.h"
#include "shell/interactive.h"

int main(int argc, char** argv) {
    if (argc == 1) return vorandel::shell::interactive_main();
    int status = vorandel::shell::cmdline_main(argc, argv);
    std::fflush(stdout);
    return status;
}
