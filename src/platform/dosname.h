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

#include <sys/stat.h>

namespace vorandel::platform {

// 1 to 8 characters, each a letter, a digit or one of $ % ' - _ @ ~ ` ! ( ) { } ^ # &.
bool is_dos_basename(std::string_view name);

// ASCII letters a-z to upper case; every other byte unchanged.
std::string dos_upper(std::string_view name);

// The name of the entry of the current directory that equals `name` ignoring case
// (the exact spelling first), whatever its type; nothing when there is none.
std::optional<std::string> find_name(std::string_view name);

// Opens the regular file `name` for reading; -1 when there is none (or it cannot be read).
int open_read(std::string_view name);

enum class CreateResult { ok, failed, is_input };
struct Created {
    CreateResult result = CreateResult::failed;
    int fd = -1;
};
// Creates `name` for writing, or empties the existing file of that name in place.
// When `input` is given and the existing file is that same file (a link to it), nothing
// is opened and the result is is_input: the input is never opened for writing.
Created open_write(std::string_view name, const struct stat* input = nullptr);

// Opens `name` for appending, creating it when missing; -1 on failure.
int open_append(std::string_view name);

// True when a regular file of that name exists.
bool file_exists(std::string_view name);

// Removes the file of that name; a file that does not exist is passed over.
void remove_file(std::string_view name);

}  // namespace vorandel::platform
