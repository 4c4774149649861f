#pragma once
// The web view's persistent, named profile under the application data
// directory (local storage keeps the operator's name between runs), with the
// two scheme handlers, the bridge's injected script and autoplay allowed.
#include <filesystem>

class QWebEngineProfile;
class QWebEngineScript;
class QObject;

namespace velkor::shell {

QWebEngineProfile* create_web_profile(const std::filesystem::path& data_dir, QObject* parent);

// Qt's qwebchannel.js and the connection to the "velkorHost" object.
QWebEngineScript bridge_script();

}  // namespace velkor::shell
