/*
 * Checks and upper-cases DOS base names byte by byte, and looks names up in the current directory,
 * by exact spelling first and then by a case-blind pass over its entries.
 */
#include "platform/dosname.h"

#include <cstring>
#include <string>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "platform/files.h"

namespace vorandel::platform {

bool is_dos_basename(std::string_view name) {
    if (name.empty() || name.size() > 8) return false;
    for (unsigned char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  std::strchr("$%'-_@~`!(){}^#&", c) != nullptr;
        // strchr also matches the terminating NUL of its list, so a zero byte needs its own
        // refusal.
        if (!ok || c == 0) return false;
    }
    return true;
}

std::string dos_upper(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::optional<std::string> find_name(std::string_view name) {
    std::string want(name);
    // A NUL inside the name would cut c_str() short and match a different, shorter name.
    if (want.empty() || want.find('/') != std::string::npos || want.find('\0') != std::string::npos)
        return std::nullopt;
    struct stat st;
    // lstat does not follow links, so a dangling symlink still counts as found.
    if (lstat(want.c_str(), &st) == 0) return want;
    DIR* dir = opendir(".");
    if (!dir) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* e = readdir(dir)) {
        if (strcasecmp(e->d_name, want.c_str()) == 0) {
            std::string candidate = e->d_name;
            // With README and Readme present, "readme" gives README, as 'E' sorts before 'e'.
            if (!found || candidate < *found) found = candidate;  // the same answer in every run
        }
    }
    closedir(dir);
    return found;
}

int open_read(std::string_view name) {
    Input in = open_input(name, Folder());
    return in.status == Input::ok ? in.fd : -1;
}

}  // namespace vorandel::platform
