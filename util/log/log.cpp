/*
 * Supplies two process-wide spdlog loggers writing to standard error. Each is built on first use
 * as a function-local static, so construction happens once even across threads. Println writes at
 * info level through the plain logger, while Leveled returns the one whose pattern adds the level
 * name.
 */
#include "util/log/log.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace hlog {
namespace {

std::shared_ptr<spdlog::logger> makeLogger(const char* name, const char* pattern) {
    // The stderr_sink_mt sink holds its own mutex, so lines from several
    // threads never interleave.
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    auto logger = std::make_shared<spdlog::logger>(name, sink);
    logger->set_pattern(pattern, spdlog::pattern_time_type::local);
    // Trace level with flush on trace lets every message through and flushes each line
    // immediately.
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    return logger;
}

spdlog::logger& processLogger() {
    static const std::shared_ptr<spdlog::logger> logger = makeLogger("process", "%Y/%m/%d %H:%M:%S %v");
    return *logger;
}

}  // namespace

void Println(std::string_view message) { processLogger().info("{}", message); }

spdlog::logger& Leveled() {
    static const std::shared_ptr<spdlog::logger> logger =
        makeLogger("leveled", "%Y/%m/%d %H:%M:%S [%l] %v");
    return *logger;
}

}  // namespace hlog
