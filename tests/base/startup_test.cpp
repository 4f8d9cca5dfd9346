/*
 * Checks two steps of a server start: reading the command-line arguments into options, and
 * choosing the game data directory. The directory tests build a small tree under the system's
 * temporary directory, then pass the resolver an option, a variable's value and an executable path
 * as plain arguments, so neither the real environment nor the real binary's place affects the
 * outcome. Both main tests are tables in which a row holds either the expected values or the exact
 * error text. The last test asks the system for the running binary's path and needs no tree.
 */
#include "base/data_dir.hpp"
#include "base/options.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One command line and what it should give. When `error` is set the other expectations are not
// looked at, so those rows leave them empty; otherwise both options and the ignored list must
// match. `ignored` has a default so that rows expecting nothing there can leave it out.
struct OptionCase {
    const char* name;
    // Views of string literals, which live for the whole program, so the rows can be copied into
    // the vector without leaving a view dangling.
    std::vector<std::string_view> args;
    std::optional<std::string> load;
    std::optional<std::string> data_dir;
    std::optional<std::string> error;
    std::vector<std::string> ignored = {};
};

TEST(ParseOptions, Table) {
    // An option takes the next argument whatever it looks like: in `--data-dir --load x` the
    // directory is "--load", and "x" is left over as ignored. Arguments are counted from 1 in the
    // UTF-8 error, so the value after `--load` is number 2. Its literal is split after \xff
    // because the escape would otherwise take the "b" as another hex digit.
    const std::vector<OptionCase> cases = {
        {"none", {}, std::nullopt, std::nullopt, std::nullopt},
        {"load", {"--load", "save.json"}, "save.json", std::nullopt, std::nullopt},
        {"both", {"--data-dir", "d", "--load", "s"}, "s", "d", std::nullopt},
        {"load without value", {"--load"}, {}, {}, "--load requires a file path argument"},
        {"data dir without value", {"x", "--data-dir"}, {}, {}, "--data-dir requires a path argument"},
        {"last wins", {"--data-dir", "a", "--data-dir", "b"}, std::nullopt, "b", std::nullopt},
        {"value taken as it is", {"--data-dir", "--load", "x"}, std::nullopt, "--load", std::nullopt, {"x"}},
        {"equals form ignored", {"--load=save.json", "--data-dir=d"}, std::nullopt, std::nullopt, std::nullopt,
         {"--load=save.json", "--data-dir=d"}},
        {"others ignored", {"foo", "--load", "a", "--bar"}, "a", std::nullopt, std::nullopt, {"foo", "--bar"}},
        {"misspelt option", {"--laod", "save.json"}, std::nullopt, std::nullopt, std::nullopt,
         {"--laod", "save.json"}},
        {"case matters", {"--LOAD", "s", "--data-dir", "d"}, std::nullopt, "d", std::nullopt, {"--LOAD", "s"}},
        {"repeated ignored argument", {"x", "x", ""}, std::nullopt, std::nullopt, std::nullopt, {"x", "x", ""}},
        {"option value never ignored", {"--load", "--bar", "--data-dir", "foo"}, "--bar", "foo", std::nullopt},
        {"empty value kept", {"--load", ""}, "", std::nullopt, std::nullopt},
        {"not utf-8", {"--load", "a\xff" "b"}, {}, {},
         "command-line argument 2 is not valid UTF-8: \"a\\xffb\""},
    };
    for (const auto& c : cases) {
        auto r = base::parse_options(c.args);
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error(), *c.error) << c.name;
        } else {
            // Stops the test here on failure, because the lines below dereference the result.
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
            EXPECT_EQ(r->load_path, c.load) << c.name;
            EXPECT_EQ(r->data_dir, c.data_dir) << c.name;
            EXPECT_EQ(r->ignored, c.ignored) << c.name;
        }
    }
}

TEST(ParseOptions, IgnoredArgumentLineStaysOneLine) {
    const std::vector<std::pair<std::string_view, std::string>> cases = {
        {"--laod", "Ignoring unknown argument '--laod'"},
        {"", "Ignoring unknown argument ''"},
        {"sp ace 'q' \\ é", "Ignoring unknown argument 'sp ace 'q' \\ é'"},
        {"a\nb\tc\x1b", "Ignoring unknown argument 'a\\nb\\tc\\u{1b}'"},
    };
    for (const auto& [arg, line] : cases) EXPECT_EQ(base::ignored_argument_line(arg), line) << arg;
}

