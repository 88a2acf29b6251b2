#pragma once
#include <filesystem>
#include <string>

namespace kalamora {

// Writes next to the target, flushes it to disk, then renames over it, so
// the old file stays whole until the new one is complete. Throws on failure.
void write_file_atomically(const std::filesystem::path& path, const std::string& bytes);

}  // namespace kalamora
