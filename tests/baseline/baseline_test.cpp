/*
 * Checks how a list of diagnostics is saved as a JSON baseline and how a saved baseline later
 * hides the same diagnostics. The tests work inside a TempDir and hold plain vectors;
 * write_diagnostics and apply_to turn these into the run's DiagnosticList, call the library, and
 * apply_to copies what survived back into the vector. Writing is tested for its exact bytes and
 * for what is left on disk when it fails or is killed. Reading is tested for the JSON forms it
 * accepts, for matching on path, code and both byte offsets, and for the wording of its errors.
 * Fingerprints are compared between pairs of source texts.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "baseline/baseline.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory for one test and deletes it with its contents at the end of the scope, so
// files left by one test cannot change what entries() counts in another.
struct TempDir {
    fs::path dir;
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to live in a
        // writable string rather than a literal.
        std::string pattern = (fs::temp_directory_path() / "tw-baseline-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The error_code overload reports a failed removal through ec instead of throwing, which
        // matters because an exception leaving a destructor ends the program.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path write(const std::string& name, const std::string& content) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a caller can open the returned path. Binary mode keeps the bytes as given.
        std::ofstream(dir / name, std::ios::binary) << content;
        return dir / name;
    }
    // Counts direct children only: a directory holding another directory still adds one.
    size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
};

// The error message of a result, or nothing on success.
template <typename T>
std::optional<std::string> error_of(const Result<T>& result) {
    // Success maps to nullopt so that a test can compare with std::nullopt and have the unexpected
    // message printed when the comparison fails.
    if (result) return std::nullopt;
    return result.error().message;
}

// Gives an empty string for a missing file as well as for an empty one, so a comparison with
// non-empty text also shows that the file exists.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The path is the caller's, which must outlive the diagnostic.
Diagnostic diag(std::string_view path, RuleCode code, uint32_t start, uint32_t end) {
    // Only path, code, start and end differ between the diagnostics made here; the message and the
    // four trailing ones are fixed. Comparisons in these tests can therefore rest on those four
    // fields.
    return Diagnostic{path, code, start, "message", start, end, 1, 1, 1, 1};
}

// The tests hold plain lists of diagnostics; the baseline takes the run's
// list. Each diagnostic of `list` stands for the first of `given` equal to
// it, whose texts outlive the list.
std::vector<Diagnostic> given_in_order(const DiagnosticList& list, const std::vector<Diagnostic>& given) {
    std::vector<Diagnostic> out;
    // Stopping at the first match yields at most one copy per list entry, so the result keeps the
    // list's length and order even when `given` holds equal diagnostics. Without the break, two
    // equal ones in both would come out as four.
    for (const Diagnostic& d : list)
        for (const Diagnostic& g : given)
            if (g.path == d.path && g.code == d.code && g.start_byte == d.start_byte && g.end_byte == d.end_byte) {
                out.push_back(g);
                break;
            }
    return out;
}

// `ds` in the order the run's list keeps them.
std::vector<Diagnostic> in_list_order(const std::vector<Diagnostic>& ds) {
    return given_in_order(make_diagnostic_list(ds), ds);
}

Result<size_t> write_diagnostics(const fs::path& p, const std::vector<Diagnostic>& ds) {
    return write_baseline(p, make_diagnostic_list(ds));
}

// Applies the baseline to `ds`, leaving in it what the run's list keeps.
Result<size_t> apply_to(const fs::path& p, std::vector<Diagnostic>& ds, const CoveredPath& covered = {}) {
    // apply_baseline edits the list in place, and the vector is then rebuilt from it while the old
    // vector still serves as the lookup. This happens after an error too, so a caller can check
    // that a failed read removed nothing.
    DiagnosticList list = make_diagnostic_list(ds);
    auto result = apply_baseline(p, list, covered);
    ds = given_in_order(list, ds);
    return result;
}

TEST(WriteBaseline, WritesTheExactLayoutAndConfirms) {
    TempDir t;
    fs::path p = t.dir / "baseline.json";
    std::vector<Diagnostic> ds = {diag("a.py", RuleCode::TWK001, 9, 15),
                                  diag("d/\"q\"\\\t\x1b\xC3\xA9.py", RuleCode::TWK000, 0, 4294967295u)};
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_diagnostics(p, ds), 2u);  // the driver confirms with the count; the library prints nothing
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read(p),
              "{\n"
              "  \"version\": 1,\n"
              "  \"diagnostics\": [\n"
              "    {\n"
              "      \"path\": \"a.py\",\n"
              "      \"code\": \"TWK001\",\n"
              "      \"start_byte\": 9,\n"
              "      \"end_byte\": 15\n"
              "    },\n"
              "    {\n"
              "      \"path\": \"d/\\\"q\\\"\\\\\\t\\u001b\xC3\xA9.py\",\n"
              "      \"code\": \"TWK000\",\n"
              "      \"start_byte\": 0,\n"
              "      \"end_byte\": 4294967295\n"
              "    }\n"
              "  ]\n"
              "}\n");

    // Reading it back removes exactly those diagnostics.
    std::vector<Diagnostic> later = {ds[0], diag("a.py", RuleCode::TWK001, 9, 16), ds[1]};
    EXPECT_EQ(error_of(apply_to(p, later)), std::nullopt);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].end_byte, 16u);
}

TEST(WriteBaseline, EmptyListAndReplacement) {
    TempDir t;
    // The old content is far longer than the new text, so writing over it without cutting it off
    // would leave a visible tail of x characters.
    fs::path p = t.write("b.json", std::string(10000, 'x'));
    EXPECT_EQ(write_diagnostics(p, {}), 0u);
    EXPECT_EQ(read(p), "{\n  \"version\": 1,\n  \"diagnostics\": []\n}\n");
    EXPECT_EQ(t.entries(), 1u);  // no temporary file left behind
}

TEST(WriteBaseline, FailureLeavesTheOldFileAlone) {
    TempDir t;
    fs::create_directories(t.dir / "dir/inner");
    struct Case {
        fs::path target;
        const char* reason;
    } cases[] = {
        {t.dir / "missing/b.json", "No such file or directory"},
        {t.dir / "dir", "Is a directory"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        auto error = error_of(write_diagnostics(c.target, {diag("a.py", RuleCode::TWK001, 1, 2)}));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(error, "failed to write baseline " + c.target.string() + ": " + c.reason);
    }
    EXPECT_TRUE(fs::is_directory(t.dir / "dir/inner"));

    // A write that fails half-way (here: a file size limit) keeps the old content.
    fs::path p = t.write("b.json", "old content");
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Going past the limit normally raises SIGXFSZ, which ends the process. With the signal
    // ignored, the write call fails with an error instead, and the writer's own error path runs.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards without special rights.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<Diagnostic> many(10, diag("a.py", RuleCode::TWK001, 1, 2));
    auto error = error_of(write_diagnostics(p, many));
    // The limit and the handler are restored before the first assertion on the outcome, because a
    // failing ASSERT returns from the test and would leave later tests with a 64-byte file limit.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("failed to write baseline " + p.string() + ": ")) << *error;
    EXPECT_EQ(read(p), "old content");
    EXPECT_EQ(t.entries(), 2u);  // dir and b.json: the temporary file is gone
}

TEST(WriteBaseline, AWriteKilledHalfWayLeavesTheOldFileAndNothingElse) {
    TempDir t;
    fs::path p = t.write("b.json", "old content");
    std::vector<Diagnostic> many(1000, diag("a.py", RuleCode::TWK001, 1, 2));
    // The file size limit kills the writer with SIGXFSZ in the middle of
    // the text, as SIGKILL would.
    auto write_with_a_small_file_size_limit = [&] {
        // This runs in the child process that EXPECT_EXIT starts, so lowering the hard limit as
        // well does not affect the test process. An entry takes about 100 bytes in the written
        // layout, so a thousand of them go far past 4096.
        struct rlimit small;
        small.rlim_cur = small.rlim_max = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        signal(SIGXFSZ, SIG_DFL);
        (void)write_diagnostics(p, many);
        // Reached only if the write was not cut short. The exit code 0 then fails the
        // KilledBySignal check instead of letting the test pass unnoticed.
        std::exit(0);
    };
    EXPECT_EXIT(write_with_a_small_file_size_limit(), testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_EQ(read(p), "old content");
    // No cleanup code can run after the signal, so a count of one means that the unfinished text
    // never had a name of its own in this directory at the moment of the kill.
    EXPECT_EQ(t.entries(), 1u);
}

TEST(WriteBaseline, KeepsTheModeOfTheReplacedFile) {
    TempDir t;
    fs::path p = t.write("b.json", "{}");
    // Mode 0640 differs from the 0600 that mkstemp gives and from the 0644 usual under umask 022,
    // so a new file that did not take over the old mode would be noticed.
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    testing::internal::CaptureStderr();
    ASSERT_EQ(error_of(write_diagnostics(p, {})), std::nullopt);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(fs::status(p).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(WriteBaseline, WritesThroughLinksAndIntoDevices) {
    TempDir t;
    fs::path real = t.write("real.json", "old");
    // The link target is relative and resolves against the link's own directory, not the working
    // directory. A rename onto the link's path would replace the link itself, so the checks below
    // want both a surviving link and new content in the real file.
    fs::create_symlink("real.json", t.dir / "link.json");
    testing::internal::CaptureStderr();
    ASSERT_EQ(error_of(write_diagnostics(t.dir / "link.json", {})), std::nullopt);
    EXPECT_EQ(error_of(write_diagnostics("/dev/null", {})), std::nullopt);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_symlink(t.dir / "link.json"));
    EXPECT_EQ(read(real), "{\n  \"version\": 1,\n  \"diagnostics\": []\n}\n");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(ApplyBaseline, AcceptsBothFormsMixedAndExtraMembers) {
    std::string texts[] = {
        R"({"diagnostics": [{"end_byte": 2, "code": "TWK001", "start_byte": 1, "path": "a.py", "note": [1, {"x": null}]}],
            "comment": "generated", "version": 1})",
        R"([1, [["a.py", "TWK001", 1, 2]]])",
        R"({"version": 1, "diagnostics": [["a.py", "TWK001", 1, 2], {"path": "b.py", "code": "TWK002", "start_byte": 0, "end_byte": 4294967295}]})",
        "  \n\t[1, [[\"a.py\", \"TWK001\", 1, 2]]]\n\n",
        // A fingerprint is one more member to this reader, whatever it holds.
        R"([1, [{"path": "a.py", "code": "TWK001", "start_byte": 1, "end_byte": 2, "fingerprint": 7}]])",
    };
    for (const std::string& text : texts) {
        TempDir t;
        fs::path p = t.write("b.json", text);
        // Two of the three diagnostics are equal, and a single baseline entry must hide both. Only
        // c.py is left, whichever form the entry was written in.
        std::vector<Diagnostic> ds = {diag("a.py", RuleCode::TWK001, 1, 2), diag("c.py", RuleCode::TWK001, 1, 2),
                                      diag("a.py", RuleCode::TWK001, 1, 2)};
        ASSERT_EQ(error_of(apply_to(p, ds)), std::nullopt) << text;
        ASSERT_EQ(ds.size(), 1u) << text;
        EXPECT_EQ(ds[0].path, "c.py");
    }
}

// An ignored member is skipped whole, however deep (bench/robustness_baseline_memory.sh
// shows that this costs no memory per level), and the known names inside it
// are not taken for the baseline's or an entry's own members.
TEST(ApplyBaseline, SkipsIgnoredMembersWhateverTheyHold) {
    // A reader that recursed once per bracket would need 200000 nested calls here. The object in
    // the middle is bait: version 7 or a numeric path would cause an error if it were taken for a
    // real member.
    const std::string deep = std::string(200000, '[') + R"({"version": 7, "path": 1})" + std::string(200000, ']');
    std::string texts[] = {
        R"({"x": {"version": 2, "diagnostics": {"k": []}}, "version": 1, "diagnostics": [["a.py", "TWK001", 1, 2]]})",
        R"({"version": 1, "diagnostics": [{"path": "a.py", "code": "TWK001", "start_byte": 1, "end_byte": 2,)"
        R"( "note": {"path": "b.py", "code": [{"end_byte": 9}]}}]})",
        R"({"version": 1, "ignored": )" + deep + R"(, "diagnostics": [["a.py", "TWK001", 1, 2]]})",
        R"({"version": 1, "diagnostics": [{"note": )" + deep +
            R"(, "path": "a.py", "code": "TWK001", "start_byte": 1, "end_byte": 2}]})",
    };
    for (const std::string& text : texts) {
        // The trace is cut to 120 characters because some of these texts are over 400000
        // characters long.
        SCOPED_TRACE(text.substr(0, 120));
        TempDir t;
        std::vector<Diagnostic> ds = {diag("a.py", RuleCode::TWK001, 1, 2), diag("b.py", RuleCode::TWK001, 1, 2)};
        ASSERT_EQ(error_of(apply_to(t.write("b.json", text), ds)), std::nullopt);
        ASSERT_EQ(ds.size(), 1u);
        EXPECT_EQ(ds[0].path, "b.py");
    }
    // A skipped member must still be well-formed JSON.
    TempDir t;
    std::vector<Diagnostic> ds;
    auto error = error_of(apply_to(
        t.write("b.json", R"({"version": 1, "diagnostics": [], "x": )" + std::string(100000, '[') + "}"), ds));
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("parse error at line 1"), std::string::npos) << *error;
}

// The fingerprint of the one finding of `text` that flags `flagged`.
std::string fingerprint_of(const std::string& text, std::string_view flagged) {
    // Uses the first occurrence, so `flagged` must be present in `text` and must not appear
    // earlier than the place the case is about.
    const auto start = static_cast<uint32_t>(text.find(flagged));
    const Diagnostic d = diag("a.py", RuleCode::TWK001, start, start + static_cast<uint32_t>(flagged.size()));
    return fingerprint_diagnostics(text, std::span(&d, 1)).front();
}

TEST(Fingerprint, NamesTheEnclosingClassesAndFunctionsAndNothingElse) {
    // Each case fingerprints a finding in two texts and says whether they should agree. Enclosing
    // class and function names count, while surrounding if and try blocks do not. A comment inside
    // a flagged range is ignored, but when the finding is the comment itself its words count and
    // the width of its spacing does not.
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        bool same;
        // What the finding flags in each, when not "object".
        std::string_view flagged_before = "object";
        std::string_view flagged_after = "object";
    } cases[] = {
        {"nested in an if and a try", "class A:\n    def f(self, x: object): ...\n",
         "try:\n    if X:\n        class A:\n            def f(self, x: object): ...\nexcept E:\n    pass\n", true},
        {"another class", "class A:\n    def f(self, x: object): ...\n", "class B:\n    def f(self, x: object): ...\n",
         false},
        {"another function", "def f(x: object): ...\n", "def g(x: object): ...\n", false},
        {"out of its function", "def f():\n    x: object = 1\n", "def f(): ...\nx: object = 1\n", false},
        {"after a function that ends before it", "def f(): ...\nx: object = 1\n", "x: object = 1\n", true},
        {"a comment inside the range", "def f(x: dict[str,  # why\n    Any]): ...\n", "def f(x: dict[str, Any]): ...\n",
         true, "dict[str,  # why\n    Any]", "dict[str, Any]"},
        {"a finding on a comment keeps its text", "x = 1  # type: ignore\n", "x = 1  # type:  ignore  # why\n", false,
         "# type: ignore", "# type:  ignore  # why"},
        {"a finding on a comment, re-indented", "if a:\n    x = 1  # type: ignore\n", "if a:\n  x = 1  # type:   ignore\n",
         true, "# type: ignore", "# type:   ignore"},
    };
    for (const Case& c : cases) {
        const std::string before = fingerprint_of(c.before, c.flagged_before);
        // Two empty fingerprints would compare equal and make the cases marked `same` pass without
        // proving anything.
        EXPECT_FALSE(before.empty()) << c.name;
        EXPECT_EQ(before == fingerprint_of(c.after, c.flagged_after), c.same) << c.name;
    }
}

TEST(ApplyBaseline, MatchesOnPathCodeAndBothBytes) {
    TempDir t;
    fs::path p = t.write("b.json", R"([1, [["a.py", "TWK001", 1, 2], ["b.py", "twk001", 1, 2]]])");
    std::vector<Diagnostic> ds = {
        diag("a.py", RuleCode::TWK001, 0, 2), diag("a.py", RuleCode::TWK001, 1, 2), diag("a.py", RuleCode::TWK001, 1, 3),
        diag("a.py", RuleCode::TWK002, 1, 2), diag("A.py", RuleCode::TWK001, 1, 2), diag("b.py", RuleCode::TWK001, 1, 2),
    };
    ASSERT_EQ(error_of(apply_to(p, ds)), std::nullopt);
    // Only the second diagnostic matches in all four fields, so the later ones move down by one:
    // ds[1] is the one ending at 3, ds[2] has the other code, and ds[3] is A.py, kept because
    // paths are compared with case.
    ASSERT_EQ(ds.size(), 5u);
    EXPECT_EQ(ds[1].end_byte, 3u);
    EXPECT_EQ(ds[2].code, RuleCode::TWK002);
    EXPECT_EQ(ds[4].path, "b.py");  // a lower-case code never matches
}

TEST(ApplyBaseline, CountsTheEntriesThatMatchedNothingOfThePathsLookedAt) {
    TempDir t;
    // Two entries hide one diagnostic each, one is a repeat, one's finding
    // is gone, one is of a file the run did not look at.
    const fs::path p = t.write("b.json", R"([1, [["a.py", "TWK001", 1, 2], ["a.py", "TWK001", 1, 2],
        ["a.py", "TWK002", 3, 4], ["a.py", "TWK001", 5, 6], ["other.py", "TWK001", 1, 2]]])");
    const std::vector<Diagnostic> found = {diag("a.py", RuleCode::TWK001, 1, 2), diag("a.py", RuleCode::TWK002, 3, 4),
                                           diag("a.py", RuleCode::TWK004, 7, 8)};
    std::vector<Diagnostic> ds = found;
    // The unmatched entries are the one at 5 to 6 and the one for other.py, which makes 2. The
    // repeated entry is not counted, since its finding was there. With only a.py covered, as in
    // the second call, other.py drops out and 1 remains.
    EXPECT_EQ(apply_to(p, ds), Result<size_t>(2));
    EXPECT_EQ(ds.size(), 1u);
    ds = found;
    EXPECT_EQ(apply_to(p, ds, [](std::string_view path) { return path == "a.py"; }), Result<size_t>(1));
}

// The entries form a set keyed on all four fields: the result must equal a
// plain search of every entry for every diagnostic, order and repeats kept.
TEST(ApplyBaseline, RemovesExactlyWhatAPlainSearchRemoves) {
    const std::string paths[] = {"a.py", "b.py", "a.pyi", ""};
    const RuleCode codes[] = {RuleCode::TWK001, RuleCode::TWK002, RuleCode::TWK004};
    std::mt19937 random(8);
    // The seed is fixed and mt19937 is fully specified by the standard, so taking the remainder
    // gives the same data everywhere; the results of uniform_int_distribution may differ between
    // libraries.
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    std::vector<Diagnostic> diagnostics;
    // Four paths, three codes and six values for each offset make 432 possible keys, so 3000 draws
    // repeat keys many times and the handling of equal diagnostics is exercised.
    for (int i = 0; i < 3000; ++i)
        diagnostics.push_back(diag(paths[pick(4)], codes[pick(3)], static_cast<uint32_t>(pick(6)),
                                   static_cast<uint32_t>(pick(6))));
    // Takes the list's order first, so that `expected`, filtered from this vector, can be compared
    // index by index with what apply_to returns.
    diagnostics = in_list_order(diagnostics);
    std::vector<BaselineEntry> entries;
    std::string text = "[1, [";
    for (int i = 0; i < 400; ++i) {
        BaselineEntry e{paths[pick(4)], std::string(as_str(codes[pick(3)])), static_cast<uint32_t>(pick(6)),
                        static_cast<uint32_t>(pick(6))};
        // Eight of the 400 entries get a lower-case code, which matches no diagnostic in either
        // search.
        if (i % 50 == 0) e.code = "twk001";
        text += (i ? ", [\"" : "[\"") + e.path + "\", \"" + e.code + "\", " + std::to_string(e.start_byte) + ", " +
                std::to_string(e.end_byte) + "]";
        entries.push_back(e);
    }
    text += "]]";
    std::vector<Diagnostic> expected;
    for (const Diagnostic& d : diagnostics) {
        bool recorded = false;
        for (const BaselineEntry& e : entries)
            recorded |= e.path == d.path && e.code == as_str(d.code) && e.start_byte == d.start_byte &&
                        e.end_byte == d.end_byte;
        if (!recorded) expected.push_back(d);
    }
    // Guards the sample itself: more than 100 diagnostics must stay and more than 100 must go, or
    // the comparison below would say little.
    ASSERT_GT(expected.size(), 100u);
    ASSERT_LT(expected.size(), diagnostics.size() - 100);

    TempDir t;
    ASSERT_EQ(error_of(apply_to(t.write("b.json", text), diagnostics)), std::nullopt);
    ASSERT_EQ(diagnostics.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(diagnostics[i].path, expected[i].path);
        EXPECT_EQ(diagnostics[i].code, expected[i].code);
        EXPECT_EQ(diagnostics[i].start_byte, expected[i].start_byte);
        EXPECT_EQ(diagnostics[i].end_byte, expected[i].end_byte);
    }
}

TEST(ApplyBaseline, ReportsEveryReadingError) {
    // A message starting with "!" is compared whole, with {path} filled in; the others need only
    // occur after the common prefix. Columns count from 1, and for a bad number the column is that
    // of its last character: in the case with -1 the minus sign is at 13 and the digit at 14.
    // 4294967295 still fits and fails only as a version, while 4294967296 is already out of range.
    struct Case {
        std::string text;
        std::string message;  // after "failed to parse baseline {path}: " unless it starts with "!"
    } cases[] = {
        {R"({"version": 2, "diagnostics": []})", "!unsupported baseline version 2 in {path}"},
        {R"([4294967295, []])", "!unsupported baseline version 4294967295 in {path}"},
        {R"({"version": -1, "diagnostics": []})", "expected an integer from 0 to 4294967295, found the negative integer -1 at line 1, column 14"},
        {R"({"version": 1.5, "diagnostics": []})", "expected an integer from 0 to 4294967295, found the number 1.5"},
        {R"({"version": 1.0, "diagnostics": []})", "found the number 1.0"},
        {R"({"version": "1", "diagnostics": []})", "expected an integer from 0 to 4294967295, found a string"},
        {R"({"version": 4294967296, "diagnostics": []})", "integer 4294967296 out of range"},
        {R"({"version": 1})", "missing field `diagnostics`"},
        {R"({"diagnostics": []})", "missing field `version`"},
        {R"({"version": 1, "version": 1, "diagnostics": []})", "duplicate field `version`"},
        {"{\"version\": 1,\n \"diagnostics\": [],\n \"diagnostics\": []}", "duplicate field `diagnostics` at line 3"},
        {R"({"version": 1, "diagnostics": [{"path": "a", "path": "b", "code": "X", "start_byte": 1, "end_byte": 1}]})", "duplicate field `path`"},
        {R"({"version": 1, "diagnostics": [{"path": "a", "code": "X", "start_byte": 1}]})", "missing field `end_byte`"},
        {R"({"version": 1, "diagnostics": [["a", "X", 1]]})", "invalid length 3, expected an entry array of 4 elements"},
        {R"({"version": 1, "diagnostics": [["a", "X", 1, 2, 3]]})", "expected an entry array of 4 elements"},
        {R"([1, [], 3])", "expected a baseline array of 2 elements"},
        {R"([1])", "invalid length 1, expected a baseline array of 2 elements"},
        {R"({"version": 1, "diagnostics": [[1, "X", 1, 2]]})", "expected a string, found an integer"},
        {R"({"version": 1, "diagnostics": [["a", "X", -5, 2]]})", "found the negative integer -5"},
        {R"({"version": 1, "diagnostics": {}})", "expected an array of entries, found an object"},
        {R"({"version": 1, "diagnostics": [null]})", "expected an entry object or array, found null"},
        {R"("baseline")", "expected a baseline object or array, found a string"},
        {R"({"version": 1, "diagnostics": []} x)", "parse error at line 1, column 35"},
        {"", "parse error at line 1, column 1"},
        {"{\"version\": 1,\n \"diagnostics\": [}", "parse error at line 2, column 18"},
    };
    for (const Case& c : cases) {
        TempDir t;
        fs::path p = t.write("b.json", c.text);
        std::vector<Diagnostic> ds = {diag("a.py", RuleCode::TWK001, 1, 2)};
        auto error = error_of(apply_to(p, ds));
        ASSERT_TRUE(error) << c.text;
        // A baseline that cannot be read must hide nothing, so the one diagnostic is still there.
        EXPECT_EQ(ds.size(), 1u);
        std::string expected = c.message;
        if (expected.starts_with('!')) {
            expected = expected.substr(1);
            expected.replace(expected.find("{path}"), 6, p.string());
            EXPECT_EQ(*error, expected);
        } else {
            std::string prefix = "failed to parse baseline " + p.string() + ": ";
            EXPECT_TRUE(error->starts_with(prefix)) << *error;
            EXPECT_NE(error->find(expected), std::string::npos) << c.text << "\n  gave: " << *error;
            // Several expected texts leave out the position, so this makes sure that every parse
            // error names a line.
            EXPECT_NE(error->find("line "), std::string::npos) << *error;
        }
    }
}

TEST(ApplyBaseline, ReadFailures) {
    TempDir t;
    // The byte 0xFF never occurs in valid UTF-8. The JSON around it is well formed, so the failure
    // has to come from the encoding check and be worded as a read error, not a parse error.
    fs::path bad = t.write("bad.json", "[1, [[\"\xFF\", \"X\", 1, 2]]]");
    struct Case {
        fs::path path;
        std::string reason;
    } cases[] = {
        {t.dir / "missing.json", "No such file or directory"},
        {t.dir, "Is a directory"},
        {bad, "stream did not contain valid UTF-8"},
        {"/dev/zero", "input is too large (more than 4294967295 bytes)"},
    };
    // /dev/zero never reaches an end, so its case passes only if the reader stops by itself once
    // the input exceeds 4294967295 bytes, the largest value a 32-bit offset can hold.
    for (const Case& c : cases) {
        std::vector<Diagnostic> ds;
        EXPECT_EQ(error_of(apply_to(c.path, ds)), "failed to read baseline " + c.path.string() + ": " + c.reason);
    }
}

}  // namespace
}  // namespace tarnwick
