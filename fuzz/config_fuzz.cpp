// Feeds arbitrary file contents to the target configuration decoder.
#include <cstdint>
#include <string_view>

#include "crawler/config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    config::Decode(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
