#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/clock.h"

namespace ziptest {

inline const platform::LocalTime kStamp{2024, 3, 9, 17, 45, 38, 0};

// A fresh folder under the system's temp folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

bool haveTool(const std::string& name);
// Runs a shell command; its exit status, and what it printed on standard output.
int run(const std::string& command, std::string* output = nullptr);
std::string quoteForShell(const std::string& text);

std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);
// Every regular file below folder, by '/'-separated relative path.
std::map<std::string, std::string> readTree(const std::string& folder);

// Deterministic content: words and numbers that deflate well, and bytes that do not.
std::string textLike(size_t size, uint32_t seed);
std::string randomBytes(size_t size, uint32_t seed);

// Little-endian patches of archive bytes.
void put16At(std::string& bytes, size_t at, uint16_t value);
void put32At(std::string& bytes, size_t at, uint32_t value);
uint16_t get16At(const std::string& bytes, size_t at);
uint32_t get32At(const std::string& bytes, size_t at);

}  // namespace ziptest
