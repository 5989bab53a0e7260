// targyak's check and its conversion to CSV beside reading the same file
// with the reader alone (fajlopen, then the reader until abnorm), and the
// way back: the CSV of the fixed-column file converted to that layout again.
// Beside them, as programs with their output to a regular file, the floor
// for anything that reads every byte, wc -l and cat (also to /dev/null),
// and the targyak program's check and convert to CSV (with --jobs N when
// given). Unless the flags say otherwise, every case runs in 7 repetitions,
// interleaved in a random order. After the runs it prints each one's median
// time per record, its ratio to the reader alone and to wc -l.
//
// With --threads=N,... it also runs the check and convert commands in
// process on N threads (--jobs), to a regular file, and gives their ratios
// to one thread.
//
//     targyak_bench [--records=N] [--jobs=N] [--targyak=PROGRAM] [--threads=N,...]
//                   [benchmark flags]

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

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <hello/records.h>

#include "check.h"
#include "convert.h"
#include "formats.h"
#include "output.h"
#include "sample_files.h"
#include "source.h"
#include "writers.h"
#include "xlsx.h"

namespace {

// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
long records = 1000000;
std::string jobs;  // --jobs for the program, empty: not given
std::string targyakProgram = TARGYAK_PROGRAM;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// A data file of the benchmark: its name in the report, its layout.
struct DataFile {
    std::string name;
    targyak::Layout layout;
    std::string path;
};

void perRecord(benchmark::State& state, const std::string& file) {
    state.counters["per_record"] = benchmark::Counter(
        static_cast<double>(records),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(file)));
}

