#pragma once
// The two custom URL schemes of the web view: the page's own origin and the
// local-file scheme through which the page plays stored clips.
#include <QString>
#include <QUrl>

namespace velkor::shell {

QString app_scheme();         // "velkor": the page lives at velkor://app/
QString local_file_scheme();  // "velkor-file": velkor-file://localhost/<encoded path>
QUrl app_origin();            // velkor://app
QUrl page_start_url();        // the built-in index.html, or the development server

// Registers both schemes with the web engine; must run before the
// application object exists.
void register_url_schemes();

// True when a request or navigation comes from the page the application
// itself loaded (its own origin, or the development server when enabled).
bool is_own_page_origin(const QUrl& url);

}  // namespace velkor::shell
