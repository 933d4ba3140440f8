// DOS names on a Linux file system.
//
// Every file the program opens lies in the current directory and is named by a fixed
// name or one built from a DOS base name. DOS ignores case, so a name is found here as
// DOS would find it: the entry whose name equals it ignoring (ASCII) case, the exact
// spelling first. Only regular files count (a directory of the name is no file).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorandel::platform {

// 1 to 8 characters, each a letter, a digit or one of $ % ' - _ @ ~ ` ! ( ) { } ^ # &.
bool is_dos_basename(std::string_view name);

// ASCII letters a-z to upper case; every other byte unchanged.
std::string dos_upper(std::string_view name);

// The name of the entry of the current directory that equals `name` ignoring case
// (the exact spelling first), whatever its type; nothing when there is none.
std::optional<std::string> find_name(std::string_view name);

// Opens the regular file `name` (found ignoring case) for reading; -1 when there is none
// or it cannot be read. The files the program writes are opened through platform/files.h.
int open_read(std::string_view name);

}  // namespace vorandel::platform
