// Start-up centring on a real X server with a real window manager: the
// window manager's frame must be centred, not the client area. The test
// runs its own Xvfb and openbox, so no other test sees the window manager.

#include "formfixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <memory>

#include <signal.h>
#include <sys/prctl.h>

using namespace std::chrono_literals;

namespace {

// Runs an X tool on the private display; its standard output.
QByteArray runOnDisplay(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(5000) || tool.exitCode() != 0)
        return {};
    return tool.readAllStandardOutput();
}

// Xvfb on a display number of its own choosing, and openbox on it.
class PrivateDisplay {
public:
    ~PrivateDisplay() {
        for (QProcess* process : {&m_windowManager, &m_server}) {
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
            process->waitForFinished(3000);
        }
    }

    // Empty when both run; otherwise why not. Sets DISPLAY for this process.
    QString start() {
        for (QProcess* process : {&m_server, &m_windowManager})
            process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        if (!m_server.waitForStarted(5000))
            return QStringLiteral("Xvfb does not start");
        QDeadlineTimer deadline(20s);
        while (!m_server.canReadLine() && !deadline.hasExpired())
            m_server.waitForReadyRead(100);
        const QByteArray number = m_server.readLine().trimmed();
        if (number.isEmpty())
            return QStringLiteral("Xvfb reported no display");
        qputenv("DISPLAY", ":" + number);

        m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_windowManager.waitForStarted(5000))
            return QStringLiteral("openbox does not start (scripts/install-deps.sh)");
        // A window manager announces itself on the root window.
        while (!runOnDisplay(QStringLiteral("xprop"),
                             {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains("window id") &&
               !deadline.hasExpired())
            QThread::msleep(100);
        if (deadline.hasExpired())
            return QStringLiteral("openbox did not take the display");
        return {};
    }

private:
    QProcess m_server;
    QProcess m_windowManager;
};

// The outer frame of a top-level window as the X server has it: the
// ancestor just below the root window.
QRect frameOnScreen(WId window) {
    QString id = QStringLiteral("0x") + QString::number(window, 16);
    for (int depth = 0; depth < 10; ++depth) {
        const QByteArray tree = runOnDisplay(QStringLiteral("xwininfo"),
                                             {QStringLiteral("-id"), id, QStringLiteral("-tree")});
        const auto parent =
            QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-f]+)(.*)"))
                .match(QString::fromLatin1(tree));
        if (!parent.hasMatch())
            return {};
        if (parent.captured(2).contains(QLatin1String("the root window")))
            break;
        id = parent.captured(1);
    }
    const QString info =
        QString::fromLatin1(runOnDisplay(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}));
    const auto value = [&info](const char* name) {
        const auto match =
            QRegularExpression(QLatin1String(name) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return {value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
            value("Height")};
}

} // namespace

class TestWindowCentring : public QObject {
    Q_OBJECT

private slots:
    void startupCentresTheOuterFrame();
};

void TestWindowCentring::startupCentresTheOuterFrame() {
    FormFixture fixture;
    // The real screen and the real frame.
    fixture.services.screenSize = nullptr;
    fixture.services.outerSize = nullptr;
    MainWindow& form = fixture.create();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const QSize screen = QGuiApplication::primaryScreen()->size();
    QCOMPARE(screen, QSize(1280, 1024));
    QRect frame;
    QPoint expected;
    const auto centred = [&] {
        frame = frameOnScreen(form.winId());
        expected = QPoint(std::max(0, screen.width() / 2 - frame.width() / 2),
                          std::max(0, screen.height() / 2 - frame.height() / 2));
        return frame.size() != form.size() && (frame.topLeft() - expected).manhattanLength() <= 1;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(centred(),
                              qPrintable(QStringLiteral("frame %1,%2 %3x%4, rule %5,%6")
                                             .arg(frame.x())
                                             .arg(frame.y())
                                             .arg(frame.width())
                                             .arg(frame.height())
                                             .arg(expected.x())
                                             .arg(expected.y())),
                              5000);
    // openbox draws a frame with a title bar: this is no frameless window.
    QVERIFY2(frame.height() > form.height() + 10,
             qPrintable(QStringLiteral("%1 %2").arg(frame.height()).arg(form.height())));
}

int main(int argc, char* argv[]) {
    // The display must exist before the application object connects to it.
    PrivateDisplay display;
    const QString failure = display.start();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestWindowCentring test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_windowcentring.moc"
