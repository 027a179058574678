// The report pipeline on generated service replies of 1, 8 and 32 MiB (the
// reply cap): decoding, line split, result block extraction, composition and
// the page's windows-1251 encoding, as one search runs them. The stages are
// also timed one by one on the largest reply, to show where time goes.

#include "common/textlist.h"
#include "generatedreply.h"
#include "report/composition.h"
#include "report/extraction.h"
#include "report/reportpage.h"
#include "report/reporttexts.h"
#include "tracking/httpclient.h"
#include "tracking/replydecoding.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
const QString kNumber = QStringLiteral("14572356012345");
const QString kHost = QStringLiteral("tracking.example");

// The largest reply stays a little under the client's 32 MiB cap.
qint64 replyBytes(qint64 mebibytes) {
    return mebibytes * kMiB - 64 * 1024;
}

const QByteArray& reply(qint64 mebibytes) {
    static std::map<qint64, QByteArray> cache;
    auto found = cache.find(mebibytes);
    if (found == cache.end())
        found = cache.emplace(mebibytes, GenerateResultReply(replyBytes(mebibytes))).first;
    return found->second;
}

void ReportPipeline(benchmark::State& state) {
    const QByteArray& body = reply(state.range(0));
    HttpClient unusedClient; // no cash-on-delivery phrase, so nothing is fetched
    qsizetype pageBytes = 0;
    for (auto _ : state) {
        const QString text = DecodeReply(body, kGeneratedReplyContentType);
        const QStringList responseLines = TextList::splitLines(text);
        QStringList reportLines{ReportHeader()};
        const bool cashOnDelivery = ExtractResultBlock(responseLines, reportLines);
        if (cashOnDelivery || reportLines.size() < 3) {
            state.SkipWithError("the generated reply did not give a plain result block");
            return;
        }
        ComposeReport(reportLines, cashOnDelivery, kNumber, kHost, unusedClient);
        const QByteArray page = EncodeReportPage(reportLines);
        pageBytes = page.size();
        benchmark::DoNotOptimize(page.constData());
    }
    state.SetBytesProcessed(state.iterations() * body.size());
    state.counters["reply_bytes"] = static_cast<double>(body.size());
    state.counters["page_bytes"] = static_cast<double>(pageBytes);
}
BENCHMARK(ReportPipeline)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stages alone, on the largest reply.
void Decode(benchmark::State& state) {
    const QByteArray& body = reply(32);
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeReply(body, kGeneratedReplyContentType).constData());
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

void SplitLines(benchmark::State& state) {
    const QByteArray& body = reply(32);
    const QString text = DecodeReply(body, kGeneratedReplyContentType);
    for (auto _ : state)
        benchmark::DoNotOptimize(TextList::splitLines(text).constData());
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(SplitLines)->Unit(benchmark::kMillisecond)->UseRealTime();

void Extract(benchmark::State& state) {
    const QByteArray& body = reply(32);
    const QStringList responseLines =
        TextList::splitLines(DecodeReply(body, kGeneratedReplyContentType));
    for (auto _ : state) {
        QStringList reportLines{ReportHeader()};
        benchmark::DoNotOptimize(ExtractResultBlock(responseLines, reportLines));
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(Extract)->Unit(benchmark::kMillisecond)->UseRealTime();

void Compose(benchmark::State& state) {
    const QByteArray& body = reply(32);
    const QStringList responseLines =
        TextList::splitLines(DecodeReply(body, kGeneratedReplyContentType));
    QStringList block{ReportHeader()};
    ExtractResultBlock(responseLines, block);
    HttpClient unusedClient;
    for (auto _ : state) {
        QStringList reportLines = block;
        ComposeReport(reportLines, false, kNumber, kHost, unusedClient);
        benchmark::DoNotOptimize(reportLines.constData());
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(Compose)->Unit(benchmark::kMillisecond)->UseRealTime();

void Encode(benchmark::State& state) {
    const QByteArray& body = reply(32);
    const QStringList responseLines =
        TextList::splitLines(DecodeReply(body, kGeneratedReplyContentType));
    QStringList reportLines{ReportHeader()};
    ExtractResultBlock(responseLines, reportLines);
    HttpClient unusedClient;
    ComposeReport(reportLines, false, kNumber, kHost, unusedClient);
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeReportPage(reportLines).constData());
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(Encode)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
