// Process log: one line per event on standard error, prefixed with the local
// date and time as "YYYY/MM/DD HH:MM:SS ". Also the levelled logger (Warn,
// Error, ...) used by checks that need levels; it writes with the same prefix.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace hlog {

// Writes "YYYY/MM/DD HH:MM:SS " + message + "\n" to standard error.
void Println(std::string_view message);

// The levelled logger; lines look like "YYYY/MM/DD HH:MM:SS [warning] text".
spdlog::logger& Leveled();

}  // namespace hlog