void readerAlone(benchmark::State& state, const DataFile& file) {
    using Reader = void (*)(std::istream&, Statusz&, adat&);
    const Reader reader = file.layout == targyak::Layout::fixed ? static_cast<Reader>(fread)
                                                                : static_cast<Reader>(xread);
    long read = 0;
    long checksum = 0;
    for ([[maybe_unused]] auto _ : state) {
        std::ifstream f;
        fajlopen(file.path, f);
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
    perRecord(state, file.path);
}

// check as the command runs it, its report to /dev/null.
void check(benchmark::State& state, const DataFile& file, long expected) {
    std::string reason;
    targyak::File sink(std::fopen("/dev/null", "wb"));  // NOLINT(cppcoreguidelines-owning-memory)
    targyak::ExamineSettings settings;
    settings.layout = file.layout;
    for ([[maybe_unused]] auto _ : state) {
        const targyak::File f = targyak::openData(file.path, reason);
        targyak::Source source(f.get());
        targyak::Output out(sink.get());
        targyak::Summary summary;
        auto print = [&](const targyak::Finding& found) {
            out.text() += targyak::findingLine(file.path, found, false);
            out.written();
        };
        targyak::checkSource(source, settings, false, print, summary, reason);
        if (summary.records != expected) state.SkipWithError("not every record was examined");
        out.flush();
    }
    perRecord(state, file.path);
}

// The conversion itself, records examined and written to a sink that takes
// whatever it gets (the command line adds where the output goes).
void convert(benchmark::State& state, const DataFile& file, targyak::Format to) {
    std::string reason;
    targyak::File sink(std::fopen("/dev/null", "wb"));  // NOLINT(cppcoreguidelines-owning-memory)
    targyak::ConvertSettings settings;
    settings.examine.layout = file.layout;
    settings.write.to = to;
    for ([[maybe_unused]] auto _ : state) {
        const targyak::File f = targyak::openData(file.path, reason);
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
    perRecord(state, file.path);
}

// The commands as the command line runs them on jobs threads: check's
// report, convert's CSV to a regular file.
void onThreads(benchmark::State& state, const DataFile& file, bool toCsv) {
    const auto threads = static_cast<int>(state.range(0));
    const std::string out = file.path + ".out";
    targyak::File quiet(std::fopen("/dev/null", "wb"));  // NOLINT(cppcoreguidelines-owning-memory)
    for ([[maybe_unused]] auto _ : state) {
        targyak::Outcome o = targyak::Outcome::trouble;
        if (toCsv) {
            targyak::ConvertOptions c;
            c.settings.examine.layout = file.layout;
            c.settings.write.to = targyak::Format::csv;
            c.inputs = {file.path};
            c.output = out;
            c.threads.jobs = threads;
            o = targyak::convert(c, stdout, quiet.get());
        } else {
            targyak::CheckSettings c;
            c.examine.layout = file.layout;
            c.threads.jobs = threads;
            targyak::File report(std::fopen(out.c_str(), "wb"));  // NOLINT
            targyak::Output text(report.get());
            o = targyak::check({file.path}, c, text, quiet.get());
            text.flush();
        }
        if (o == targyak::Outcome::trouble) state.SkipWithError("the command failed");
    }
    std::filesystem::remove(out);
    perRecord(state, file.path);
}

// The numbers of --threads=N,...; none when it is not a list of positive
// ones.
std::vector<int> jobsList(const char* p) {
    std::vector<int> jobs;
    while (*p != 0) {
        char* end = nullptr;
        jobs.push_back(static_cast<int>(std::strtol(p, &end, 10)));
        if (jobs.back() < 1 || (*end != ',' && *end != 0)) return {};
        p = *end == ',' ? end + 1 : end;
    }
    return jobs;
}

// Runs a program to its end, its standard output to the file out, and
// returns whether it exited with status 0.
bool run(const std::vector<std::string>& args, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));  // NOLINT: posix_spawn's own type
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A program over the file, as a process: the floor cases and the targyak
// program, its output to out.
void process(benchmark::State& state, const DataFile& file, std::vector<std::string> args,
             const std::string& out) {
    args.push_back(file.path);
    for ([[maybe_unused]] auto _ : state)
        if (!run(args, out)) state.SkipWithError("the program failed");
    perRecord(state, file.path);
}

// The targyak program's command line for a file, with --jobs when given.
std::vector<std::string> targyakArgs(const DataFile& file, const char* command,
                                     std::vector<std::string> more) {
    std::vector<std::string> args = {
        targyakProgram, command,
        "-l",           file.layout == targyak::Layout::fixed ? "fixed" : "spaced",
        "-e",           "windows-1250"};
    if (!jobs.empty()) args.insert(args.end(), {"--jobs", jobs});
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The same records as the machine writes them (sample_files.h), as people
// write the fixed layout by hand (a blank before the cost), and with kinds
// about half of them accented, in windows-1250.
void writeMoreFiles(const std::string& dir, std::vector<DataFile>& files) {
    const char* plainKinds[] = {"alma",       "korte", "szilva", "barack",
                                "cseresznye", "dio",   "mogyoro"};
    // körte, szőlő, málna, dió, mogyoró, füge, őszibarack in windows-1250
    const char* accented[] = {"k\xF6rte",   "sz\xF5l\xF5", "m\xE1lna",     "di\xF3",
                              "mogyor\xF3", "f\xFCge",     "\xF5szibarack"};
    std::mt19937 random(54321);
    std::ofstream hand(dir + "/hand.txt", std::ios::binary);
    std::ofstream fixed(dir + "/fixed-accented.txt", std::ios::binary);
    std::ofstream spaced(dir + "/spaced-accented.txt", std::ios::binary);
    for (long i = 0; i < records; ++i) {
        const char* plain = plainKinds[random() % 7];
        const char* kind = random() % 2 ? accented[random() % 7] : plainKinds[random() % 7];
        unsigned darab = random() % 100;
        unsigned ertek = random() % 10000;
        unsigned koltseg = random() % 1000000;
        hand << std::left << std::setw(10) << plain << std::right << std::setw(2) << darab
             << std::setw(4) << ertek << ' ' << koltseg << '\n';
        fixed << std::left << std::setw(10) << kind << std::right << std::setw(2) << darab
              << std::setw(4) << ertek << koltseg << '\n';
        spaced << kind << ' ' << darab << ' ' << ertek << ' ' << koltseg << '\n';
    }
    files.push_back({"hand", targyak::Layout::fixed, dir + "/hand.txt"});
    files.push_back({"fixed-accented", targyak::Layout::fixed, dir + "/fixed-accented.txt"});
    files.push_back({"spaced-accented", targyak::Layout::spaced, dir + "/spaced-accented.txt"});
}

// The way back: a table (the CSV, the workbook) read and written in the
// fixed layout, to a sink.
void fromTable(benchmark::State& state, targyak::Layout layout, const std::string& name) {
    std::string reason;
    targyak::File sink(std::fopen("/dev/null", "wb"));  // NOLINT(cppcoreguidelines-owning-memory)
    targyak::ConvertSettings settings;
    settings.examine.layout = layout;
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
            state.SkipWithError("the table did not convert");
    }
    perRecord(state, name);
}

// .xlsx: the fixed file written as a workbook by the command (to a file,
// whole or not at all); read back by fromTable.
void writeXlsx(const std::string& from, const std::string& to, benchmark::State* state) {
    targyak::ConvertOptions o;
    o.settings.write.to = targyak::Format::xlsx;
    o.inputs = {from};
    o.output = to;
    targyak::File quiet(std::fopen("/dev/null", "wb"));  // NOLINT(cppcoreguidelines-owning-memory)
    if (targyak::convert(o, stdout, quiet.get()) != targyak::Outcome::clean && state)
        state->SkipWithError("the workbook was not written");
}

void toXlsx(benchmark::State& state, const std::string& from, const std::string& to) {
    for ([[maybe_unused]] auto _ : state)
        writeXlsx(from, to, &state);
    perRecord(state, from);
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

// The console report, then each benchmark's median time per record and its
// ratio to the reader alone over the same file.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // The commands on threads have their count as an argument.
            const std::string name = run.run_name.function_name +
                                     (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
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
        out << "\nmedian time per record, and as a ratio to the reader alone and to wc -l:\n";
        for (const auto& [name, time] : medians) {
            const std::string file = name.substr(0, name.find('/'));
            auto alone = medians.find(file + "/reader");
            if (alone == medians.end() || alone->second <= 0) continue;
            out << "  " << std::left << std::setw(30) << name << ' ' << std::right << std::fixed
                << std::setprecision(1) << std::setw(8) << time * 1e6 / static_cast<double>(records)
                << " ns " << std::setprecision(2) << std::setw(6) << time / alone->second;
            auto floor = medians.find(file + "/wc-l");
            if (floor != medians.end() && floor->second > 0)
                out << ' ' << std::setw(6) << time / floor->second;
            out << "\n";
        }
        // The commands on threads, as ratios to one thread's.
        for (const auto& [name, time] : medians) {
            const std::size_t j = name.find("-jobs/");
            if (j == std::string::npos || time <= 0) continue;
            auto one = medians.find(name.substr(0, j) + "-jobs/1");
            if (one == medians.end()) continue;
            out << "  " << std::left << std::setw(24) << name << " speed-up " << std::right
                << std::fixed << std::setprecision(2) << one->second / time << "\n";
        }
    }

private:
    std::map<std::string, std::vector<double>> times_;
    std::map<std::string, double> reportedMedians_;
};

}  // namespace

