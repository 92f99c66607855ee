#include "shell/renderer/unicode_text.h"

namespace shell {

bool canonicallyEqual(const QString& a, const QString& b) {
  if (a == b) return true;
  return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

QString fromUtf8Exactly(QByteArrayView utf8) {
  // The leading marks are taken apart, so that the rest is decoded by the fast path.
  constexpr QByteArrayView kBom("\xEF\xBB\xBF");
  qsizetype marks = 0;
  while (utf8.sliced(marks * kBom.size()).startsWith(kBom)) ++marks;
  if (marks == 0) return QString::fromUtf8(utf8);
  return QString(marks, QChar(0xFEFF)) + QString::fromUtf8(utf8.sliced(marks * kBom.size()));
}

QString plainTextOf(const QMimeData& data) {
  // QMimeData::text() decodes the UTF-8 that it finds first as QString::fromUtf8 does.
  for (const QString& format :
       {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain")}) {
    if (!data.hasFormat(format)) continue;
    const QByteArray bytes = data.data(format);
    return bytes.startsWith("\xEF\xBB\xBF") ? fromUtf8Exactly(bytes) : data.text();
  }
  return data.text();
}

}  // namespace shell
