// The report pipeline on generated service replies of 1, 8 and 32 MiB (the
// reply cap): decoding, line split, result block extraction, composition and
// the page's windows-1251 encoding, as one search runs them. The stages are
// also timed one by one on the smallest and the largest reply, to show
// where time goes and which stage grows faster than the reply.

#include "common/textlist.h"
#include "generatedreply.h"
#include "report/composition.h"
#include "report/reportpage.h"
#include "report/reporttexts.h"
#include "tracking/extraction.h"
#include "tracking/replydecoding.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <map>
#include <string_view>
#include <vector>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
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

// One search's work on a reply; returns the page's size, or -1 when the
// reply did not give a plain result block.
qsizetype runPipeline(const QByteArray& body) {
    const QString text = DecodeReply(body, kGeneratedReplyContentType);
    const QStringList responseLines = TextList::splitLines(text);
    QStringList reportLines{ReportHeader()};
    const bool cashOnDelivery = ExtractResultBlock(responseLines, reportLines);
    if (cashOnDelivery || reportLines.size() < 3)
        return -1;
    ComposeReport(reportLines, kHost);
    const QByteArray page = EncodeReportPage(reportLines);
    benchmark::DoNotOptimize(page.constData());
    return page.size();
}

void ReportPipeline(benchmark::State& state) {
    const QByteArray& body = reply(state.range(0));
    // One untimed run first: with --warm-heap it grows the heap once.
    qsizetype pageBytes = runPipeline(body);
    for (auto _ : state)
        pageBytes = runPipeline(body);
    if (pageBytes < 0) {
        state.SkipWithError("the generated reply did not give a plain result block");
        return;
    }
    state.SetBytesProcessed(state.iterations() * body.size());
    state.counters["reply_bytes"] = static_cast<double>(body.size());
    state.counters["page_bytes"] = static_cast<double>(pageBytes);
}
BENCHMARK(ReportPipeline)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stages alone, on the smallest and the largest reply.
void Decode(benchmark::State& state) {
    const QByteArray& body = reply(state.range(0));
    benchmark::DoNotOptimize(DecodeReply(body, kGeneratedReplyContentType).constData());
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeReply(body, kGeneratedReplyContentType).constData());
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(Decode)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void SplitLines(benchmark::State& state) {
    const QByteArray& body = reply(state.range(0));
    const QString text = DecodeReply(body, kGeneratedReplyContentType);
    benchmark::DoNotOptimize(TextList::splitLines(text).constData());
    for (auto _ : state)
        benchmark::DoNotOptimize(TextList::splitLines(text).constData());
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(SplitLines)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void Extract(benchmark::State& state) {
    const QByteArray& body = reply(state.range(0));
    const QStringList responseLines =
        TextList::splitLines(DecodeReply(body, kGeneratedReplyContentType));
    for (auto _ : state) {
        QStringList reportLines{ReportHeader()};
        benchmark::DoNotOptimize(ExtractResultBlock(responseLines, reportLines));
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(Extract)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void Compose(benchmark::State& state) {
    const QByteArray& body = reply(state.range(0));
    const QStringList responseLines =
        TextList::splitLines(DecodeReply(body, kGeneratedReplyContentType));
    QStringList block{ReportHeader()};
    ExtractResultBlock(responseLines, block);
    for (auto _ : state) {
        QStringList reportLines = block;
        ComposeReport(reportLines, kHost);
        benchmark::DoNotOptimize(reportLines.constData());
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(Compose)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void Encode(benchmark::State& state) {
    const QByteArray& body = reply(state.range(0));
    const QStringList responseLines =
        TextList::splitLines(DecodeReply(body, kGeneratedReplyContentType));
    QStringList reportLines{ReportHeader()};
    ExtractResultBlock(responseLines, reportLines);
    ComposeReport(reportLines, kHost);
    benchmark::DoNotOptimize(EncodeReportPage(reportLines).constData());
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeReportPage(reportLines).constData());
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(Encode)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// --warm-heap keeps every allocation in the heap and freed memory there, so
// repeated iterations reuse pages already touched: this measures the code
// alone. Without it large buffers come fresh from the kernel each time, as
// they do for one real search, and first-touch costs of the machine count.
int main(int argc, char* argv[]) {
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--warm-heap") {
            mallopt(M_MMAP_MAX, 0);
            mallopt(M_TRIM_THRESHOLD, 1 << 30);
        } else {
            arguments.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
