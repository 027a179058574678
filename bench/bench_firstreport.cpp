// The first report after start against the same search run again: Enter in
// the number box until the report is painted in the view, in a fresh process
// whose window was shown as the program shows it (the engine warmed while it
// is idle). A person starts typing the number 2 s after the window shows.
//
//   bench_firstreport report     prints "first_ms=<ms> warm_ms=<ms> key_late_ms=<ms>
//                                key_gap_ms=<ms> hold_ms=<ms> warmed=<0|1>"
//   bench_firstreport report-cold  the same without the warm-up: the engine is
//                                made at the first search (for reference)
//   bench_firstreport typing     types from the moment the window shows, through
//                                the whole warm-up, in bursts of 4 keys with a pause
//                                of kBurstPauseMs between them (a person reading the
//                                number off a form): prints "key_late_ms=<ms>
//                                key_gap_ms=<ms> keys=<n> warm_ms=<ms from show to warmed up>"
//
// "Painted" is the view's own report: the page has loaded and a frame of it
// was drawn (ReportBrowser::reportPainted, switched on for benchmarks only).
// key_late_ms is the longest time a key waited in the queue before the window
// got it (how long typing stalled); key_gap_ms the longest time between two
// keys the window got, keys being sent every kKeyIntervalMs; hold_ms the
// longest time the window did not run its event loop between its show and
// the first Enter (the warm-up's one step on the window's thread).
// Exits 1 with "error=<why>" when a side fails.

#include "eventloopwait.h"
#include "formfixture.h"
#include "reportview/reportbrowser.h"
#include "servicedouble.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kKeyIntervalMs = 120; // a person typing a number read off a form
constexpr int kTypingStartsMs = 2000;
// Longer than the quiet time the warm-up waits for before each step that
// holds the window: the next burst's first key comes while that step runs,
// the worst moment for a key.
constexpr int kBurstKeys = 4;
constexpr int kBurstPauseMs = 850;

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A person's keys: posted from another thread at a fixed pace, as the window
// system delivers them whether or not the window is busy; the window's side
// records when each arrived.
class Typist final : public QObject {
public:
    explicit Typist(QWidget* target) : m_target(target) { target->installEventFilter(this); }
    ~Typist() override { stop(); }

