#include "installer/firmware/firmware_file.h"

#include <algorithm>
#include <cstring>

namespace {

// The file system interface reads whole files, so opening takes the content at once; an image is
// some tens of kilobytes.
class ReadFirmwareFile : public FirmwareFile {
public:
    explicit ReadFirmwareFile(std::string content) : content_(std::move(content)) {}

    uint64_t Size() const override { return content_.size(); }

    size_t Read(uint8_t* buffer, size_t count) override {
        const size_t n = std::min(count, content_.size() - position_);
        std::memcpy(buffer, content_.data() + position_, n);
        position_ += n;
        return n;
    }

private:
    std::string content_;
    size_t position_ = 0;
};

}  // namespace

std::unique_ptr<FirmwareFile> OpenFirmwareFile(platform::Files& files, const std::string& path) {
    auto content = files.readFile(path);
    if (!content) {
        return nullptr;
    }
    return std::make_unique<ReadFirmwareFile>(std::move(content.value()));
}
