/*
 * Message-box handlers: a modal box, a silent one, and a wrapper that runs any handler on the
 * application's thread.
 */
#include "dialogue.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace zn::app {

void release_mode(const std::string& message, ErrorLevel level, void* parent) {
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(error_level_text(level)),
                  QString::fromStdString(message), QMessageBox::Ok, static_cast<QWidget*>(parent));
  box.exec();
}

void debug_mode(const std::string&, ErrorLevel, void*) {}

DialogueFunc on_gui_thread(DialogueFunc handler) {
  return [handler = std::move(handler)](const std::string& message, ErrorLevel level, void* parent) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
      handler(message, level, parent);
      return;
    }
    // The blocking connection keeps this thread waiting until the handler returns, so capturing
    // the arguments by reference stays valid.
    QMetaObject::invokeMethod(app, [&] { handler(message, level, parent); }, Qt::BlockingQueuedConnection);
  };
}

}  // namespace zn::app
