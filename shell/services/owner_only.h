// The owner-only rule of the user's stored state: folders 0700 and files 0600, ours. The
// store's file is never reached through a symbolic link; its folder may be one (dotfile
// managers link the configuration folder elsewhere), and then the folder it points to is held
// to the same rule. Shared by the key-value store and the instance claim, which live in the
// same configuration folder.
#pragma once

#include <sys/types.h>

#include <string>

namespace shell {

// Makes every missing folder of `path` with mode 0700. Existing ones are left as they are.
// 0; EEXIST when `path` is there but not a folder; else the errno of the step that failed.
int makeFolders(const std::string& path);

// Checks an existing file or folder of ours, opened without following a link: it must be ours
// and of the expected type; wider modes than `mode` are tightened.
bool ownAndTighten(int fd, bool folder, mode_t mode);

// How a folder is to be used: `write` also refuses a read-only one.
enum class FolderUse { read, write };

// Makes `dir` (and its missing parents) and checks it: a folder of ours, 0700 at most (wider
// modes are tightened), that we may write when `use` says so. A link is followed and the
// folder it points to is checked so, and refused below a folder that another account can
// change (swappableFolderOn): its users open it again by path, after this check. True when it
// may be used, with `real` (when given) set to its path with every link resolved; else false
// and `why` says which of missing (and not made), not a folder, another account's, read-only,
// a link to one of those or a link below a changeable folder it is, with the path.
bool secureFolder(const std::string& dir, FolderUse use, std::string& why,
                  std::string* real = nullptr);

// The first folder above `real` (an absolute path without links) in which another account can
// rename or replace entries: another account's (root's aside), or one that its group or
// everyone may write without the sticky bit. A value; `folder` is empty when there is none.
struct SwappableFolder {
  std::string folder;
  std::string why;  // "another account's (uid <n>)", "mode 0777, not sticky"
};
SwappableFolder swappableFolderOn(const std::string& real);

// The name beside `path` that an entry which cannot be used is kept aside under, rather than
// removed: "<path>.<why>-<UTC time>".
std::string asideName(const std::string& path, const char* why);

}  // namespace shell