// Lays out one directory for each shape the resolver can meet: with entities, without, with a file
// of that name, and with a link of that name. The two `bin_` directories play the executable's
// parent, one with data beside it and one bare.
class DataDirTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's tree.
        root_ = fs::temp_directory_path() / ("voskel_data_dir_" + std::to_string(::getpid()));
        // Clears what an interrupted run with the same id may have left; a missing path is no
        // error here.
        fs::remove_all(root_);
        fs::create_directories(root_ / "good" / "entities");
        fs::create_directories(root_ / "empty");
        fs::create_directories(root_ / "filed");
        std::ofstream(root_ / "filed" / "entities") << "not a directory";
        fs::create_directories(root_ / "linked");
        fs::create_directory_symlink(root_ / "good" / "entities", root_ / "linked" / "entities");
        fs::create_directories(root_ / "bin_ok" / "data" / "entities");
        fs::create_directories(root_ / "bin_bare");
    }
    // The link inside `linked` is removed as a link and not followed.
    void TearDown() override { fs::remove_all(root_); }

    std::string p(const char* sub) const { return (root_ / sub).string(); }
    // No such file is created: the table relies on the parent directory alone.
    Result<fs::path> exe(const char* dir) const { return root_ / dir / "voskel-server"; }

    fs::path root_;
};

// The path appears in the message just as it was given, so a relative one stays relative.
std::string no_entities(const std::string& path) {
    return "data directory '" + path + "' does not contain an 'entities' subdirectory (or it is not a directory)";
}

const char* kNoDataBesideExe =
    "could not find game data directory (expected `data/entities` next to the executable).\n"
    "Release: place a `data` directory next to the server binary (same as `save/`).\n"
    "Or set VOSKEL_DATA_DIR or pass --data-dir <path>.";

TEST_F(DataDirTest, ResolutionTable) {
    struct Case {
        const char* name;
        std::optional<std::string> option;
        std::optional<std::string> env;
        // A Result, so that a row can also pass in a failed lookup, whose message must then end
        // the resolver's own.
        Result<fs::path> exe;
        std::variant<fs::path, std::string> expected;  // the directory, or the message
    };
    // The option comes first, then the variable, then the executable's directory. A source that is
    // given but bad ends the search: an option naming `empty` fails even with a good variable and
    // `bin_ok` at hand. Expected directories are wrapped in fs::path because a bare string would
    // select the message side of the variant.
    const std::vector<Case> cases = {
        {"option", p("good"), std::nullopt, exe("bin_bare"), fs::path(p("good"))},
        {"option without entities", p("empty"), std::nullopt, exe("bin_ok"), no_entities(p("empty"))},
        {"entities is a file", p("filed"), std::nullopt, exe("bin_ok"), no_entities(p("filed"))},
        {"entities is a link to a directory", p("linked"), std::nullopt, exe("bin_bare"), fs::path(p("linked"))},
        {"option over variable", p("good"), p("empty"), exe("bin_bare"), fs::path(p("good"))},
        {"bad option does not fall back", p("empty"), p("good"), exe("bin_ok"), no_entities(p("empty"))},
        {"variable", std::nullopt, p("good"), exe("bin_bare"), fs::path(p("good"))},
        {"bad variable does not fall back", std::nullopt, p("empty"), exe("bin_ok"), no_entities(p("empty"))},
        {"empty variable counts as unset", std::nullopt, std::string(), exe("bin_ok"), root_ / "bin_ok" / "data"},
        {"non-utf-8 variable counts as unset", std::nullopt, std::string("\xff"), exe("bin_ok"),
         root_ / "bin_ok" / "data"},
        {"beside the executable", std::nullopt, std::nullopt, exe("bin_ok"), root_ / "bin_ok" / "data"},
        {"nothing beside the executable", std::nullopt, std::nullopt, exe("bin_bare"), std::string(kNoDataBesideExe)},
        {"executable unknown", std::nullopt, std::nullopt, make_err("No such file or directory"),
         std::string("could not resolve path to executable (needed for data/ resolution): No such file or directory")},
        {"executable without parent", std::nullopt, std::nullopt, fs::path("voskel-server"),
         std::string("executable has no parent directory: voskel-server")},
        {"relative option kept as given", std::string("no/such/dir"), std::nullopt, exe("bin_ok"),
         no_entities("no/such/dir")},
    };
    for (const auto& c : cases) {
        auto r = base::data_dir::try_resolve_data_dir(c.option, c.env, c.exe);
        if (auto* dir = std::get_if<fs::path>(&c.expected)) {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
            EXPECT_EQ(r.value(), *dir) << c.name;
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error(), std::get<std::string>(c.expected)) << c.name;
        }
    }
}

// Tied to the build target's name: renaming the test binary means changing the name expected here.
TEST(ExecutablePath, NamesTheRunningTestBinary) {
    auto r = base::data_dir::executable_path();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->filename(), "test_base");
}

}  // namespace
