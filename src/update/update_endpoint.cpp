#include "update/update_endpoint.h"

#include <QRegularExpression>
#include <QString>

#include "update/https_fetcher.h"

namespace velkor::update {

Result<QUrl> update_endpoint(std::string_view address, std::string_view default_path) {
  const QString text = QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size()));
  if (text.isEmpty()) return fail("no update address is configured");
  const bool has_scheme = text.contains(QLatin1String("://"));
  // Without a scheme only a host and a port may be given: "host/path" would
  // otherwise be read as a host name with a path glued on.
  if (!has_scheme && text.contains(QRegularExpression(QStringLiteral("[/?#@]"))))
    return fail("invalid update address (without https:// only a host and a port)");
  QUrl url(has_scheme ? text : QStringLiteral("https://") + text, QUrl::StrictMode);
  if (auto https = require_https(url); !https) return https.failure();
  if (!url.userInfo().isEmpty()) return fail("refused an update address with a user name or password");
  if (url.path().isEmpty())
    url.setPath(QString::fromUtf8(default_path.data(), static_cast<qsizetype>(default_path.size())));
  return url;
}

}  // namespace velkor::update