    // burst > 0: after every burst keys, a pause of pauseMs.
    void start(const QString& text, bool repeat, int burst = 0, int pauseMs = 0) {
        m_thread = std::thread([this, text, repeat, burst, pauseMs] {
            auto next = Clock::now();
            int i = 0;
            while (!m_stop && (repeat || i < text.size())) {
                std::this_thread::sleep_until(next);
                const QChar c = text.at(i % text.size());
                {
                    std::lock_guard lock(m_mutex);
                    m_posted.push_back(Clock::now());
                }
                QCoreApplication::postEvent(m_target, new QKeyEvent(QEvent::KeyPress, c.unicode(),
                                                                    Qt::NoModifier, QString(c)));
                QCoreApplication::postEvent(m_target, new QKeyEvent(QEvent::KeyRelease, c.unicode(),
                                                                    Qt::NoModifier, QString(c)));
                next += std::chrono::milliseconds(kKeyIntervalMs);
                ++i;
                if (burst > 0 && i % burst == 0)
                    next += std::chrono::milliseconds(pauseMs);
            }
            m_done = true;
        });
    }
    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool done() const { return m_done; }
    int delivered() {
        std::lock_guard lock(m_mutex);
        return int(m_delivered.size());
    }
    double longestLateMs() {
        std::lock_guard lock(m_mutex);
        double late = 0;
        for (size_t i = 0; i < m_delivered.size() && i < m_posted.size(); ++i)
            late = std::max(late, msBetween(m_posted[i], m_delivered[i]));
        return late;
    }
    double longestGapMs() {
        std::lock_guard lock(m_mutex);
        double gap = 0;
        for (size_t i = 1; i < m_delivered.size(); ++i)
            gap = std::max(gap, msBetween(m_delivered[i - 1], m_delivered[i]));
        return gap;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_target && event->type() == QEvent::KeyPress) {
            std::lock_guard lock(m_mutex);
            m_delivered.push_back(Clock::now());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_target;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_done = false;
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_posted;
    std::vector<Clock::time_point> m_delivered;
};

struct Window {
    explicit Window(bool warmUp) {
        fixture.services.httpLimits = HttpLimits{}; // the program's own limits
        fixture.services.settings.service.host = service.host();
        fixture.services.settings.service.login = QString::fromLatin1(ServiceDouble::kLogin);
        fixture.services.settings.service.password = QString::fromLatin1(ServiceDouble::kPassword);
        fixture.services.warmUpReportView = warmUp; // on, as the program does
    }
    ServiceDouble service;
    FormFixture fixture;
};

int report(bool warmUp) {
    Window window(warmUp);
    MainWindow& form = window.fixture.create();
    ReportBrowser& view = *reportView(form);
    view.setReportPaints(true);
    int painted = 0;
    Clock::time_point paintedAt;
    QObject::connect(&view, &ReportBrowser::reportPainted, [&] {
        paintedAt = Clock::now();
        ++painted;
    });
    bool warmed = false;
    QObject::connect(&view, &ReportBrowser::warmedUp, [&] { warmed = true; });

    // A 2 ms timer: a late tick means the event loop was held.
    QTimer ticker;
    Clock::time_point lastTick = Clock::now();
    double hold = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        hold = std::max(hold, msBetween(lastTick, now));
        lastTick = now;
    });
    form.show();
    const auto shown = Clock::now();
    lastTick = shown;
    ticker.start(2);
    RunLoopUntil([&] { return msBetween(shown, Clock::now()) >= kTypingStartsMs; },
                 kTypingStartsMs + 1000);

    const QString number = QString::fromLatin1(ServiceDouble::kDomesticItem);
    numberBox(form)->setFocus();
    Typist typist(numberBox(form)->lineEdit());
    typist.start(number, false);
    if (!RunLoopUntil([&] { return typist.done() && typist.delivered() == number.size(); },
                      20000)) {
        std::puts("error=the typed number did not arrive");
        return 1;
    }
    typist.stop();
    ticker.stop();
    if (numberBox(form)->currentText() != number) {
        std::printf("error=the number box holds '%s'\n",
                    numberBox(form)->currentText().toStdString().c_str());
        return 1;
    }

    const auto enter = [&]() -> std::optional<double> {
        const int before = painted;
        const auto started = Clock::now();
        QTest::keyClick(numberBox(form), Qt::Key_Return);
        if (!RunLoopUntil([&] { return painted > before; }, 30000))
            return std::nullopt;
        return msBetween(started, paintedAt);
    };
    const std::optional<double> first = enter();
    // Let the first report's loose ends (images, the page's script) settle.
    RunLoopUntil([] { return false; }, 300);
    const std::optional<double> warm = enter();
    if (!first || !warm || !window.fixture.dialogs.shown.isEmpty()) {
        std::puts("error=no report was painted");
        return 1;
    }
    std::printf("first_ms=%.1f warm_ms=%.1f key_late_ms=%.1f key_gap_ms=%.1f hold_ms=%.1f "
                "warmed=%d\n",
                *first, *warm, typist.longestLateMs(), typist.longestGapMs(), hold, warmed ? 1 : 0);
    return 0;
}

int typing() {
    Window window(true);
    MainWindow& form = window.fixture.create();
    ReportBrowser& view = *reportView(form);
    bool warmed = false;
    Clock::time_point warmedAt;
    QObject::connect(&view, &ReportBrowser::warmedUp, [&] {
        warmed = true;
        warmedAt = Clock::now();
    });
    form.show();
    const auto shown = Clock::now();
    numberBox(form)->setFocus();
    Typist typist(numberBox(form)->lineEdit());
    typist.start(QStringLiteral("1234567890"), true, kBurstKeys, kBurstPauseMs);
    // Typing goes on until the warm-up has ended, and one burst more.
    RunLoopUntil([&] { return warmed || msBetween(shown, Clock::now()) > 20000; }, 21000);
    RunLoopUntil([] { return false; }, kBurstKeys * kKeyIntervalMs + kBurstPauseMs);
    typist.stop();
    const int typed = typist.delivered();
    const double late = typist.longestLateMs();
    const double gap = typist.longestGapMs();
    if (!RunLoopUntil([&] { return warmed; }, 30000)) {
        std::puts("error=the warm-up did not end");
        return 1;
    }
    std::printf("key_late_ms=%.1f key_gap_ms=%.1f keys=%d warm_ms=%.1f engine=%d\n", late, gap,
                typed, msBetween(shown, warmedAt), view.hasView() ? 1 : 0);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    // Started as the program starts: the report view makes the shared
    // graphics context itself when it loads its engine.
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "report")
        return report(true);
    if (mode == "report-cold")
        return report(false);
    if (mode == "typing")
        return typing();
    std::fprintf(stderr, "usage: %s report | report-cold | typing\n", argv[0]);
    return 2;
}
