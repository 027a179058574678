/*
 * Runs the real update step, RunSelfUpdate(), against a local site double and checks the progress
 * window that UpdateProgressWatcher puts up meanwhile. init() publishes a signed newer program and
 * prepares m_context; a test then hooks its watcher into m_context.progress. The step calls that
 * hook with each report, and the value returned decides whether it goes on, which is how a skip in
 * the window reaches the download. m_started tells afterwards whether the step got as far as
 * starting the replacement script.
 */
#include "common/apppaths.h"
#include "formfixture.h"
#include "gui/updateprogress.h"
#include "minisigntestkey.h"
#include "testclock.h"
#include "testfiles.h"
#include "update/replacementscript.h"
#include "update/updatecheck.h"
#include "update/updatecontext.h"
#include "updatesitedouble.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QByteArray kNewProgram = QByteArray("new program ").repeated(2000); // 24000 bytes

} // namespace

// The update step of the start-up, watched by the progress window, against
// an update site whose new program trickles in.
class TestUpdateProgress : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for each data row,
    // so no state of the site or directory carries over.
    void init();
    void cleanup();

    void shortStepShowsNoWindow();
    void longStepShowsFileAndShare();
    void skipEndsTheUpdateAtOnce_data();
    void skipEndsTheUpdateAtOnce();
    void mainWindowOpensAfterASkip();
    void fileNameFromTheSiteShowsAsText();

private:
    // Calls check with the progress window once it is visible, from inside the step.
    void whenWindowShown(UpdateProgressWatcher& watcher,
                         const std::function<void(UpdateProgressWindow&)>& check);

    std::unique_ptr<QTemporaryDir> m_appDir;
    std::unique_ptr<UpdateSiteDouble> m_site;
    std::unique_ptr<MinisignTestKey> m_key;
    UpdateContext m_context;
    // Calls of the start script: 1 after a completed update, 0 after a skipped one.
    int m_started = 0;
};

void TestUpdateProgress::init() {
    m_appDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_appDir->isValid());
    m_site = std::make_unique<UpdateSiteDouble>();
    m_key = std::make_unique<MinisignTestKey>();
    m_site->setFile("ftversion.txt", "1.0.0.14\r\n\r\n");
    m_site->setFile("zelmora.tmp", kNewProgram);
    // The signed comment names the file and the version, so it has to change together with the
    // version file above. The matching public key goes into m_context below.
    m_site->setFile("zelmora.tmp.minisig",
                    m_key->sign(kNewProgram, "file:zelmora.tmp version:1.0.0.14"));
    m_site->setFault("zelmora.tmp", UpdateSiteDouble::Fault::Trickle);
    m_site->setTrickleRate(4000); // six seconds for the whole program

    m_started = 0;
    // A fresh context also drops the progress hook of the previous test, which refers to a watcher
    // that no longer exists.
    m_context = UpdateContext();
    m_context.releaseNeedsModule = false; // the program alone is published here
    m_context.applicationDirectory = m_appDir->path() + '/';
    m_context.siteUrl = m_site->url();
    m_context.publicKey = m_key->publicKeyLine();
    m_context.ownVersion = "1.0.0.13";
    m_context.executablePath = m_context.applicationDirectory + "zelmora";
    // Has to stay below the trickle rate of 4000, or the step would give the download up as too
    // slow.
    m_context.limits.minBytesPerSecond = 100;
    // Stands in for launching the script: it counts the call and reports success, so nothing is
    // replaced on disk.
    m_context.startScript = [this](const ReplacementScript&, const UpdateLock&) {
        ++m_started;
        return ScriptStart{true, {}};
    };
    QVERIFY(WriteFile(m_context.executablePath, "old program"));
}

void TestUpdateProgress::cleanup() {
    m_site.reset();
    m_appDir.reset();
}

// RunSelfUpdate() holds the calling thread, so the check runs from a timer that fires while the
// step processes events. The timer keeps a reference to the watcher, which therefore must live
// until the window has been seen; check is copied.
void TestUpdateProgress::whenWindowShown(UpdateProgressWatcher& watcher,
                                         const std::function<void(UpdateProgressWindow&)>& check) {
    auto* poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(20);
    connect(poll, &QTimer::timeout, poll, [poll, &watcher, check] {
        if (watcher.window() && watcher.window()->isVisible()) {
            // Stopped before the check runs: a click or close may process events, and another
            // timeout would run the check a second time. The timer is deleted later because this
            // code runs from its own signal.
            poll->stop();
            poll->deleteLater();
            check(*watcher.window());
        }
    });
    poll->start();
}

void TestUpdateProgress::shortStepShowsNoWindow() {
    // Takes back the trickle set in init(), so the download ends before the window is due.
    m_site->setFault("zelmora.tmp", UpdateSiteDouble::Fault::None);
    UpdateProgressWatcher watcher;
    // The lambda refers to the watcher, so the update and the checks below use the same object.
    m_context.progress = [&watcher](const UpdateProgress& progress) { return watcher(progress); };
    QVERIFY(RunSelfUpdate(m_context));
    QVERIFY(!watcher.window());
    QCOMPARE(m_started, 1);
}

