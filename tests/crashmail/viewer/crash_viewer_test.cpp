// The viewer shows the crash that the settings file's "info" section names and restarts the
// program with its parameters as separate arguments.
#include "crashmail/viewer/crash_viewer.h"
#include "crashmail/viewer/restart_command.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <sstream>

namespace {

void write_file(const QString& path, const std::string& text) {
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before the next step reads the file or runs it. Binary mode keeps "\r\n" as written.
  std::ofstream(path.toStdString(), std::ios::binary) << text;
}

std::string read_file(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

class Crash_Viewer_Test : public QObject {
  Q_OBJECT

 private slots:
  void splits_parameters_like_a_command_line() {
    using V = std::vector<std::string>;
    QCOMPARE(crashmail::split_parameters(""), V{});
    // Runs of blanks separate parameters and leave no empty ones. The parentheses around V{...}
    // are needed because the macro would otherwise split its arguments at the inner comma.
    QCOMPARE(crashmail::split_parameters("  -a  b "), (V{"-a", "b"}));
    // Quotes keep a blank inside a parameter and are dropped, also in mid-word: x"y z" becomes xy
    // z.
    QCOMPARE(crashmail::split_parameters("\"two words\" x\"y z\""), (V{"two words", "xy z"}));
    // An empty pair of quotes gives one empty parameter, unlike the empty line, which gives none.
    QCOMPARE(crashmail::split_parameters("\"\""), V{""});
  }

  void shows_the_crash_and_restarts_the_program() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString detail = dir.filePath("BugDetail.dat");
    const QString restart = dir.filePath("restart.sh");
    const QString args = dir.filePath("restart.args");
    write_file(detail, "---------------------------Exception---------------------------------\r\nTovrin 0.87\r\n"
                       "Type: EXCEPTION_ACCESS_VIOLATION\r\n");
    // The script prints one argument per line to a .tmp file and then renames it. The wait below
    // only checks that the file exists, so a direct write could be read half finished.
    write_file(restart, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + args.toStdString() + ".tmp\"\nmv \"" +
                            args.toStdString() + ".tmp\" \"" + args.toStdString() + "\"\n");
    QFile::setPermissions(restart, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    write_file(dir.filePath("CrashMail.ini"), "[Setting]\nCatchBug=1\n[info]\nAppName=Tovrin\nAppVersion=0.87\n"
                                              "RestartPath=" + restart.toStdString() + "\nRestartParam=-x \"a b\"\n"
                                              "ExceptionCode=C0000005\nExceptionAddr=0000000000401000\n"
                                              "DetailPath=" + detail.toStdString() + "\n");
    crashmail::Crash_Info info = crashmail::read_crash_info(dir.filePath("CrashMail.ini").toStdString());
    QCOMPARE(info.exception_code, std::string("C0000005"));
    crashmail::Crash_Viewer viewer(info);
    viewer.show();
    QVERIFY(viewer.detail_view()->toPlainText().contains("Type: EXCEPTION_ACCESS_VIOLATION\n"));
    QVERIFY(!viewer.detail_view()->toPlainText().contains('\r'));
    QVERIFY(viewer.restart_button()->isEnabled());
    QTest::mouseClick(viewer.restart_button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(args), 30000);
    // The parameter line -x "a b" must arrive as two arguments, hence two lines; splitting at the
    // inner blank would give three.
    QCOMPARE(read_file(args), std::string("-x\na b\n"));
  }

  void without_restart_path_offers_no_restart() {
    crashmail::Crash_Info info;
    info.app_name = "Tovrin";
    crashmail::Crash_Viewer viewer(info);
    QVERIFY(!viewer.restart_button()->isEnabled());
  }
};

// Supplies a main with the QApplication that widgets need and runs the private slots as tests.
QTEST_MAIN(Crash_Viewer_Test)
#include "crash_viewer_test.moc"