int main(int argc, char** argv) {
    // Interleaved repetitions unless the flags choose: the ratios are those
    // of one run on a shared machine.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=7";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    auto given = [&](const char* flag) {
        return std::any_of(args.begin(), args.end(), [flag](const char* a) {
            return std::strncmp(a, flag, std::strlen(flag)) == 0;
        });
    };
    if (!given("--benchmark_repetitions")) args.push_back(repetitions.data());
    if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleaving.data());
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    std::vector<int> threads;  // --threads
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--records=", 10) == 0) {
            records = std::atol(argv[i] + 10);
        } else if (std::strncmp(argv[i], "--jobs=", 7) == 0) {
            jobs = argv[i] + 7;
        } else if (std::strncmp(argv[i], "--targyak=", 10) == 0) {
            targyakProgram = argv[i] + 10;
        } else if (std::strncmp(argv[i], "--threads=", 10) != 0 ||
                   (threads = jobsList(argv[i] + 10)).empty()) {
            std::cerr << "unknown argument " << argv[i] << "\n";
            return 64;
        }
    }
    auto dir = std::filesystem::temp_directory_path() /
               ("targyak-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    std::vector<DataFile> files = {
        {"fixed", targyak::Layout::fixed, (dir / "fixed.txt").string()},
        {"spaced", targyak::Layout::spaced, (dir / "spaced.txt").string()}};
    writeSampleFiles(records, files[0].path, files[1].path);
    writeMoreFiles(dir.string(), files);
    for (const DataFile& f : files) {
        const std::string n = f.name;
        benchmark::RegisterBenchmark((n + "/reader").c_str(), readerAlone, f)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "/check").c_str(), check, f, records)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "/csv").c_str(), convert, f, targyak::Format::csv)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "/json").c_str(), convert, f, targyak::Format::json)
            ->Unit(benchmark::kMillisecond);
        const std::string out = (dir / "out").string();
        const std::vector<std::string> cat = {"cat"};
        benchmark::RegisterBenchmark((n + "/wc-l").c_str(), process, f,
                                     std::vector<std::string>{"wc", "-l"}, out)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "/cat-file").c_str(), process, f, cat, out)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "/cat-null").c_str(), process, f, cat, "/dev/null")
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "/program-check").c_str(), process, f,
                                     targyakArgs(f, "check", {}), out)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + "/program-csv").c_str(), process, f,
                                     targyakArgs(f, "convert", {"-t", "csv"}), out)
            ->Unit(benchmark::kMillisecond);
    }
    // Hostile input: one line of 1 MiB of NUL bytes, what a crash leaves in a
    // file; checked in milliseconds, not minutes.
    const DataFile nul = {"nul-line", targyak::Layout::spaced, (dir / "nul.txt").string()};
    {
        std::ofstream out(nul.path, std::ios::binary);
        out << std::string(std::size_t{1} << 20, '\0');
    }
    benchmark::RegisterBenchmark("nul-line/check", check, nul, 1L)->Unit(benchmark::kMillisecond);
    // The way back: the fixed file's CSV read and written in the fixed layout.
    const std::string csvFile = (dir / "fixed.csv").string();
    writeCsv(files[0].path, csvFile);
    benchmark::RegisterBenchmark("fixed/from-csv", fromTable, targyak::Layout::csv, csvFile)
        ->Unit(benchmark::kMillisecond);
    // .xlsx, where the build has it: the way back reads the fixed file's
    // workbook, written before.
    const std::string xlsxFile = (dir / "fixed.xlsx").string();
    if (targyak::xlsxSupported()) {
        benchmark::State* none = nullptr;
        writeXlsx(files[0].path, xlsxFile, none);
        benchmark::RegisterBenchmark("fixed/xlsx", toXlsx, files[0].path,
                                     (dir / "out.xlsx").string())
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("fixed/from-xlsx", fromTable, targyak::Layout::xlsx, xlsxFile)
            ->Unit(benchmark::kMillisecond);
    }

    // The commands on threads: NAME/check-jobs/N, NAME/csv-jobs/N.
    for (const DataFile& f : threads.empty() ? std::vector<DataFile>{} : files) {
        auto* c =
            benchmark::RegisterBenchmark((f.name + "/check-jobs").c_str(), onThreads, f, false);
        auto* v = benchmark::RegisterBenchmark((f.name + "/csv-jobs").c_str(), onThreads, f, true);
        for (const int j : threads) {
            c->Arg(j);
            v->Arg(j);
        }
        c->Unit(benchmark::kMillisecond)->UseRealTime();
        v->Unit(benchmark::kMillisecond)->UseRealTime();
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