// The step's clock moves on a tenth of a second at each report: the window
// comes with the first report after a second, then follows the program.
void TestUpdateProgress::longStepShowsFileAndShare() {
    TestClock clock;
    UpdateProgressWatcher watcher(clock);
    const Clock::TimePoint start = clock.now();
    // Negative means "not shown yet"; zero would be a valid time.
    std::chrono::milliseconds shownAt(-1);
    QString title, file, skipText;
    int share = -1;
    bool visible = false;
    m_context.progress = [&](const UpdateProgress& progress) {
        const bool goOn = watcher(progress);
        if (UpdateProgressWindow* window = watcher.window()) {
            if (shownAt.count() < 0)
                shownAt =
                    std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
            // Only reports from the middle of the program's download count; the first and the last
            // could show 0 or 100 percent. Each one overwrites the values, so those checked below
            // come from the last such report.
            if (progress.name == "zelmora.tmp" && progress.received > 0 &&
                progress.received < progress.announced) {
                visible = window->isVisible();
                title = window->windowTitle();
                file = window->FileLabel->text();
                share = window->ProgressBar->value();
                skipText = window->SkipButton->text();
            }
        }
        // Moved on only after the watcher and shownAt have read the clock, so both see the same
        // time for a report.
        clock.advance(std::chrono::milliseconds(100));
        return goOn;
    };
    QVERIFY(RunSelfUpdate(m_context));

    // Reports come at 0, 100, 200 ms and so on. The one at 1000 ms does not open the window yet;
    // the next one, at 1100 ms, does.
    QCOMPARE(shownAt.count(), 1100);
    QVERIFY(visible);
    QCOMPARE(title, ApplicationTitle());
    QVERIFY2(file.contains("zelmora.tmp"), qPrintable(file));
    QVERIFY2(share > 0 && share < 100, qPrintable(QString::number(share)));
    QCOMPARE(skipText, QStringLiteral("Пропустить"));
    QCOMPARE(m_started, 1);
}

void TestUpdateProgress::skipEndsTheUpdateAtOnce_data() {
    QTest::addColumn<bool>("byClosing");
    QTest::newRow("Skip button") << false;
    QTest::newRow("window closed") << true;
}

// Both ways out of the window must have the same effect: the step returns false soon after, starts
// no script and leaves the old program as it was.
void TestUpdateProgress::skipEndsTheUpdateAtOnce() {
    QFETCH(bool, byClosing);
    UpdateProgressWatcher watcher;
    QElapsedTimer sinceSkip;
    whenWindowShown(watcher, [&](UpdateProgressWindow& window) {
        sinceSkip.start();
        if (byClosing)
            window.close();
        else
            QTest::mouseClick(window.SkipButton, Qt::LeftButton);
    });
    m_context.progress = [&watcher](const UpdateProgress& progress) { return watcher(progress); };
    QVERIFY(!RunSelfUpdate(m_context));

    // The timer is started only in the check, so an invalid one means that the window never
    // appeared.
    QVERIFY(sinceSkip.isValid());
    // The whole download takes about six seconds and the window comes after about one, so waiting
    // for the rest would far exceed this limit.
    QVERIFY2(sinceSkip.elapsed() < 500, qPrintable(QString::number(sinceSkip.elapsed())));
    QCOMPARE(m_started, 0);
    QVERIFY(!QFile::exists(m_context.applicationDirectory + "update.sh"));
    QVERIFY(!QFile::exists(m_context.downloadDirectory() + "/zelmora.tmp"));
    QCOMPARE(ReadFile(m_context.executablePath), QByteArray("old program"));
}

// Skipped as a failed update: the start-up goes on, nothing is shown, the
// program is not asked to end.
void TestUpdateProgress::mainWindowOpensAfterASkip() {
    FormFixture fixture;
    bool quitRequested = false;
    UpdateContext& context = m_context;
    // Takes the place of the update step that the start-up runs, so fixture.create() goes through
    // the download and the skip.
    fixture.services.runSelfUpdate = [&context] {
        UpdateProgressWatcher watcher;
        const QObject scope; // the timer goes with the watcher
        // Half a second after the window is due. Without a window nothing is clicked, the download
        // runs its full six seconds, and the time limit below fails.
        QTimer::singleShot(1500, &scope, [&watcher] {
            if (watcher.window())
                watcher.window()->SkipButton->click();
        });
        context.progress = [&watcher](const UpdateProgress& progress) { return watcher(progress); };
        return RunSelfUpdate(context);
    };
    fixture.services.requestQuit = [&quitRequested] { quitRequested = true; };
    QElapsedTimer timer;
    timer.start();
    fixture.create();
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!quitRequested);
    QVERIFY(fixture.dialogs.errors().isEmpty());
    // Reaching this step shows that the start-up carried on after the skipped update.
    QCOMPARE(fixture.shell->startupSteps().last(), QStringLiteral("CreateDesktopShortcut"));
    QCOMPARE(m_started, 0);
}

// The file name comes from the update site's version file: markup in it is
// shown as the characters it is, never drawn or made into a link.
void TestUpdateProgress::fileNameFromTheSiteShowsAsText() {
    UpdateProgressWindow window;
    const QString name = QStringLiteral("<a href=\"http://127.0.0.1:9/x\"><b>zelmora.tmp</b></a>");
    window.showProgress(UpdateProgress{name, 10, 100});
    // The label's text() would return the markup in either case. The accessible name is the text
    // as displayed: drawn as rich text, it would lose its tags and the comparison would fail.
    QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(window.FileLabel);
    QVERIFY(readable);
    QCOMPARE(readable->text(QAccessible::Name), QStringLiteral("Загрузка: ") + name);
}

QTEST_MAIN(TestUpdateProgress)
#include "test_updateprogress.moc"
