// The files of the user's folder, opened the way a tool in a shared folder must open
// them.
//
// - An input is opened without blocking and read only when it is a regular file: a
//   FIFO, a device or a directory under its name is "not found" and never read.
// - An output (a translation, its deleted entities, the batch and script files) is
//   written to a new file of its own in the same folder and renamed over its name only
//   when it is complete and every write and the close succeeded. A link under the name
//   is replaced, never written through; the old file stays whole until the rename,
//   whatever happens before it. Where the file system can, the new file has no name
//   at all until it is committed (a kill -9 then leaves nothing behind); otherwise it
//   has a hidden name (".PLAN$.DXF.x7Kq2Z"), which every failure path and the
//   termination signal handlers remove.
// - The log is appended to only when it is a regular file with one link.
// - The work files of a console run lie in a private folder of their own (WorkFolder).
//
// No file is synced to the disk: like cp and sed -i, the program leaves that to the
// system. Every name is found as DOS would find it, ignoring case (Folder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/dostext.h"

namespace vorandel::platform {

// The name as it may be shown on a terminal: control characters (C0, DEL, C1) and bytes
// that are not UTF-8 as \ooo (ESC is \033), a backslash as \\; the rest unchanged.
std::string escaped(std::string_view name);

// Why a file operation failed, for a message: strerror() of an errno value, or the text
// of one of the program's own reasons below.
inline constexpr int kNotRegular = -1;  // the name is a FIFO, a device, a directory...
inline constexpr int kManyLinks = -2;   // a file with more than one name (a hard link)
inline constexpr int kWriteShort = -3;  // a write gave no error and wrote nothing
std::string reason(int err);

// The names of the current directory, read once, found ignoring (ASCII) case: the
// exact spelling first, then the upper-case one, then the smallest in byte order. A
// selection or a queue run reads the folder once and looks every name up here.
class Folder {
public:
    Folder() = default;  // empty: only exact names are found
    static Folder scan();  // the current directory as it is now
    // The entry that equals `name` ignoring case, whatever its type: an exact name
    // present now (lstat) first, then the names of the scan; nothing when none.
    std::optional<std::string> find(std::string_view name) const;
    // A name created since the scan.
    void add(const std::string& name);

private:
    std::unordered_map<std::string, std::string> byupper_;
};

// An input file, open for reading.
struct Input {
    enum Status { ok, not_found, unreadable };
    Status status = not_found;
    int fd = -1;    // open when ok; the caller owns it
    int err = 0;    // why not (an errno value or one of the reasons above); 0 for a plain miss
    std::string name;  // the entry opened (its spelling in the folder)
};
// Opens `name`, found ignoring case, with O_RDONLY|O_NONBLOCK|O_NOCTTY (no open can
// block) and takes it only when fstat says it is a regular file; O_NONBLOCK is cleared
// before it is handed out. A missing name, a dangling link or anything but a regular
// file is not_found; a file that exists and cannot be opened (permission, a folder
// without search permission) is unreadable.
Input open_input(std::string_view name, const Folder& folder = {});

// A source over an input's descriptor that keeps the reason of a read error (the
// reader takes an error as the end of the input). Closes the descriptor.
class InputSource final : public ByteSource {
public:
    explicit InputSource(int fd) : fd_(fd) {}
    ~InputSource() override;
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;
    long read(char* buf, std::size_t n) override;
    bool anythread() const override { return true; }
    int error() const { return err_; }  // 0, or the errno of the read that failed
    int fd() const { return fd_; }

private:
    int fd_;
    int err_ = 0;
};

// A file that replaces the entry `name` (found ignoring case) when it is committed.
// Writes fail stickily: after the first failure nothing more is written, and commit
// fails with that failure's reason. Destroying an uncommitted file removes it.
class NewFile final : public ByteSink {
public:
    NewFile();
    ~NewFile() override;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Creates the new file in the current directory with `mode` (the umask applies, as
    // with cp: pass the input's permission bits, or 0666). False with error() when it
    // cannot be created, or when the name is a directory (nothing is created then).
    bool open(std::string_view name, mode_t mode, const Folder& folder = {});
    bool write(const char* data, std::size_t n) override;
    // Closes the new file and renames it over the name; true once the name is the new
    // file. On false (an earlier write, the close or the rename failed) the new file is
    // gone, the old one untouched, and error() says why.
    bool commit();
    // Removes the new file; the old one stays as it was.
    void discard();

    bool is_open() const { return fd_ >= 0; }
    int error() const { return err_; }
    const std::string& target() const { return target_; }  // the name replaced or created

private:
    bool fail(int err);
    void letgo(const struct stat& old);
    int fd_ = -1;
    bool unnamed_ = false;  // an O_TMPFILE file, linked into the folder by commit()
    int slot_ = -1;         // the registration of its temporary name for the signal handlers
    int err_ = 0;
    static constexpr std::uint64_t kWriteBehind = std::uint64_t{8} << 20;
    std::uint64_t written_ = 0;  // bytes written
    std::uint64_t started_ = 0;  // bytes the disk was asked to write out
    class Behind;                    // the thread that asks
    std::unique_ptr<Behind> behind_;
    bool alone_ = false;  // no thread to be had: the writing thread asks itself
    bool replaces_ = false;  // the name was there when the file was opened
    std::string target_;
    std::string tmpname_;
};

// Opens the file `name` (found ignoring case) for appending, creating it when missing:
// O_APPEND|O_NOFOLLOW|O_NONBLOCK, and refused (-1) unless it is a regular file with one
// link (a symbolic link, a hard link, a FIFO... are never written through). `created`
// says whether this open made it. The descriptor is blocking when handed out.
struct Appended {
    int fd = -1;
    int err = 0;
    bool created = false;
};
Appended open_append_file(std::string_view name, const Folder& folder = {});

// The private folder of one console run, for its work files: made with mkdtemp (mode
// 0700) under $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp, and removed with everything in
// it by remove() or the destructor.
class WorkFolder {
public:
    // Throws std::runtime_error (with the reason) when no folder can be made.
    WorkFolder();
    // A folder chosen by the caller, which stays (tests).
    explicit WorkFolder(std::string existing);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
    // Removes the folder and its files; safe to call more than once.
    void remove();

private:
    std::string path_;
    bool owned_ = false;
};

// A sink over a descriptor that keeps the reason of its first failure; closes the
// descriptor (close() reports a failure of the close as well).
class FileSink final : public ByteSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    bool write(const char* data, std::size_t n) override;
    bool close();
    int error() const { return err_; }

private:
    int fd_;
    int err_ = 0;
};

// The work files of the private folder, which nobody else can reach: created (or
// emptied) for writing with mode 0600, or opened for reading; -1 with errno set.
int create_work_file(const std::string& path);
int open_work_file(const std::string& path);

// Writes `text` to the work file `path` in DOS form (every LF as CR LF), replacing what
// was there. 0, or the reason of the failure.
int write_work_file(const std::string& path, std::string_view text);

// Whether NewFile may use files without a name (O_TMPFILE) where the system has them;
// true at start. Tests turn it off to exercise the named temporary files.
void set_unnamed_new_files(bool allowed);

// For the termination signal handlers: removes every temporary name still registered
// (async-signal-safe: unlink only).
void remove_temporary_files() noexcept;

// The command line's signal handling: SIGTERM, SIGHUP, SIGINT, SIGQUIT and SIGPIPE
// remove the temporary files and end the program with the signal at once.
void install_cleanup_handlers();

}  // namespace vorandel::platform
