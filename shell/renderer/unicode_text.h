// Comparing texts the way users see them.
#pragma once

#include <QString>

namespace shell {

// True when `a` and `b` are the same characters, in composed or decomposed form alike.
bool canonicallyEqual(const QString& a, const QString& b);

}  // namespace shell
