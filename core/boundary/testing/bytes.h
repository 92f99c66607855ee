// The bytes of a text, for tests that build request bodies, stored values and answers.
#pragma once

#include <string_view>

#include "core/boundary/records.h"

namespace core::testing {

inline Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace core::testing
