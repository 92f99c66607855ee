// Comparing texts the way users see them, and taking them in as they are.
#pragma once

#include <QByteArrayView>
#include <QMimeData>
#include <QString>

namespace shell {

// True when `a` and `b` are the same characters, in composed or decomposed form alike.
bool canonicallyEqual(const QString& a, const QString& b);

// UTF-8 as UTF-16, every character kept: QString::fromUtf8 drops a leading byte-order mark,
// which is a character of the text like any other (a note may begin with one).
QString fromUtf8Exactly(QByteArrayView utf8);

// The plain text of `data` (a paste, a drop) with every character it came with: text that came
// as UTF-8 bytes, as from another program, keeps a leading byte-order mark.
QString plainTextOf(const QMimeData& data);

}  // namespace shell
