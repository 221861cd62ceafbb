// The registry calls over one .reg text file (its text: RegFile.h). Every open
// looks at the file afresh and keeps a snapshot of the key's values; every
// change reads it again, edits it and replaces it whole (temporary file,
// fsync, rename), so that a reader in this or another process never sees half
// a file. The parsed file is kept while the file stands as it was read (the
// same inode, size and times), so that a file that has not changed is parsed
// once, not at every call; any write by another process shows in those. A
// file changed within the last tick of the file's clock is parsed afresh each
// time, since a second write in that tick could leave them as they were.
//
// What lies at the registry path is looked at before anything is opened, so
// that no FIFO or device can block a call. A symbolic link is written through:
// its target is replaced and the link stays. A file that cannot be read as a
// registry is kept aside under a name that says so and a fresh file takes its
// place; so is a file with lines that could not be read, whose rewrite from
// its keys would drop them, and the new file holds the rest. A directory, a
// device or a loop of links is never moved, and the change fails. What was
// done, and every change that failed, is recorded for the host (the event log
// and OVPlatformRegistryReason).
#include "PlatformInternal.h"

#include "RegFile.h"

#include "ovplatform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>
#include <vector>

// An open key: where it is, and the values it had when it was opened.
struct OVRegistryKey {
    std::string root;                     // "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER"
    std::vector<std::u16string> path;     // key names below the root, as stored
    std::vector<ovplatform::regfile::Value> values;  // the snapshot
};

namespace ovplatform {
namespace {

// Larger files are kept aside as unreadable, and no change may make a file
// larger: far above what a terminal's registry holds, small enough to read
// afresh at each open.
const size_t kMaxFileBytes = 64 * 1024 * 1024;
const int kMaxLinks = 40;  // symbolic links followed from the path, as the kernel does

using regfile::FileState;
using regfile::FindSection;
using regfile::kCurrentUser;
using regfile::kLocalMachine;
using regfile::IsPathPrefix;
using regfile::SameName;
using regfile::Section;
using regfile::SplitPath;
using regfile::StorableName;
using regfile::StoreValue;
using regfile::Value;
using RegistryFile = regfile::Contents;

// Which file a parse came from, and how it stood: a write in place changes
// the size or the times, a replace gives another inode.
struct FileIdentity {
    dev_t device = 0;       // st_dev
    ino_t inode = 0;        // st_ino
    off_t size = -1;        // st_size; -1 for no file
    struct timespec modified = {0, 0};  // st_mtim, with its nanoseconds
    struct timespec changed = {0, 0};   // st_ctim, which a write and a rename also move

    static FileIdentity Of(const struct stat& info)
    {
        FileIdentity identity;
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
        identity.size = info.st_size;
        identity.modified = info.st_mtim;
        identity.changed = info.st_ctim;
        return identity;
    }

