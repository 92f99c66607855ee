// The owner-only rule of the user's stored state: folders 0700 and files 0600, ours, never
// reached through a symbolic link. Shared by the key-value store and the instance claim, which
// live in the same configuration folder.
#pragma once

#include <sys/types.h>

#include <string>

namespace shell {

// Makes every missing folder of `path` with mode 0700. Existing ones are left as they are.
bool makeFolders(const std::string& path);

// Checks an existing file or folder of ours, opened without following a link: it must be ours
// and of the expected type; wider modes than `mode` are tightened.
bool ownAndTighten(int fd, bool folder, mode_t mode);

// Makes `dir` (and its missing parents) and checks it as above: a folder of ours, not a link,
// 0700 at most.
bool secureFolder(const std::string& dir);

}  // namespace shell
