// Files that appear under their real name only once complete: written under a temporary
// name beside the target, flushed to disk, then renamed over it. A crash at any moment leaves
// the old file (or none) and at most a stray temporary file, never a half-written file under
// the real name.
#pragma once

#include <filesystem>
#include <string_view>

namespace zn::platform {

// The temporary name of `path`: the same name with ".tmp" appended, in the same folder, so
// that the rename never crosses a file system.
std::filesystem::path temporary_path(const std::filesystem::path& path);

// Writes `bytes` to `tmp`, syncs it and renames it to `path`; on any failure removes `tmp` and
// throws std::system_error naming `path`.
void write_through(const std::filesystem::path& tmp, const std::filesystem::path& path, std::string_view bytes);

// write_through with the temporary name of `path`.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Moves a temporary file written by the caller to its real name, synced first; on failure
// removes it and throws std::system_error naming `path`.
void rename_into_place(const std::filesystem::path& tmp, const std::filesystem::path& path);

}  // namespace zn::platform
