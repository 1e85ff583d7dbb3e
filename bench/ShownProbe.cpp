// A Qt generic plugin for the start-up benchmark, loaded into an unchanged program through
// QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS=orvenshownprobe. When the first window has been
// exposed and its expose handled (the first frame painted), it writes CLOCK_MONOTONIC in
// nanoseconds to the descriptor named by ORVEN_SHOWN_FD and ends the process at once, so that
// its peak memory is that of the start-up.

#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

namespace orven::bench {

class ShownProbe final : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!m_seen && event->type() == QEvent::Expose && watched->isWindowType() &&
        static_cast<QWindow*>(watched)->isExposed()) {
      m_seen = true;
      // Queued behind the expose, which paints the window before the loop comes back here.
      QTimer::singleShot(0, this, [] { report(); });
    }
    return false;
  }

 private:
  static void report() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const char* fdText = std::getenv("ORVEN_SHOWN_FD");
    if (fdText != nullptr) {
      char line[32];
      const int n = std::snprintf(line, sizeof line, "%lld\n",
                                  static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
      if (write(std::atoi(fdText), line, static_cast<std::size_t>(n)) != n) {
        _exit(3);
      }
    }
    _exit(0);
  }

  bool m_seen = false;
};

class ShownProbePlugin final : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ShownProbe.json")

 public:
  QObject* create(const QString& key, const QString&) override {
    if (key.compare(QLatin1String("orvenshownprobe"), Qt::CaseInsensitive) != 0) {
      return nullptr;
    }
    auto* probe = new ShownProbe;
    QCoreApplication::instance()->installEventFilter(probe);
    return probe;
  }
};

}  // namespace orven::bench

#include "ShownProbe.moc"
