#include "shell/renderer/unicode_text.h"

#include <QStringDecoder>

namespace shell {

bool canonicallyEqual(const QString& a, const QString& b) {
  if (a == b) return true;
  return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

QString fromUtf8Exactly(QByteArrayView utf8) {
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
  return decoder(utf8);
}

QString plainTextOf(const QMimeData& data) {
  QString text = data.text();
  constexpr QByteArrayView kBom("\xEF\xBB\xBF");
  if (text.startsWith(QChar(0xFEFF))) return text;
  for (const QString& format : {QStringLiteral("text/plain;charset=utf-8"),
                                QStringLiteral("text/plain")}) {
    if (!data.hasFormat(format)) continue;
    if (data.data(format).startsWith(kBom)) text.prepend(QChar(0xFEFF));
    break;
  }
  return text;
}

}  // namespace shell
