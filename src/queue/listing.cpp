#include "queue/listing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/dosname.h"
#include "platform/files.h"
#include "queue/names.h"

namespace vorandel::queue {

namespace {

// The base name of a DOS 8.3 name with the extension DXF or DWG (any case), upper case,
// and that extension; an empty base for every other name.
std::string drawingbase(std::string_view name, std::string& ext) {
    std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return {};
    std::string_view base = name.substr(0, dot);
    ext = platform::dos_upper(name.substr(dot + 1));
    if ((ext != "DXF" && ext != "DWG") || !platform::is_dos_basename(base)) return {};
    return platform::dos_upper(base);
}

// A name whose last extension is DXF or DWG in any case, whatever stands before it.
bool isdrawingname(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string ext = platform::dos_upper(name.substr(dot + 1));
    return ext == "DXF" || ext == "DWG";
}

bool isregular(const std::string& name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The directory as the heading shows it: at most `room` characters, control
// characters shown as '?', a long path cut at its start.
std::string headingpath(std::string_view directory, std::size_t room) {
    std::string s(directory);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    if (s.size() > room) s = "..." + s.substr(s.size() - (room - 3));
    return s;
}

}  // namespace

std::vector<DxfEntry> dxfentries(Skipped* skipped) {
    // For each upper-case base name and extension, the spelling found: the upper-case
    // one, or else the smallest in byte order (as platform::Folder picks it).
    std::map<std::pair<std::string, std::string>, std::string> spelling;
    Skipped counted;
    if (DIR* dir = opendir(".")) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name, ext;
            std::string base = drawingbase(name, ext);
            if (base.empty()) {
                if (isdrawingname(name) && isregular(name)) ++counted.notdos;
                continue;
            }
            auto [it, fresh] = spelling.emplace(std::make_pair(base, ext), name);
            if (fresh) continue;
            if (isregular(name) && isregular(it->second)) ++counted.cased;
            std::string upper = base + "." + ext;
            if (it->second != upper && (name == upper || name < it->second)) it->second = name;
        }
        closedir(dir);
    }
    if (skipped) *skipped = counted;
    // A name is listed once: the DXF file when there is one, else the drawing file.
    std::vector<DxfEntry> entries;
    for (const auto& [key, name] : spelling) {  // std::map keeps byte order, DWG before DXF
        const auto& [base, ext] = key;
        struct stat st;
        if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!entries.empty() && entries.back().base == base) entries.pop_back();  // the DXF wins
        entries.push_back({base, static_cast<std::uint64_t>(st.st_size), st.st_mtime, ext});
    }
    return entries;
}

std::string dirlisting(const std::vector<DxfEntry>& entries, std::string_view directory,
                       std::uint64_t freebytes) {
    constexpr std::string_view kDirectory = " Directory of ";
    std::string text = "\n Volume in drive C has no label\n";
    text += kDirectory;
    text += headingpath(directory, LineFeed::kMaxRead - 1 - kDirectory.size());
    text += "\n\n";
    if (entries.empty()) return text + "File not found\n";
    char line[96];
    std::uint64_t total = 0;
    for (const auto& e : entries) {
        std::tm tm{};
        localtime_r(&e.mtime, &tm);
        int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
        std::snprintf(line, sizeof line, "%-8s %.3s%10llu %02d-%02d-%02d  %2d:%02d%c\n", e.base.c_str(),
                      e.ext.c_str(), static_cast<unsigned long long>(e.size), tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100, hour,
                      tm.tm_min, tm.tm_hour < 12 ? 'a' : 'p');
        text += line;
        total += e.size;
    }
    std::snprintf(line, sizeof line, "%9zu file(s) %10llu bytes\n%28llu bytes free\n", entries.size(),
                  static_cast<unsigned long long>(total), static_cast<unsigned long long>(freebytes));
    return text + line;
}

bool nextentry(LineFeed& listing, std::string& dxfname, std::string* ext) {
    char* line = listing.buffer();
    std::string piece;
    for (;;) {
        std::memset(line, 'x', 25);
        line[25] = '\0';
        if (!listing.next(piece)) return false;
        std::memcpy(line, piece.data(), piece.size());
        line[piece.size()] = '\0';
        if (std::memcmp(line + 8, " DXF", 4) == 0 || std::memcmp(line + 8, " DWG", 4) == 0) {
            dxfname.assign(line, 8);
            if (ext) ext->assign(line + 9, 3);
            return true;
        }
    }
}

int listdxf(const platform::WorkFolder& work, Skipped* skipped) {
    std::string directory = ".";
    if (char* cwd = getcwd(nullptr, 0)) {
        directory = cwd;
        free(cwd);
    }
    std::uint64_t freebytes = 0;
    struct statvfs vfs;
    if (statvfs(".", &vfs) == 0) freebytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return platform::write_work_file(work.file(kListing), dirlisting(dxfentries(skipped), directory, freebytes));
}

}  // namespace vorandel::queue