    bool operator==(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

// The registry file as last parsed, kept while the file stands as it was.
struct ParsedFile {
    std::string target;                               // the file it was read from; empty for none
    FileIdentity identity;                            // how that file stood
    std::shared_ptr<const RegistryFile> contents;     // what it held
};

struct RegistryState {
    std::mutex mutex;                           // serialises every registry call of this process
    ParsedFile parsed;                          // the file as last read or written by this process
    std::unordered_set<OVRegistryKey*> openKeys;  // keys opened and not yet closed
    std::u16string lastReason;                  // what was last recorded for the host; empty for nothing
    std::set<std::string> sweptFiles;           // registry files whose folder was swept of old temporaries
};

RegistryState& State()
{
    static RegistryState* state = new RegistryState;  // never destroyed: threads may outlive main
    return *state;
}

// Tells the host what the registry did, or could not do, and why.
void Record(uint32_t what, int error, const std::string& text)
{
    State().lastReason = FromUtf8(text);
    LogEvent(OVPLATFORM_EVENT_REGISTRY, what, static_cast<uint32_t>(error), 0, 0, State().lastReason.c_str());
}

// A change that did not happen: recorded, and the result for the caller.
LONG Failed(LONG result, int error, const std::string& text)
{
    Record(OVPLATFORM_REGISTRY_NOT_SAVED, error, text + (error != 0 ? std::string(" (") + strerror(error) + ")" : ""));
    return result;
}

// ---------------------------------------------------------------- the file's place

std::string RegistryPath()
{
    const char* explicitPath = getenv("OVSCANNER_REGISTRY");
    if (explicitPath != nullptr && explicitPath[0] != 0)
        return explicitPath;
    const char* config = getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/ovscanner/registry.reg";
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] != 0)
        return std::string(home) + "/.config/ovscanner/registry.reg";
    return std::string();
}

std::string DirectoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool MakeDirectories(const std::string& directory, int* pError)
{
    struct stat info;
    if (stat(directory.c_str(), &info) == 0) {
        *pError = S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
        return *pError == 0;
    }
    std::string parent = DirectoryOf(directory);
    if (parent != directory && !MakeDirectories(parent, pError))
        return false;
    if (mkdir(directory.c_str(), 0755) == 0 || errno == EEXIST)
        return true;
    *pError = errno;
    return false;
}

// What lies at the registry path once its symbolic links are followed.
struct Place {
    enum Kind {
        Unset,        // no path: neither OVSCANNER_REGISTRY nor a home is set
        Missing,      // nothing at the target yet
        File,         // a regular file
        NotAFile,     // a directory, FIFO, device or socket: never opened, never moved
        Unreachable   // a loop of links, or a path that cannot be looked at (error)
    };
    Kind kind = Unset;   // see above
    std::string path;    // the path as configured
    std::string target;  // the file itself: the path, or the last link's target
    mode_t mode = 0;     // type and permissions of a File or NotAFile
    int error = 0;       // errno of Unreachable (ELOOP for a loop)
};

Place Locate()
{
    Place place;
    place.path = RegistryPath();
    if (place.path.empty())
        return place;
    std::string current = place.path;
    for (int nLinks = 0; nLinks <= kMaxLinks; ++nLinks) {
        struct stat info;
        place.target = current;
        if (lstat(current.c_str(), &info) != 0) {
            place.error = errno;
            place.kind = errno == ENOENT ? Place::Missing : Place::Unreachable;
            return place;
        }
        if (!S_ISLNK(info.st_mode)) {
            place.kind = S_ISREG(info.st_mode) ? Place::File : Place::NotAFile;
            place.mode = info.st_mode;
            return place;
        }
        char link[PATH_MAX];
        ssize_t n = readlink(current.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof link) {
            place.error = n < 0 ? errno : ENAMETOOLONG;
            place.kind = Place::Unreachable;
            return place;
        }
        std::string next(link, static_cast<size_t>(n));
        current = next[0] == '/' ? next : DirectoryOf(current) + "/" + next;
    }
    place.target = place.path;
    place.error = ELOOP;
    place.kind = Place::Unreachable;
    return place;
}

// What a path that is no file holds, for the words of a record.
std::string WhatIs(const Place& place)
{
    if (S_ISDIR(place.mode))
        return "a directory";
    if (S_ISFIFO(place.mode))
        return "a FIFO";
    if (S_ISSOCK(place.mode))
        return "a socket";
    if (S_ISCHR(place.mode) || S_ISBLK(place.mode))
        return "a device";
    return "not a regular file";
}

// ---------------------------------------------------------------- reading

const std::shared_ptr<const RegistryFile>& NoKeys()
{
    static const std::shared_ptr<const RegistryFile>* none =
        new std::shared_ptr<const RegistryFile>(std::make_shared<RegistryFile>());  // never destroyed
    return *none;
}

// The registry as read from its place.
struct Reading {
    Place place;                                    // where it was read from
    std::shared_ptr<const RegistryFile> contents = NoKeys();  // its keys (none when there is no file to read)
    int readError = 0;                              // errno when a file is there but its bytes could not be read
};

// A file changed so recently that a write in place might still follow
// within the same tick of the file's clock, leaving size and times as they
// are: its parse is not kept. The change time is the kernel's own (no program
// can set it), and a file system that keeps whole seconds has ticks that long.
bool ChangedTooRecently(const struct stat& info)
{
    const int64_t kTickMs = 20;         // the kernel's coarse clock ticks at least this often
    const int64_t kSecondTickMs = 2100; // whole seconds (two on some file systems), and a margin
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return true;
    const int64_t nAgeMs = (static_cast<int64_t>(now.tv_sec) - info.st_ctim.tv_sec) * 1000 +
                           (static_cast<int64_t>(now.tv_nsec) - info.st_ctim.tv_nsec) / 1000000;
    const bool bWholeSeconds = info.st_ctim.tv_nsec == 0 && info.st_mtim.tv_nsec == 0;
    return nAgeMs < (bWholeSeconds ? kSecondTickMs : kTickMs);
}

// The parse kept for this file, as long as it still stands as it was read.
std::shared_ptr<const RegistryFile> KeptParse(const std::string& target, const struct stat& info)
{
    const ParsedFile& parsed = State().parsed;
    if (parsed.contents && parsed.target == target && parsed.identity == FileIdentity::Of(info))
        return parsed.contents;
    return nullptr;
}

void KeepParse(const std::string& target, const struct stat& info, const std::shared_ptr<const RegistryFile>& contents)
{
    ParsedFile& parsed = State().parsed;
    parsed.target = target;
    parsed.identity = FileIdentity::Of(info);
    parsed.contents = contents;
}

// The bytes of the file at place->target, never blocking: the type was looked
// at without opening, the open does not wait, and a FIFO or link put there
// meanwhile is refused by fstat and O_NOFOLLOW.
void ReadContents(Reading* pReading)
{
    Place& place = pReading->place;
    if (place.kind != Place::File)
        return;
    int fd = open(place.target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            place.kind = Place::Missing;  // gone since it was looked at
        else
            pReading->readError = errno;
        return;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        place.kind = Place::NotAFile;
        place.mode = info.st_mode;
        close(fd);
        return;
    }
    place.mode = info.st_mode;
    if (std::shared_ptr<const RegistryFile> kept = KeptParse(place.target, info)) {
        close(fd);
        pReading->contents = kept;
        return;
    }
    std::string bytes;
    bool bTooLarge = static_cast<uint64_t>(info.st_size) > kMaxFileBytes;
    if (!bTooLarge)
        bytes.reserve(static_cast<size_t>(info.st_size));
    while (!bTooLarge) {
        char chunk[65536];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            pReading->readError = errno;
        if (n <= 0)
            break;
        bytes.append(chunk, static_cast<size_t>(n));
        bTooLarge = bytes.size() > kMaxFileBytes;  // the file grew while being read
    }
    // A parse is kept only when the file did not change while it was read.
    struct stat after;
    const bool bSteady = fstat(fd, &after) == 0 && FileIdentity::Of(after) == FileIdentity::Of(info);
    close(fd);
    if (pReading->readError != 0)
        return;
    if (bTooLarge) {
        auto foreign = std::make_shared<RegistryFile>();
        foreign->state = FileState::Foreign;
        foreign->problem = "it is larger than the " + std::to_string(kMaxFileBytes >> 20) +
                           " MiB a registry file may hold";
        pReading->contents = foreign;
        return;
    }
    auto contents = std::make_shared<const RegistryFile>(regfile::Parse(bytes));
    if (bSteady && !ChangedTooRecently(info))
        KeepParse(place.target, info, contents);
    pReading->contents = contents;
}

// The registry as it is now, for the calls that only read.
Reading ReadRegistry()
{
    Reading reading;
    reading.place = Locate();
    ReadContents(&reading);
    return reading;
}

// ---------------------------------------------------------------- writing

// The one temporary file beside the registry file, held under an exclusive
// flock from before the file is read until it has been renamed over it:
// writers of every process take turns, so no change is lost between them, and
// a writer killed halfway leaves only this one name, which the next writer
// takes over and renames away. No other temporary name is ever made.
class TemporaryFile {
public:
    TemporaryFile(const std::string& directory, const std::string& target)
        : m_path(directory + "/." + BaseNameOf(target) + ".tmp")
    {
    }

