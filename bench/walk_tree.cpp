// Collection time over generated trees of two sizes: the per-file cost
// should stay flat from 10,000 to 100,000 files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "discovery/discovery.h"

namespace {

namespace fs = std::filesystem;

// A repository-like tree: 100 packages of 10 modules directories, each with
// Python files, a few other files and an ignored build directory.
fs::path make_tree(int files) {
    // mkdtemp fills in the X characters in place, so it needs a writable buffer.
    std::string pattern = (fs::temp_directory_path() / "tw-walk-XXXXXX").string();
    fs::path root = ::mkdtemp(pattern.data());
    fs::create_directories(root / ".git");
    std::ofstream(root / ".gitignore") << "*.log\n/dist/\nbuild/\n!keep.log\n";
    // There are always 1,000 module directories, so 10,000 files means 10 in each and 100,000
    // means 100. A remainder is dropped.
    int per_dir = files / 1000;
    for (int p = 0; p < 100; ++p)
        for (int m = 0; m < 10; ++m) {
            fs::path dir = root / ("pkg" + std::to_string(p)) / ("mod" + std::to_string(m));
            fs::create_directories(dir);
            for (int f = 0; f < per_dir; ++f) {
                // Of every ten files, eight are .py, one is .txt and one is .log, which the
                // .gitignore above matches.
                const char* suffix = f % 10 == 9 ? ".log" : f % 10 == 8 ? ".txt" : ".py";
                std::ofstream(dir / ("f" + std::to_string(f) + suffix)) << "x = 1\n";
            }
        }
    return root;
}

// Builds each size once, on first request, and deletes the trees at program exit. The error_code
// overload keeps a failed removal from throwing out of the destructor.
struct Trees {
    std::map<int, fs::path> roots;
    ~Trees() {
        for (auto& [n, root] : roots) {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    }
    const fs::path& get(int files) {
        auto it = roots.find(files);
        if (it == roots.end()) it = roots.emplace(files, make_tree(files)).first;
        return it->second;
    }
};

Trees trees;

void BM_CollectTree(benchmark::State& state) {
    int files = static_cast<int>(state.range(0));
    // Fetched before the timed loop, so building the tree is not measured. Map references stay
    // valid when another size is added.
    const fs::path& root = trees.get(files);
    auto matcher = tarnwick::build_exclude_matcher({".git", ".venv", "venv", "__pycache__", "build", "dist"});
    size_t collected = 0;
    for (auto _ : state) {
        auto result = tarnwick::collect_files({root}, *matcher, root);
        collected = result.files.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["files_collected"] = static_cast<double>(collected);
    // Inverting the rate gives time per generated file, collected or not: 20 ms a pass over 10,000
    // files is 2 us.
    state.counters["us_per_entry"] = benchmark::Counter(
        static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}

BENCHMARK(BM_CollectTree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
