#pragma once
// Fetches the pieces of a long byte array (a clip) from the page and hands
// them, in order, to the command worker to decode. The page registers a
// source for the transfer (window.__velkorByteSources, see ui/src/host.js)
// that answers the next piece's text on each call and an empty text at the
// end; this side calls it with runJavaScript. A script's answer crosses as
// one string value, about twice as fast per character as a message over the
// web channel, and a few calls are kept under way at once so that the page
// makes a piece while the one before crosses and is decoded.
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>

class QWebEnginePage;

namespace velkor::shell {

class CommandWorker;

class ByteArrayPuller : public QObject {
 public:
  // finished(error) is called once: with an empty error when every piece
  // was taken, otherwise with the reason. The puller deletes itself later.
  ByteArrayPuller(QWebEnginePage* page, CommandWorker& commands, int transfer_id,
                  std::function<void(const QString& error)> finished, QObject* parent = nullptr);

  void start();

 private:
  void pull();
  void arrived(int seq, const QVariant& answer);
  void forward();
  bool finish_if_complete();
  void finish(const QString& error);
  void delete_when_idle();

  QWebEnginePage* page_;
  CommandWorker& commands_;
  int transfer_id_;
  std::function<void(const QString&)> finished_;
  int next_seq_ = 0;      // the next piece to ask the page for
  int next_forward_ = 0;  // the next piece to hand to the worker
  int end_seq_ = -1;      // the answer that said there is nothing more
  int asking_ = 0;        // scripts under way
  int decoding_ = 0;      // pieces handed to the worker, not yet answered
  std::map<int, QString> arrived_;
  bool done_ = false;
};

}  // namespace velkor::shell
