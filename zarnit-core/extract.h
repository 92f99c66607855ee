// Extraction of a zip archive into a folder, keeping every entry inside it.
#pragma once

#include <string>

#include "lib/result/result.h"

namespace zarnit {

// Why an extraction stopped. A value; callers outside this library see only ZarnitError::Io.
struct ExtractFailure {
  enum class Kind {
    open_archive,        // missing, unreadable or not a zip archive
    create_destination,  // the destination folder cannot be made or opened
    unsafe_path,         // the entry's name leaves the destination or names nothing
    unsafe_link,         // a link target that is not UTF-8 or could resolve outside
    through_link,        // a folder on the way to the entry is a symbolic link
    write,               // a folder, file or link cannot be made or written
    read_entry,          // decompression failed or the CRC-32 does not match
  };
  Kind kind = Kind::open_archive;
  std::string entry;  // the entry's name; empty for failures of the whole archive

  bool operator==(const ExtractFailure&) const = default;
};

// "unsafe zip entry path: {}" for the unsafe kinds, a short text for the others.
std::string describe(const ExtractFailure& failure);

// Extracts `src_zip` into `dest_dir` (made with its parents when missing), entries in archive
// order; the first failure ends it and what was extracted before stays. Folders are made
// before their contents; a folder entry's permissions are applied once the extraction ends, so
// a read-only folder does not refuse its own files. Files and links are replaced; existing
// folders are kept. `dest_dir` and the folders above it may be links; nothing below it is ever
// created, written or removed through one.
result::Result<void, ExtractFailure> extract_archive(const std::string& src_zip,
                                                    const std::string& dest_dir);

}  // namespace zarnit
