#pragma once
// JSON text of a single string value, for answers to the page.
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

namespace velkor::shell {

inline QString json_string(const QString& value) {
  // QJsonDocument writes only arrays and objects: write ["value"] and take
  // the element's text.
  const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

}  // namespace velkor::shell
