// targyak's check and its conversion to CSV beside reading the same file
// with the reader alone (fajlopen, then the reader until abnorm), and the
// way back: the CSV of the fixed-column file converted to that layout again.
// After the runs it prints each one's time per record, and its ratio to the
// reader alone where there is one.
//
//     targyak_bench [--records=N] [benchmark flags]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <hello/records.h>

#include "check.h"
#include "convert.h"
#include "formats.h"
#include "output.h"
#include "sample_files.h"
#include "source.h"
#include "writers.h"

namespace {

// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
long records = 1000000;
std::string fixedFile;   // fread's layout
std::string spacedFile;  // xread's layout
std::string csvFile;     // the fixed-column file as convert writes it in CSV
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

void perRecord(benchmark::State& state, const std::string& file) {
    state.counters["per_record"] = benchmark::Counter(
        static_cast<double>(records),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(file)));
}

void readerAlone(benchmark::State& state, const std::string& name,
                 void (*reader)(std::istream&, Statusz&, adat&)) {
    long read = 0;
    long checksum = 0;
    for ([[maybe_unused]] auto _ : state) {
        std::ifstream f;
        fajlopen(name, f);
        adat d;
        Statusz s = norm;
        read = 0;
        for (reader(f, s, d); s == norm; reader(f, s, d)) {
            ++read;
            checksum += d.koltseg;
        }
    }
    if (read != records) state.SkipWithError("not every record was read");
    benchmark::DoNotOptimize(checksum);
    perRecord(state, name);
}

void check(benchmark::State& state, const std::string& name, targyak::Layout layout) {
    std::string reason;
    targyak::File sink(std::fopen("/dev/null", "wb"));  // NOLINT(cppcoreguidelines-owning-memory)
    targyak::ExamineSettings settings;
    settings.layout = layout;
    for ([[maybe_unused]] auto _ : state) {
        const targyak::File f = targyak::openData(name, reason);
        targyak::Source source(f.get());
        targyak::Output out(sink.get());
        targyak::Summary summary;
        auto print = [&](const targyak::Finding& found) {
            out.text() += targyak::findingLine(name, found, false);
            out.written();
        };
        if (targyak::checkSource(source, settings, false, print, summary, reason) !=
                targyak::Outcome::clean ||
            summary.records != records)
            state.SkipWithError("the file did not check clean");
        out.flush();
    }
    perRecord(state, name);
}

// The conversion itself, records examined and written as CSV to a sink that
// takes whatever it gets (the command line adds where the output goes).
void toCsv(benchmark::State& state, const std::string& name, targyak::Layout layout) {
    std::string reason;
    targyak::File sink(std::fopen("/dev/null", "wb"));  // NOLINT(cppcoreguidelines-owning-memory)
    targyak::ConvertSettings settings;
    settings.examine.layout = layout;
    settings.write.to = targyak::Format::csv;
    for ([[maybe_unused]] auto _ : state) {
        const targyak::File f = targyak::openData(name, reason);
        targyak::Source source(f.get());
        targyak::Output out(sink.get());
        targyak::ConvertState converted;
        targyak::Summary summary;
        targyak::writeHead(settings.write, out.text());
        if (targyak::convertSource(
                source, settings, &out, converted, [](const targyak::Finding&) {}, summary,
                reason) != targyak::Outcome::clean ||
            !out.flush())
            state.SkipWithError("the file did not convert");
    }
    perRecord(state, name);
}

// The way back: the CSV read and written in the fixed layout, to a sink.
void fromCsv(benchmark::State& state, const std::string& name) {
    std::string reason;
    targyak::File sink(std::fopen("/dev/null", "wb"));  // NOLINT(cppcoreguidelines-owning-memory)
    targyak::ConvertSettings settings;
    settings.examine.layout = targyak::Layout::csv;
    settings.examine.encoding = targyak::Encoding::utf8;
    settings.write.to = targyak::Format::fixed;
    settings.write.encoding = targyak::Encoding::utf8;
    settings.write.target = targyak::Encoding::windows1250;
    for ([[maybe_unused]] auto _ : state) {
        const targyak::File f = targyak::openData(name, reason);
        targyak::Source source(f.get());
        targyak::Output out(sink.get());
        targyak::ConvertState converted;
        targyak::Summary summary;
        if (targyak::convertSource(
                source, settings, &out, converted, [](const targyak::Finding&) {}, summary,
                reason) != targyak::Outcome::clean ||
            !out.flush() || converted.written != records)
            state.SkipWithError("the CSV did not convert");
    }
    perRecord(state, name);
}

