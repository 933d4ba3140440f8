#include "platform/dosname.h"

#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

namespace vorandel::platform {

bool is_dos_basename(std::string_view name) {
    if (name.empty() || name.size() > 8) return false;
    for (unsigned char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  std::strchr("$%'-_@~`!(){}^#&", c) != nullptr;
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
    if (want.empty() || want.find('/') != std::string::npos || want.find('\0') != std::string::npos)
        return std::nullopt;
    struct stat st;
    if (lstat(want.c_str(), &st) == 0) return want;
    DIR* dir = opendir(".");
    if (!dir) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* e = readdir(dir)) {
        if (strcasecmp(e->d_name, want.c_str()) == 0) {
            std::string candidate = e->d_name;
            if (!found || candidate < *found) found = candidate;  // the same answer in every run
        }
    }
    closedir(dir);
    return found;
}

static bool is_regular(const std::string& name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int open_read(std::string_view name) {
    auto found = find_name(name);
    if (!found || !is_regular(*found)) return -1;
    int fd = ::open(found->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // replaced between the look and the open
        ::close(fd);
        return -1;
    }
    return fd;
}

Created open_write(std::string_view name, const struct stat* input) {
    Created c;
    std::string target = find_name(name).value_or(std::string(name));
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return c;
        if (input && st.st_dev == input->st_dev && st.st_ino == input->st_ino) {
            c.result = CreateResult::is_input;
            return c;
        }
    }
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return c;
    c.result = CreateResult::ok;
    c.fd = fd;
    return c;
}

int open_append(std::string_view name) {
    std::string target = find_name(name).value_or(std::string(name));
    return ::open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

bool file_exists(std::string_view name) {
    auto found = find_name(name);
    return found && is_regular(*found);
}

void remove_file(std::string_view name) {
    auto found = find_name(name);
    if (!found) return;
    struct stat st;
    if (lstat(found->c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(found->c_str());
}

}  // namespace vorandel::platform
