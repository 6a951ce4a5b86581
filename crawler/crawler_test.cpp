/*
 * Exercises CrawlerImpl's store against files in temporary directories. The tests cover load
 * order, prefix handling, replacement, removal, refused ids, special and oversized files and
 * concurrent use. A file whose mode forbids reading is tested in a child process without the
 * file-override capabilities. The Store fixture judges with EchoJudge, so the bytes Get returns
 * show which record, if any, the store held.
 */
#include "crawler/crawler.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "tests/support/agent.h"

namespace {

using testing_support::TargetJson;
using testing_support::TempDir;

// Judges by echoing the target's ip, so tests can see which record was used.
struct EchoJudge : crawler::Internal {
    // A missing id reaches Judge as an empty Config, so the echo is an empty string.
    void Judge(config::Config cfg, crawler::Done done) override { done({cfg.Target.Connection.Ip, {}}); }
};

struct Store : ::testing::Test {
    crawler::CrawlerImpl impl;
    EchoJudge judge;
    TempDir dir;
    void SetUp() override { impl.SetInternal(&judge); }
    // The promise waits for done whether Get calls it before returning or later from another
    // thread.
    std::string get(const std::string& id) {
        std::promise<crawler::Result> p;
        impl.Get(id, [&](crawler::Result r) { p.set_value(std::move(r)); });
        return p.get_future().get().bytes;
    }
};

TEST_F(Store, InitLoadsFilesInOrderSkippingDirectories) {
    dir.Write("a.json", TargetJson("ha", "1"));
    dir.Write("b.json", TargetJson("hb", "2"));
    dir.Write(".hidden", TargetJson("hh", "3"));
    std::filesystem::create_directory(dir.path() + "sub");
    std::ofstream(dir.path() + "sub/c.json") << TargetJson("hc", "4");

    EXPECT_EQ(impl.Init(dir.path()).bytes, "true");
    EXPECT_EQ(get("a.json"), "ha");
    EXPECT_EQ(get("b.json"), "hb");
    EXPECT_EQ(get(".hidden"), "hh");
    // Files inside a subdirectory are never listed, and "sub" itself is skipped as a directory, so
    // both ids give the empty record.
    EXPECT_EQ(get("c.json"), "");
    EXPECT_EQ(get("sub"), "");
}

TEST_F(Store, PathWithoutSeparatorReadsNothing) {
    dir.Write("a.json", TargetJson("ha", "1"));
    // Without the trailing '/' the directory can still be listed, but Add then opens the prefix
    // joined straight to "a.json". That name does not exist, so Init returns the error.
    std::string noSlash = dir.path().substr(0, dir.path().size() - 1);
    auto r = impl.Init(noSlash);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(r.bytes, "");
    EXPECT_EQ(impl.GetConfig("a.json"), config::Config{});
}

TEST_F(Store, MissingDirectoryIsAnError) {
    auto r = impl.Init(dir.path() + "nope/");
    EXPECT_FALSE(r.error.empty());
}

TEST_F(Store, AddUsesLastInitPrefixAndReplaces) {
    TempDir second;
    dir.Write("a.json", TargetJson("first-a", "1"));
    second.Write("b.json", TargetJson("second-b", "1"));
    ASSERT_EQ(impl.Init(dir.path()).bytes, "true");
    ASSERT_EQ(impl.Init(second.path()).bytes, "true");
    EXPECT_EQ(get("a.json"), "first-a");  // Init never clears
    EXPECT_EQ(get("b.json"), "second-b");

    // After the second Init the prefix is the second directory, so Add finds "c.json" there;
    // adding it again replaces the stored record.
    second.Write("c.json", TargetJson("c1", "1"));
    EXPECT_EQ(impl.Add("c.json").bytes, "true");
    EXPECT_EQ(get("c.json"), "c1");
    second.Write("c.json", TargetJson("c2", "1"));
    EXPECT_EQ(impl.Add("c.json").bytes, "true");
    EXPECT_EQ(get("c.json"), "c2");
}

TEST_F(Store, BadFilesAreStoredAsFarAsDecoded) {
    dir.Write("bad.json", "this is not json");
    dir.Write("num.json", R"({"target":{"Connection":{"ip":"h","port":3306}}})");
    ASSERT_EQ(impl.Init(dir.path()).bytes, "true");
    // Decode never fails, so bad.json is stored as an empty record, and num.json keeps every field
    // except the mistyped port.
    EXPECT_EQ(impl.GetConfig("bad.json"), config::Config{});
    EXPECT_EQ(impl.GetConfig("num.json").Target.Connection.Ip, "h");
    EXPECT_EQ(impl.GetConfig("num.json").Target.Connection.Port, "");
}

TEST_F(Store, RemoveAlwaysSucceeds) {
    EXPECT_EQ(impl.Remove("never-added").bytes, "true");
    dir.Write("a.json", TargetJson("ha", "1"));
    impl.Init(dir.path());
    EXPECT_EQ(impl.Remove("a.json").bytes, "true");
    EXPECT_EQ(get("a.json"), "");
}

TEST_F(Store, IdsThatAreNotFileNamesAreRefused) {
    dir.Write("a.json", TargetJson("ha", "1"));
    impl.Init(dir.path());
    // The eight-byte constructor keeps the NUL inside the last id; a plain literal would end at
    // it.
    for (std::string id : {std::string(""), std::string("."), std::string(".."), std::string("../../etc/passwd"),
                           std::string("/etc/passwd"), std::string("sub/x"), std::string("a.json\0x", 8)}) {
        auto r = impl.Add(id);
        EXPECT_FALSE(r.error.empty()) << id;
        EXPECT_EQ(r.bytes, "") << id;
    }
    EXPECT_EQ(impl.Add(std::string(4096, 'x')).bytes, "");  // too long to open: logged, not stored
}

TEST_F(Store, SpecialFilesAreNotRead) {
    // "zero" links to a character device and "tmp" to a directory. Each is listed as a
    // non-directory and reaches Add, where fstat refuses it; the FIFO opens without blocking and
    // is refused as not a regular file.
    std::filesystem::create_symlink("/dev/zero", dir.path() + "zero");
    std::filesystem::create_directory_symlink("/tmp", dir.path() + "tmp");
    ::mkfifo((dir.path() + "fifo").c_str(), 0600);
    // Init stops at the first file it cannot read ("fifo" sorts first) but
    // keeps the directory as its prefix.
    EXPECT_FALSE(impl.Init(dir.path()).error.empty());
    for (const char* id : {"zero", "tmp", "fifo"}) {
        EXPECT_FALSE(impl.Add(id).error.empty()) << id;
    }
    // One byte over kMaxConfigFileBytes, so the fstat size check refuses it.
    dir.Write("big.json", std::string(config::kMaxConfigFileBytes + 1, ' '));
    EXPECT_FALSE(impl.Add("big.json").error.empty());
}

TEST(StoreNoInternal, GetWithoutInternalIsNotAssign) {
    crawler::CrawlerImpl impl;
    std::promise<crawler::Result> p;
    // With no judge set, Get calls done before it returns, so the future is ready at once.
    impl.Get("x", [&](crawler::Result r) { p.set_value(r); });
    auto r = p.get_future().get();
    EXPECT_EQ(r.bytes, "");
    EXPECT_EQ(r.error, "Not Assign");
}

TEST_F(Store, ConcurrentChangesAndReads) {
    for (int i = 0; i < 20; ++i) dir.Write("t" + std::to_string(i), TargetJson("h" + std::to_string(i), "1"));
    impl.Init(dir.path());
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < 300; ++n) {
                std::string id = "t" + std::to_string((n + t) % 20);
                // Each thread cycles through Add, Remove, Init and Get, and the offset t staggers
                // the threads so different operations hit the same ids at the same time.
                switch ((n + t) % 4) {
                    case 0:
                        impl.Add(id);
                        break;
                    case 1:
                        impl.Remove(id);
                        break;
                    case 2:
                        impl.Init(dir.path());
                        break;
                    default: {
                        std::string ip = get(id);
                        // An empty ip means the id was removed or not yet stored. Any other ip
                        // must be the one written for that id, for example "t7" must give "h7".
                        if (!ip.empty() && ip != "h" + id.substr(1)) ++bad;
                    }
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace

namespace {

// Files an operator might drop into a target directory by mistake. Init stops
// at the first file it cannot read (the store's documented behaviour), so each bad
// file gets its own directory.
TEST(BadConfiguration, NeverCrashesHangsOrReadsOutside) {
    struct Case {
        std::string name;
        std::function<void(const std::string& path)> make;
        bool stored;  // whether Add stores a record
    };
    // A depth of 100000 is past kMaxJsonDepth, so this decodes to an empty record, which is still
    // stored.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    std::vector<Case> cases = {
        {"empty.json", [](const std::string& p) { std::ofstream create(p); }, true},
        {"binary.json", [](const std::string& p) { std::ofstream(p) << std::string("\x00\xff\xfe\x01", 4); }, true},
        {"text.json", [](const std::string& p) { std::ofstream(p) << "port: 6379"; }, true},
        {"deep.json", [&](const std::string& p) { std::ofstream(p) << deep; }, true},
        {"types.json",
         [](const std::string& p) {
             // Every known key holds a value of the wrong type, so each field keeps its default.
             std::ofstream(p) << R"({"id":1,"target":[],"schedule":"x","crawler":5,"items":{"a":1}})";
         },
         true},
        {"unknown.json", [](const std::string& p) { std::ofstream(p) << R"({"zzz":{"target":1},"id":"u"})"; }, true},
        // 100 MB, sparse: refused by its size before any byte is read.
        {"huge.json",
         [](const std::string& p) {
             { std::ofstream create(p); }
             // 100u << 20 is 104857600 bytes, a hundred times kMaxConfigFileBytes.
             std::filesystem::resize_file(p, 100u << 20);
         },
         false},
        {"dir.json", [](const std::string& p) { std::filesystem::create_directory(p); }, false},
        {"zero.json", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }, false},
        {"dangling.json", [](const std::string& p) { std::filesystem::create_symlink("/nonexistent/x", p); }, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        c.make(dir.path() + c.name);
        crawler::CrawlerImpl impl;
        impl.Init(dir.path());
        auto r = impl.Add(c.name);
        // Only read failures leave the bytes empty; any readable regular file within the limit is
        // stored, because Decode does not fail.
        EXPECT_EQ(r.bytes, c.stored ? "true" : "") << c.name << ": " << r.error;
        EXPECT_EQ(r.error.empty(), c.stored) << c.name;
    }
}

// Loads `dir` without the capabilities that let root read any file, and exits
// 0 when the locked file was refused with the system's reason.
[[noreturn]] void LoadWithoutOverride(const std::string& dir) {
    // With _LINUX_CAPABILITY_VERSION_3 there are two data words, and data[0] holds capabilities 0
    // to 31, which include both bits cleared below.
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ::syscall(SYS_capget, &head, data);
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ::syscall(SYS_capset, &head, data);
    crawler::CrawlerImpl impl;
    const bool initRefused = !impl.Init(dir).error.empty();
    auto r = impl.Add("locked.json");
    std::fprintf(stderr, "init refused: %d; add: [%s] %s\n", initRefused, r.bytes.c_str(), r.error.c_str());
    // _Exit ends the child at once, without destructors or exit handlers. The exit code carries
    // the verdict and stderr carries the line that EXPECT_EXIT matches.
    std::_Exit(initRefused && r.bytes.empty() && r.error.find("denied") != std::string::npos ? 0 : 1);
}

// A file its mode makes unreadable is refused with the system's reason, not
// stored. Root reads such files anyway, so the check runs in a child process
// that has given up the capabilities that override file modes.
TEST(BadConfiguration, UnreadableModeIsRefused) {
    // The threadsafe style re-executes the test binary, so the statement runs in a fresh child
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    dir.Write("locked.json", TargetJson("10.0.0.1", "6379", "tcp", false));
    // perms::none clears every mode bit, so only an override capability could read the file.
    std::filesystem::permissions(dir.path() + "locked.json", std::filesystem::perms::none);
    EXPECT_EXIT(LoadWithoutOverride(dir.path()), ::testing::ExitedWithCode(0), "Permission denied");
}

}  // namespace
