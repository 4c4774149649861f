/*
 * Pulls numbered pieces of text from the page and passes them to the worker in order, with a
 * bounded number in progress. pull() asks, arrived() sorts the answers, forward() hands on what is
 * next in line, and a decoded piece makes room for another pull(). After the end or an error,
 * finish() reports the outcome and the object stays until outstanding answers are in.
 */
#include "shell/byte_array_puller.h"

#include <QPointer>
#include <QWebEnginePage>

#include "shell/command_worker.h"

namespace velkor::shell {

namespace {
// Pieces between the page and the decoder at any time (each a few MB of text).
constexpr int kPiecesAhead = 3;
}  // namespace

ByteArrayPuller::ByteArrayPuller(QWebEnginePage* page, CommandWorker& commands, int transfer_id,
                                 std::function<void(const QString&)> finished, QObject* parent)
    : QObject(parent), page_(page), commands_(commands), transfer_id_(transfer_id), finished_(std::move(finished)) {}

void ByteArrayPuller::start() { pull(); }

void ByteArrayPuller::pull() {
  const QString script = QStringLiteral(
                             "(function () { const sources = window.__velkorByteSources;"
                             " const next = sources && sources.get(%1);"
                             " return typeof next === 'function' ? next() : undefined; })()")
                             .arg(transfer_id_);
  // Asked, waiting and decoding pieces share one budget of 3: with 2 scripts out and 1 piece
  // decoding, nothing more is asked until the decoder answers.
  while (!done_ && end_seq_ < 0 && asking_ + static_cast<int>(arrived_.size()) + decoding_ < kPiecesAhead) {
    const int seq = next_seq_++;
    ++asking_;
    // The guarded pointer covers a puller deleted, for instance by its parent, while the script is
    // still under way.
    page_->runJavaScript(script, [self = QPointer<ByteArrayPuller>(this), seq](const QVariant& answer) {
      if (self) self->arrived(seq, answer);
    });
  }
}

void ByteArrayPuller::arrived(int seq, const QVariant& answer) {
  --asking_;
  if (done_) {
    delete_when_idle();
    return;
  }
  if (answer.typeId() != QMetaType::QString) {
    finish(QStringLiteral("the page has no pieces for byte transfer %1").arg(transfer_id_));
    return;
  }
  QString text = answer.toString();
  if (text.isEmpty()) {
    // Calls made ahead may answer empty too, so the lowest such number marks the end: if 0 brings
    // text and 1 and 2 are empty, end_seq_ is 1.
    if (end_seq_ < 0 || seq < end_seq_) end_seq_ = seq;
  } else if (end_seq_ < 0 || seq < end_seq_) {
    arrived_.emplace(seq, std::move(text));
  }
  forward();
  pull();
}

void ByteArrayPuller::forward() {
  // Stops at the first gap: if piece 1 arrives before piece 0, it waits in arrived_ until 0 is in.
  for (auto it = arrived_.find(next_forward_); !done_ && it != arrived_.end(); it = arrived_.find(next_forward_)) {
    ++decoding_;
    ++next_forward_;
    commands_.append_byte_array(transfer_id_, it->second, this, [this](const QString& error) {
      --decoding_;
      if (done_) {
        delete_when_idle();
        return;
      }
      if (!error.isEmpty()) {
        finish(error);
      } else if (!finish_if_complete()) {
        pull();
      }
    });
    arrived_.erase(it);
  }
  finish_if_complete();
}

// Done once the answer that ended the pieces is reached and every piece
// before it has been taken.
bool ByteArrayPuller::finish_if_complete() {
  if (done_ || end_seq_ < 0 || next_forward_ != end_seq_ || decoding_ != 0) return false;
  finish({});
  return true;
}

void ByteArrayPuller::finish(const QString& error) {
  // Set before finished_ runs, so later answers only count down and pull() asks for nothing more.
  done_ = true;
  arrived_.clear();
  finished_(error);
  delete_when_idle();
}

// Answers still on their way refer to this object: it goes once they are in.
void ByteArrayPuller::delete_when_idle() {
  if (done_ && asking_ == 0 && decoding_ == 0) deleteLater();
}

}  // namespace velkor::shell