// Writes the CSV of a data file with the tool's own conversion.
void writeCsv(const std::string& from, const std::string& to) {
    std::string reason;
    const targyak::File in = targyak::openData(from, reason);
    targyak::File file(std::fopen(to.c_str(), "wb"));  // NOLINT(cppcoreguidelines-owning-memory)
    targyak::Source source(in.get());
    targyak::Output out(file.get());
    targyak::ConvertSettings settings;
    settings.write.to = targyak::Format::csv;
    targyak::ConvertState converted;
    targyak::Summary summary;
    targyak::writeHead(settings.write, out.text());
    targyak::convertSource(
        source, settings, &out, converted, [](const targyak::Finding&) {}, summary, reason);
    out.flush();
}

void BM_fixed_reader(benchmark::State& state) {
    readerAlone(state, fixedFile, fread);
}
void BM_fixed_check(benchmark::State& state) {
    check(state, fixedFile, targyak::Layout::fixed);
}
void BM_fixed_csv(benchmark::State& state) {
    toCsv(state, fixedFile, targyak::Layout::fixed);
}
void BM_spaced_reader(benchmark::State& state) {
    readerAlone(state, spacedFile, xread);
}
void BM_spaced_check(benchmark::State& state) {
    check(state, spacedFile, targyak::Layout::spaced);
}
void BM_spaced_csv(benchmark::State& state) {
    toCsv(state, spacedFile, targyak::Layout::spaced);
}

void BM_csv_fixed(benchmark::State& state) {
    fromCsv(state, csvFile);
}

BENCHMARK(BM_fixed_reader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fixed_check)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fixed_csv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_spaced_reader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_spaced_check)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_spaced_csv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_csv_fixed)->Unit(benchmark::kMillisecond);

// The console report, then each benchmark's median time per record and its
// ratio to the reader alone over the same file.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration)
                times_[name].push_back(run.GetAdjustedRealTime());
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                reportedMedians_[name] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::map<std::string, double> medians = reportedMedians_;
        for (auto& [name, times] : times_) {
            if (medians.count(name)) continue;
            std::sort(times.begin(), times.end());
            std::size_t n = times.size();
            medians[name] = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
        }
        std::ostream& out = GetOutputStream();
        out << "\nmedian time per record, and as a ratio to the reader alone:\n";
        for (const auto& [name, time] : medians) {
            std::string layout = name.substr(0, name.find('_', 3));
            auto alone = medians.find(layout + "_reader");
            out << "  " << std::left << std::setw(24) << name << ' ' << std::right << std::fixed
                << std::setprecision(1) << std::setw(8) << time * 1e6 / static_cast<double>(records)
                << " ns ";
            if (alone != medians.end() && alone->second > 0)
                out << std::setprecision(2) << std::setw(6) << time / alone->second;
            out << "\n";
        }
    }

private:
    std::map<std::string, std::vector<double>> times_;
    std::map<std::string, double> reportedMedians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--records=", 10) == 0) {
            records = std::atol(argv[i] + 10);
        } else {
            std::cerr << "unknown argument " << argv[i] << "\n";
            return 64;
        }
    }
    auto dir = std::filesystem::temp_directory_path() /
               ("targyak-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    fixedFile = (dir / "fixed.txt").string();
    spacedFile = (dir / "spaced.txt").string();
    writeSampleFiles(records, fixedFile, spacedFile);
    csvFile = (dir / "fixed.csv").string();
    writeCsv(fixedFile, csvFile);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
