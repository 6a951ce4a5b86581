/*
 * Keeps a crawler's configuration records in a map keyed by file name, guarded by one mutex. Init
 * stores a directory path as the prefix and loads each non-directory entry through Add. Add reads
 * prefix plus id with ReadConfigFile and stores whatever Decode makes of the text. Get copies a
 * record and the judge pointer under the lock and hands the copy to the judge outside it; until
 * SetInternal has run, Get answers "Not Assign".
 */
#include "crawler/crawler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "util/log/log.h"

namespace crawler {
namespace {

std::string errnoText(const std::string& op, const std::string& path, int err) {
    return op + " " + path + ": " + std::strerror(err);
}

// Closes the descriptor on every way out.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string CheckConfigId(const std::string& id) {
    if (id.empty()) return "empty config id";
    if (id == "." || id == "..") return "config id " + id + " is not a file name";
    if (id.find('/') != std::string::npos) return "config id must not contain '/'";
    // This check matters because open takes the name through c_str, so "a.json\0x" would open
    // "a.json".
    if (id.find('\0') != std::string::npos) return "config id must not contain a NUL byte";
    return {};
}

Result ReadConfigFile(const std::string& path) {
    // O_NONBLOCK keeps a FIFO from holding the call; only regular files are read.
    Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (f.fd < 0) return {{}, errnoText("open", path, errno)};
    // The type is checked through the open descriptor, so it is the file actually opened after any
    // symbolic link was followed; a link to a device or a directory is caught here.
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return {{}, errnoText("stat", path, errno)};
    if (S_ISDIR(st.st_mode)) return {{}, "read " + path + ": is a directory"};
    if (!S_ISREG(st.st_mode)) return {{}, "read " + path + ": not a regular file"};
    if (static_cast<std::uint64_t>(st.st_size) > config::kMaxConfigFileBytes) {
        return {{}, "read " + path + ": file larger than " +
                        std::to_string(config::kMaxConfigFileBytes) + " bytes"};
    }
    std::string data;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {{}, errnoText("read", path, errno)};
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        // The fstat size can be stale if the file grows, so the limit is checked again as bytes
        // arrive; data may pass it by up to one 16384-byte chunk before the read stops.
        if (data.size() > config::kMaxConfigFileBytes) {
            return {{}, "read " + path + ": file larger than " +
                            std::to_string(config::kMaxConfigFileBytes) + " bytes"};
        }
    }
    return {std::move(data), {}};
}

Result CrawlerImpl::Init(const std::string& path) {
    {
        std::lock_guard lock(mu_);
        // The prefix is set before the directory is listed, so it stays even when listing or a
        // later Add fails.
        configPath = path;
    }
    std::vector<std::pair<std::string, bool>> entries;  // name, is a directory
    std::error_code ec;
    std::filesystem::directory_iterator it(path, ec);
    if (ec) {
        std::string err = "open " + path + ": " + ec.message();
        hlog::Println(err);
        return {{}, err};
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code tec;
        // The entry itself, as listed: a symbolic link is not a directory.
        bool isDir = it->is_directory(tec) && !it->is_symlink(tec);
        entries.emplace_back(it->path().filename().string(), isDir);
    }
    if (ec) {
        std::string err = "readdir " + path + ": " + ec.message();
        hlog::Println(err);
        return {{}, err};
    }
    // Sorting makes the load order bytewise, so ".hidden" loads before "a.json". The first Add
    // that fails ends Init: earlier files stay stored and later ones are never read.
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, isDir] : entries) {
        if (isDir) continue;
        Result r = Add(name);
        if (!r.error.empty()) return r;
    }
    return {EncodeBool(true), {}};
}

Result CrawlerImpl::Add(const std::string& id) {
    if (auto bad = CheckConfigId(id); !bad.empty()) {
        hlog::Println("refused config id: " + bad);
        return {{}, bad};
    }
    std::string prefix;
    {
        std::lock_guard lock(mu_);
        prefix = configPath;
    }
    // The id is appended with no separator, so the path given to Init must end with '/'. The file
    // is read outside the lock, so slow I/O never holds up Get or Remove.
    Result file = ReadConfigFile(prefix + id);
    if (!file.error.empty()) {
        hlog::Println(file.error);
        return {{}, file.error};
    }
    config::Config cfg = config::Decode(file.bytes);
    {
        std::lock_guard lock(mu_);
        configs[id] = std::move(cfg);
    }
    return {EncodeBool(true), {}};
}

Result CrawlerImpl::Remove(const std::string& id) {
    std::lock_guard lock(mu_);
    configs.erase(id);
    return {EncodeBool(true), {}};
}

void CrawlerImpl::Get(const std::string& id, Done done) {
    Internal* judge = nullptr;
    config::Config cfg;
    {
        std::lock_guard lock(mu_);
        judge = internal;
        if (auto it = configs.find(id); it != configs.end()) cfg = it->second;
    }
    if (judge == nullptr) {
        done({{}, "Not Assign"});
        return;
    }
    judge->Judge(std::move(cfg), std::move(done));
}

config::Config CrawlerImpl::GetConfig(const std::string& id) const {
    std::lock_guard lock(mu_);
    auto it = configs.find(id);
    return it == configs.end() ? config::Config{} : it->second;
}

void CrawlerImpl::PutConfig(const std::string& id, const config::Config& cfg) {
    std::lock_guard lock(mu_);
    configs[id] = cfg;
}

void CrawlerImpl::SetInternal(Internal* i) {
    std::lock_guard lock(mu_);
    internal = i;
}

}  // namespace crawler
