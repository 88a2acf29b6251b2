#pragma once
// The first matcher, kept as the yardstick for the engine's table-driven one:
// a scan of each table's keys, longest first, within a first-byte bucket.
#include <string>
#include <string_view>

namespace kalamora::reference {

std::string transliterate(std::string_view text);

}  // namespace kalamora::reference
