// File-tree primitives of the updater service: copying a tree (symbolic links kept as links,
// modes and exec bits kept), removing a tree without following links, swapping a finished
// copy into place, and the paths the service refuses to touch. Errors come back as text:
// the system's description with the path it concerns.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace shell {

// Whether a destructive operation must refuse `path`: empty, relative, with a ".." component,
// "/", one of `homes`, or a folder above one of them (compared after collapsing repeated and
// trailing slashes and "." components).
bool isRefusedPath(const std::string& path, const std::vector<std::string>& homes);

// The user's home folders as the refusal rule sees them: HOME and the user database's entry.
std::vector<std::string> userHomes();

// A name beside `path` in the same folder that nothing uses yet (".<name>.<tag>-<random>").
std::string siblingPath(const std::string& path, const std::string& tag);

// Copies the file, link or folder tree at `from` to the new path `to` (which must not exist).
// `afterFirstFile` runs once, after the first regular file has been copied. Removes what it
// made when it fails.
bool copyTree(const std::string& from, const std::string& to, std::string& error,
              const std::function<void()>& afterFirstFile = {});

// Removes the file, link or folder tree at `path` without following links. True when nothing
// is left there (also when nothing was there).
bool removeTree(const std::string& path);

// One rename as renameat2(2) makes it, relative to the working folder: `flags` 0 is a plain
// rename, otherwise RENAME_NOREPLACE or RENAME_EXCHANGE. Answers 0, or -1 with errno set.
// The swap and the updater service's trial of a folder take it as a parameter, so that a test
// can answer as a file system would that takes no rename flags (NFS and many FUSE file
// systems answer every flag with EINVAL) or refuses renames.
using RenameCall = std::function<int(const std::string& from, const std::string& to,
                                     unsigned flags)>;

// The system's own rename.
int systemRename(const std::string& from, const std::string& to, unsigned flags);

// Puts the finished `staging` at `to`. When `to` exists, the two are exchanged atomically (or,
// where the file system takes no rename flags (EINVAL, ENOSYS), `to` is moved aside first and
// restored on failure) and the old one ends up at `staging`; `replaced` says whether there was
// an old one to remove.
bool swapIntoPlace(const std::string& staging, const std::string& to, bool& replaced,
                   std::string& error, const RenameCall& rename = systemRename);

// The system's description of `err` followed by ": " and the path.
std::string describe(int err, const std::string& path);

// The text before the last "/" ("." without one, "/" for a top-level name), and the text after it.
std::string parentOf(const std::string& path);
std::string baseOf(const std::string& path);

}  // namespace shell
