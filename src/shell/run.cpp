#include "shell/run.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QLoggingCategory>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <memory>
#include <vector>

#include "base/utf8_path.h"
#include "platform/app_data_dir.h"
#include "platform/private_folder.h"
#include "platform/termination_signals.h"
#include "shell/app_schemes.h"
#include "shell/command_worker.h"
#include "shell/facilities/app_restart.h"
#include "shell/main_window.h"
#include "shell/media_permission_store.h"
#include "shell/shell_bridge.h"
#include "shell/single_instance.h"
#include "shell/software_rendering.h"
#include "shell/startup_failure.h"
#include "shell/web_profile.h"
#include "velkor_build_config.h"

namespace velkor {

namespace {

Q_LOGGING_CATEGORY(lcShell, "velkor.shell", QtWarningMsg)

// Chromium arguments of the web view: media may start without a gesture.
// (The WebView2-only switches of the Windows build have no Chromium meaning.)
constexpr const char* kBrowserArguments[] = {"--autoplay-policy=no-user-gesture-required"};

int run_application(QApplication& app) {
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/shell/velkor.png")));
  // The web view takes its locale (navigator.language, Intl, the date
  // inputs' format) from Qt's default locale when its engine starts: Thai,
  // like every text of the page, whatever the system's locale.
  QLocale::setDefault(QLocale(QLocale::Thai, QLocale::Thailand));

  // Resolving the directory also names the application (com.velkor.app).
  const std::optional<std::filesystem::path> data_dir = resolve_app_data_dir();
  QCoreApplication::setApplicationVersion(QString::fromUtf8(build::kVersion));
  if (!data_dir || data_dir->empty()) {
    shell::report_startup_failure(QStringLiteral("no app data dir"));
    return 1;
  }

  // One app per data directory: a later start brings this window forward.
  // The directory must exist for its lock; start-up creates it anyway.
  if (auto created = create_private_folder(*data_dir); !created) {
    shell::report_startup_failure(QStringLiteral("Failed to setup app: ") + QString::fromStdString(created.error()));
    return 1;
  }
  shell::SingleInstance instance(*data_dir);
  if (!instance.claim()) return 0;

  shell::CommandWorker commands(*data_dir);
  // Before the web view's engine starts with the first profile.
  shell::choose_rendering();
  // The profile outlives the window and its page.
  std::unique_ptr<QWebEngineProfile> profile(shell::create_web_profile(*data_dir, nullptr));
  shell::MediaPermissionStore media_permissions(*data_dir /
                                                utf8_to_path(shell::MediaPermissionStore::file_name().toStdString()));
  QWebChannel channel;
  shell::MainWindow window(profile.get(), &channel, media_permissions);
  shell::ShellBridge bridge(commands, &window, window.view()->page(), media_permissions);
  channel.registerObject(QStringLiteral("velkorHost"), &bridge);

  QObject::connect(&instance, &shell::SingleInstance::showRequested, &window, [&window] {
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
  });

  bool failed = false;
  QObject::connect(&commands, &shell::CommandWorker::startupFailed, &app, [&](const QString& text) {
    failed = true;
    window.hide();
    shell::report_startup_failure(text);
    QCoreApplication::exit(1);
  });

  // A new page (a reload, or the first load) has no recording of the old
  // one: what it was recording is filed by the new page's start.
  QWebEnginePage* page = window.view()->page();
  QObject::connect(page, &QWebEnginePage::loadStarted, &commands, [&commands] { commands.abandon_recordings(); });

  // A logout, a shutdown or a closed terminal ends the app as closing the
  // window does: every window closed (a dialog too), then the path below.
  const TerminationSignals termination([](int sig) {
    qCInfo(lcShell) << "signal" << sig << "- closing the window";
    QApplication::closeAllWindows();
    QCoreApplication::quit();
  });

  window.show();
  // The hook is the worker's first job: the page loads meanwhile, and its
  // commands queue behind the hook.
  commands.start();
  const int code = app.exec();
  // The page goes first, so that nothing more is recorded; then whatever it
  // was recording is filed before the process ends.
  window.hide();
  delete window.view();  // and with it the page
  commands.file_interrupted_recordings();
  // A command still running (a transcoding) is let finish; the rest are
  // dropped, as when the process ends.
  commands.stop();
  return failed ? 1 : code;
}

}  // namespace

int run(int argc, char** argv) {
  shell::register_url_schemes();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

  std::vector<char*> args(argv, argv + argc);
  QStringList launch_arguments;
  for (int i = 0; i < argc; ++i) launch_arguments << QString::fromLocal8Bit(argv[i]);
  for (const char* extra : kBrowserArguments) args.push_back(const_cast<char*>(extra));
  args.push_back(nullptr);
  int app_argc = static_cast<int>(args.size()) - 1;

  QApplication app(app_argc, args.data());
  shell::remember_launch_arguments(launch_arguments);
  return run_application(app);
}

}  // namespace velkor
