// The program: the Qt platform, handed to the core.

#include <QCommandLineParser>
#include <QCoreApplication>

#include "app/Program.h"
#include "platform/qt/QtPlatform.h"

namespace {

// --help and --version print and exit before any window system is needed (the build runs them
// to write the manual page, with no display). Every other argument is left to Qt.
void answerHelpAndVersion(int& argc, char** argv) {
  QCoreApplication core(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("orven-m42"));
  QCoreApplication::setApplicationVersion(QStringLiteral(ORVEN_VERSION));
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Configures and watches an ORVEN M42 digital panel meter over Modbus RTU on "
                     "a serial line: reads its 42 registers, polls them, writes a setting back "
                     "and logs the readings to CSV. The window takes no other options."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
  // Qt's own options (-platform, -style, ...) are not errors here.
  static_cast<void>(parser.parse(QCoreApplication::arguments()));
  if (parser.isSet(help)) {
    parser.showHelp(0);
  }
  if (parser.isSet(version)) {
    parser.showVersion();
  }
}

}  // namespace

int main(int argc, char** argv) {
  answerHelpAndVersion(argc, argv);
  orven::platform::qt::QtPlatform qt(argc, argv);
  const orven::app::Platform platform{.windows = qt.windows,
                                      .settings = qt.settings,
                                      .clock = qt.clock,
                                      .ports = qt.ports,
                                      .timers = qt.timers,
                                      .codePage936 = qt.codePage936,
                                      .wallClock = qt.wallClock,
                                      .files = qt.files};
  return orven::app::runProgram(platform);
}