    ~TemporaryFile()
    {
        if (m_fd < 0)
            return;
        if (!m_bRenamed)
            unlink(m_path.c_str());  // still ours: the lock is held
        close(m_fd);                 // releases the lock
    }

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& Path() const { return m_path; }

    // Waits for the lock; false with errno when the name cannot be used.
    bool Lock(int* pError)
    {
        for (;;) {
            int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
            if (fd < 0) {
                *pError = errno;
                return false;
            }
            int result;
            do
                result = flock(fd, LOCK_EX);
            while (result != 0 && errno == EINTR);
            struct stat opened;
            if (result != 0 || fstat(fd, &opened) != 0) {
                *pError = errno;
                close(fd);
                return false;
            }
            if (!S_ISREG(opened.st_mode)) {
                *pError = EEXIST;  // something else has the name: left alone
                close(fd);
                return false;
            }
            // The writer before may have renamed or removed what was opened:
            // only the file that still has the name is the lock.
            struct stat named;
            if (lstat(m_path.c_str(), &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
                m_fd = fd;
                return true;
            }
            close(fd);
        }
    }

    // The whole text, on disk, with the permissions the file is to have.
    bool Write(const std::string& text, mode_t mode, int* pError)
    {
        if (ftruncate(m_fd, 0) != 0 || fchmod(m_fd, mode) != 0) {
            *pError = errno;
            return false;
        }
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = write(m_fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                *pError = n < 0 ? errno : ENOSPC;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        if (fsync(m_fd) != 0) {
            *pError = errno;
            return false;
        }
        return true;
    }

    // How the written file stands (after the rename too: it is the same inode).
    bool Stat(struct stat* pInfo) const { return m_fd >= 0 && fstat(m_fd, pInfo) == 0; }

    // Renames the written file over the target in one step.
    bool Replace(const std::string& target, int* pError)
    {
        if (rename(m_path.c_str(), target.c_str()) != 0) {
            *pError = errno;
            return false;
        }
        m_bRenamed = true;
        int fdDirectory = open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDirectory >= 0) {
            fsync(fdDirectory);  // the rename itself survives a crash
            close(fdDirectory);
        }
        return true;
    }

private:
    std::string m_path;       // the temporary name, "." + the file's name + ".tmp", beside it
    int m_fd = -1;            // the open file, locked; -1 until Lock succeeds
    bool m_bRenamed = false;  // renamed over the target: the name is no longer ours
};

// What a file kept aside is, in its name.
const char kUnreadable[] = ".unreadable-";  // not a registry this platform can read
const char kDamaged[] = ".damaged-";        // a registry with lines that could not be read

// A name beside the file that says what it is: "<name><what>YYYYMMDD-HHMMSS" (UTC).
std::string AsideName(const std::string& target, const char* pszWhat, int nAttempt)
{
    time_t now = time(nullptr);
    struct tm parts;
    gmtime_r(&now, &parts);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
    std::string name = target + pszWhat + stamp;
    return nAttempt == 0 ? name : name + "-" + std::to_string(nAttempt + 1);
}

// Gives the file a second name that keeps its bytes once a fresh file takes
// the first; never replaces anything that has the new name already. *pMoved
// when the file had to be moved (no hard links there) rather than linked.
bool KeepAside(const std::string& target, const char* pszWhat, std::string* pAside, bool* pMoved, int* pError)
{
    *pMoved = false;
    for (int nAttempt = 0; nAttempt < 100; ++nAttempt) {
        *pAside = AsideName(target, pszWhat, nAttempt);
        if (link(target.c_str(), pAside->c_str()) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        *pMoved = renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, pAside->c_str(), RENAME_NOREPLACE) == 0;
        if (*pMoved)
            return true;
        if (errno != EEXIST) {
            *pError = errno;
            return false;
        }
    }
    *pError = EEXIST;
    return false;
}

// Version 1.0.0 saved through a temporary of its own for each save,
// "." + the file's name + "." + six letters or digits, and a writer killed
// halfway left it behind. The first save of a process to a registry file
// takes away those beside it: regular files of this user, untouched for a
// minute (no save of that version took so long). Six lower-case letters are
// a word someone chose (".registry.reg.backup"), and stay.
bool IsOldTemporaryName(const std::string& name, const std::string& base)
{
    const std::string lead = "." + base + ".";
    if (name.size() != lead.size() + 6 || name.compare(0, lead.size(), lead) != 0)
        return false;
    bool bWord = true;
    for (size_t i = lead.size(); i < name.size(); ++i) {
        const char c = name[i];
        const bool bLower = c >= 'a' && c <= 'z';
        if (!(bLower || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
        bWord = bWord && bLower;
    }
    return !bWord;
}

void SweepOldTemporaries(const std::string& directory, const std::string& target)
{
    if (!State().sweptFiles.insert(target).second)
        return;
    DIR* folder = opendir(directory.c_str());
    if (folder == nullptr)
        return;
    const std::string base = BaseNameOf(target);
    const time_t now = time(nullptr);
    while (struct dirent* entry = readdir(folder)) {
        struct stat st;
        if (!IsOldTemporaryName(entry->d_name, base) ||
            fstatat(dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode) && st.st_uid == geteuid() && now - st.st_mtime >= 60)
            unlinkat(dirfd(folder), entry->d_name, 0);
    }
    closedir(folder);
}

// Reads the registry under the writers' lock, lets edit change it, and
// replaces the file with the result. edit returns false when nothing needs
// writing. ERROR_SUCCESS (with the registry as it now is in *pAfter) or why
// not, recorded for the host. What was written is kept as the file's parse.
template <class Edit>
LONG ChangeRegistry(Edit edit, std::shared_ptr<const RegistryFile>* pAfter)
{
    Reading reading;
    reading.place = Locate();
    const Place& place = reading.place;
    if (place.kind == Place::Unset)
        return Failed(ERROR_ACCESS_DENIED, 0, "registry not saved: no file named (set OVSCANNER_REGISTRY or HOME)");
    if (place.kind == Place::NotAFile)
        return Failed(ERROR_ACCESS_DENIED, 0,
                      "registry not saved: " + place.target + " is " + WhatIs(place) + ", left as it is");
    if (place.kind == Place::Unreachable)
        return Failed(ERROR_ACCESS_DENIED, place.error,
                      "registry not saved: " + place.path +
                          (place.error == ELOOP ? " is a loop of symbolic links, left as it is" : " cannot be looked at"));
    const std::string directory = DirectoryOf(place.target);
    int error = 0;
    if (!MakeDirectories(directory, &error))
        return Failed(ERROR_ACCESS_DENIED, error, "registry not saved: the folder " + directory + " cannot be made");
    TemporaryFile temporary(directory, place.target);
    if (!temporary.Lock(&error))
        return Failed(ERROR_ACCESS_DENIED, error, "registry not saved: cannot write " + temporary.Path());
    SweepOldTemporaries(directory, place.target);

    // Looked at again under the lock: another writer may have made the file
    // since, and reading it as still missing would drop what it saved.
    Place again = Locate();
    if (again.target == place.target)
        reading.place = again;
    if (place.kind == Place::Unreachable)
        return Failed(ERROR_ACCESS_DENIED, place.error, "registry not saved: " + place.path + " cannot be looked at");
    ReadContents(&reading);  // afresh, now that no other writer can change it
    if (place.kind == Place::NotAFile)
        return Failed(ERROR_ACCESS_DENIED, 0,
                      "registry not saved: " + place.target + " is " + WhatIs(place) + ", left as it is");
    if (reading.readError != 0)
        return Failed(ERROR_ACCESS_DENIED, reading.readError,
                      "registry not saved: " + place.target + " cannot be read, left as it is");
    // A file that is no registry is replaced by a fresh one; a registry with
    // lines that could not be read, by the rest of it. Either is kept aside
    // first, so that nothing it held is lost.
    const RegistryFile& found = *reading.contents;
    const bool bUnreadable = found.state == FileState::Foreign;
    const bool bDamaged = found.state == FileState::Parsed && !found.unread.empty();
    const bool bKeepAside = bUnreadable || bDamaged;
    const std::string problem = bUnreadable ? found.problem : bDamaged ? regfile::DescribeUnread(found.unread) : "";
    RegistryFile contents = bUnreadable ? RegistryFile() : found;
    contents.unread.clear();
    if (!edit(&contents)) {
        *pAfter = std::make_shared<const RegistryFile>(std::move(contents));
        return ERROR_SUCCESS;
    }
    std::string text = regfile::Serialize(contents);
    if (text.size() > kMaxFileBytes)
        return Failed(ERROR_OUTOFMEMORY, 0,
                      "registry not saved: " + place.target + " would pass " + std::to_string(kMaxFileBytes >> 20) +
                          " MiB");
    const mode_t mode = place.kind == Place::File ? (place.mode & 07777) : 0644;
    if (!temporary.Write(text, mode, &error))
        return Failed(ERROR_ACCESS_DENIED, error, "registry not saved: cannot write " + temporary.Path());
    const std::string why = bUnreadable ? " cannot be read (" + problem + ")"
                                        : " has lines that could not be read (" + problem + ")";
    std::string aside;
    bool bMoved = false;
    if (bKeepAside && !KeepAside(place.target, bUnreadable ? kUnreadable : kDamaged, &aside, &bMoved, &error))
        return Failed(ERROR_ACCESS_DENIED, error,
                      "registry not saved: " + place.target + why + " and cannot be kept aside, left as it is");
    if (!temporary.Replace(place.target, &error)) {
        if (bKeepAside && bMoved)
            rename(aside.c_str(), place.target.c_str());  // back where it was
        else if (bKeepAside)
            unlink(aside.c_str());  // the file still has its own name
        return Failed(ERROR_ACCESS_DENIED, error, "registry not saved: cannot replace " + place.target);
    }
    if (bUnreadable)
        Record(OVPLATFORM_REGISTRY_KEPT_ASIDE, 0,
               place.target + " could not be read (" + problem + "): kept as " + aside +
                   "; a fresh file holds what was saved");
    if (bDamaged)
        Record(OVPLATFORM_REGISTRY_DAMAGED_KEPT_ASIDE, 0,
               place.target + " had lines that could not be read (" + problem + "): the file as it was is kept as " +
                   aside + "; the new file holds every value that could be read, and the change");
    // What this process wrote is kept however recent: its inode is new, and
    // only a program writing into it in place within the same tick could
    // leave it looking the same.
    contents.state = FileState::Parsed;  // as the written text reads back
    auto after = std::make_shared<const RegistryFile>(std::move(contents));
    struct stat written;
    if (temporary.Stat(&written))
        KeepParse(place.target, written, after);
    *pAfter = after;
    return ERROR_SUCCESS;
}

// ---------------------------------------------------------------- keys

bool IsRootKey(HKEY hKey)
{
    return hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER;
}

// Where hKey\pszSubKey lies; ERROR_SUCCESS or the reason it cannot be named.
LONG ResolveKey(HKEY hKey, LPCWSTR pszSubKey, std::string* pRoot, std::vector<std::u16string>* pPath)
{
    pPath->clear();
    if (hKey == HKEY_LOCAL_MACHINE) {
        *pRoot = kLocalMachine;
    } else if (hKey == HKEY_CURRENT_USER) {
        *pRoot = kCurrentUser;
    } else if (State().openKeys.count(hKey) != 0) {
        *pRoot = hKey->root;
        *pPath = hKey->path;
    } else {
        return ERROR_INVALID_HANDLE;
    }
    return SplitPath(pszSubKey, pPath) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

// A key exists when it has a section of its own or below it; a root always does.
bool KeyExists(const RegistryFile& file, const std::string& root, const std::vector<std::u16string>& path)
{
    if (path.empty())
        return true;
    for (const Section& section : file.sections) {
        if (section.root == root && IsPathPrefix(path, section.path))
            return true;
    }
    return false;
}

// A section of its own for a key, with no values yet.
Section* AddSection(RegistryFile* pFile, const std::string& root, const std::vector<std::u16string>& path)
{
    Section section;
    section.root = root;
    section.path = path;
    pFile->sections.push_back(section);
    return &pFile->sections.back();
}

HKEY NewKey(const RegistryFile& file, const std::string& root, const std::vector<std::u16string>& path)
{
    HKEY hKey = new OVRegistryKey;
    hKey->root = root;
    hKey->path = path;
    if (const Section* pSection = FindSection(&file, root, path)) {
        hKey->path = pSection->path;  // the stored spelling
        hKey->values = pSection->values;
    }
    State().openKeys.insert(hKey);
    return hKey;
}

// The values of a key as the file has them now; for a root key, which has no
// snapshot of its own.
std::vector<Value>* SnapshotOf(HKEY hKey, std::vector<Value>* pScratch)
{
    if (!IsRootKey(hKey))
        return &hKey->values;
    std::string root = hKey == HKEY_LOCAL_MACHINE ? kLocalMachine : kCurrentUser;
    Reading reading = ReadRegistry();
    if (const Section* pSection = FindSection(reading.contents.get(), root, std::vector<std::u16string>()))
        *pScratch = pSection->values;
    return pScratch;
}

// RegOpenKeyExW, and RegCreateKeyExW when bCreate: the key at
// hKey\pszSubKey, which a create first adds to the file when it is not there.
LSTATUS OpenKey(HKEY hKey, LPCWSTR pszSubKey, bool bCreate, PHKEY phkResult, LPDWORD pdwDisposition)
{
    if (phkResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::lock_guard<std::mutex> lock(State().mutex);
    std::string root;
    std::vector<std::u16string> path;
    LONG result = ResolveKey(hKey, pszSubKey, &root, &path);
    if (result != ERROR_SUCCESS)
        return result;
    std::shared_ptr<const RegistryFile> file = ReadRegistry().contents;
    DWORD dwDisposition = REG_OPENED_EXISTING_KEY;
    if (!KeyExists(*file, root, path)) {
        if (!bCreate)
            return ERROR_FILE_NOT_FOUND;
        // Looked at again under the writers' lock: another process may have made it.
        result = ChangeRegistry(
            [&](RegistryFile* pFile) {
                if (KeyExists(*pFile, root, path))
                    return false;
                AddSection(pFile, root, path);
                dwDisposition = REG_CREATED_NEW_KEY;
                return true;
            },
            &file);
        if (result != ERROR_SUCCESS)
            return result;
    }
    if (pdwDisposition != nullptr)
        *pdwDisposition = dwDisposition;
    *phkResult = NewKey(*file, root, path);
    return ERROR_SUCCESS;
}

}  // namespace
}  // namespace ovplatform

using namespace ovplatform;

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR pszSubKey, DWORD, DWORD, PHKEY phkResult)
{
    return OpenKey(hKey, pszSubKey, false, phkResult, nullptr);
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR pszSubKey, DWORD, LPWSTR, DWORD,
                        DWORD, LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD pdwDisposition)
{
    return OpenKey(hKey, pszSubKey, true, phkResult, pdwDisposition);
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR pszValueName, LPDWORD, LPDWORD pdwType, LPBYTE pData,
                         LPDWORD pcbData)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    if (!IsRootKey(hKey) && State().openKeys.count(hKey) == 0)
        return ERROR_INVALID_HANDLE;
    if (pData != nullptr && pcbData == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::u16string name = pszValueName != nullptr ? std::u16string(pszValueName) : std::u16string();
    std::vector<Value> scratch;
    const std::vector<Value>* pValues = SnapshotOf(hKey, &scratch);
    for (const Value& value : *pValues) {
        if (!SameName(value.name, name))
            continue;
        if (pdwType != nullptr)
            *pdwType = value.dwType;
        const DWORD cbValue = static_cast<DWORD>(value.data.size());
        if (pData != nullptr && *pcbData < cbValue) {
            *pcbData = cbValue;
            return ERROR_MORE_DATA;
        }
        if (pData != nullptr && cbValue > 0)
            memcpy(pData, value.data.data(), cbValue);
        if (pcbData != nullptr)
            *pcbData = cbValue;
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR pszValueName, DWORD, DWORD dwType, const BYTE* pData,
                       DWORD cbData)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    std::string root;
    std::vector<std::u16string> path;
    LONG result = ResolveKey(hKey, nullptr, &root, &path);
    if (result != ERROR_SUCCESS)
        return result;
    if (pData == nullptr && cbData > 0)
        return ERROR_INVALID_PARAMETER;
    Value value;
    value.name = pszValueName != nullptr ? std::u16string(pszValueName) : std::u16string();
    value.dwType = dwType;
    if (cbData > 0)
        value.data.assign(pData, pData + cbData);
    if (!StorableName(value.name) || cbData > kMaxFileBytes)
        return ERROR_INVALID_PARAMETER;
    std::shared_ptr<const RegistryFile> file;
    result = ChangeRegistry(
        [&](RegistryFile* pFile) {
            Section* pSection = FindSection(pFile, root, path);
            // The key went from the file meanwhile: it comes back with this value.
            if (pSection == nullptr)
                pSection = AddSection(pFile, root, path);
            // A value the file already holds is not written again: a save
            // costs two fsyncs, which a loaded disk can stretch to seconds.
            return StoreValue(&pSection->values, value);
        },
        &file);
    if (result != ERROR_SUCCESS)
        return result;
    if (!IsRootKey(hKey))
        StoreValue(&hKey->values, value);
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey)
{
    if (IsRootKey(hKey))
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(State().mutex);
    if (State().openKeys.erase(hKey) == 0)
        return ERROR_INVALID_HANDLE;
    delete hKey;
    return ERROR_SUCCESS;
}

extern "C" OVPLATFORM_API int OVPlatformRegistryReason(OVWCHAR* pBuffer, uint32_t cchBuffer)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    const std::u16string& reason = State().lastReason;
    CopyToHost(reason, pBuffer, cchBuffer);
    return reason.empty() ? 0 : 1;
}
