// kelos2_peers: checks that the libraries agree on every row, then times
// the rows.
//
//   kelos2_peers [benchmark flags]   checks, then every row (Google Benchmark flags apply)
//   kelos2_peers --smoke             checks, then every entry once
//
// Exit status 1 when a check fails: no row times different work.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/simd.h"
#include "peers.h"

// Runs the rows' checks first and registers benchmarks only if none of them fails. Flags other
// than --smoke pass through args to Google Benchmark, and the custom context carries row titles,
// pixel counts, compiler and vector unit into its report. The exit status is 1 after a failed
// check, 2 after an unknown flag and otherwise 0.
int main(int argc, char **argv) {
    bool smoke = false;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        // Index 0, the program name, goes to args whatever it is, since Initialize expects it
        // there.
        if (i > 0 && std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else
            args.push_back(argv[i]);
    }
    int failed = 0;
    for (const peers::Row &row : peers::rows()) {
        // A row without a check does not count as failed, and its entries are still registered
        // below.
        if (!row.check) {
            std::printf("check %-28s no common result to compare (see the row's note)\n", row.name.c_str());
            continue;
        }
        const std::string why = row.check();
        std::printf("check %-28s %s\n", row.name.c_str(), why.empty() ? "agree" : why.c_str());
        if (!why.empty()) ++failed;
    }
    // Flushed so that the check lines come before the stderr message when both streams go to one
    // place.
    std::fflush(stdout);
    if (failed) {
        std::fprintf(stderr, "%d row(s) disagree: nothing timed\n", failed);
        return 1;
    }
    for (const peers::Row &row : peers::rows()) {
        for (const peers::Entry &e : row.entries) {
            const char *kind = e.kind == peers::Kind::limit    ? "limit"
                               : e.kind == peers::Kind::plain  ? "plain"
                               : e.kind == peers::Kind::kelos2 ? "kelos2"
                                                               : "peer";
            // A row r with a peer w gives r/peer:w, a name that --benchmark_filter can match by
            // row or by kind.
            std::string name = row.name + "/" + kind + ":" + e.who;
            auto *b = benchmark::RegisterBenchmark(name.c_str(), e.run);
            b->Unit(benchmark::kMicrosecond);
            if (smoke) b->Iterations(1);
        }
    }
    for (const peers::Row &row : peers::rows()) {
        benchmark::AddCustomContext("title:" + row.name, row.title);
        if (row.pixels > 0) benchmark::AddCustomContext("pixels:" + row.name, std::to_string(row.pixels));
    }
#if defined(__clang__)
    benchmark::AddCustomContext("compiler", "clang " __clang_version__);
#elif defined(__GNUC__)
    benchmark::AddCustomContext("compiler", "GCC " __VERSION__);
#else
    benchmark::AddCustomContext("compiler", "unknown");
#endif
    benchmark::AddCustomContext("vector_unit", std::string(kel::simd_name(kel::simd_level())) + " (chosen at run time)");
    // Initialize takes out the flags it knows and lowers n to match, so whatever is left after the
    // program name is unrecognised.
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
