#pragma once

#include <map>
#include <string>

#include "platform/resources.h"

namespace fakes {

// Resources the test puts in; a missing name answers err::kFileNotFound (1813 on Windows is
// ERROR_RESOURCE_TYPE_NOT_FOUND, but callers only tell "there" from "not there").
class FakeResources : public platform::Resources {
public:
    void put(const std::string& name, std::string bytes) { items_[name] = std::move(bytes); }
    platform::Result<std::string> rcdata(const std::string& name) override {
        auto it = items_.find(name);
        if (it == items_.end()) {
            return platform::failure(platform::err::kFileNotFound);
        }
        return it->second;
    }

private:
    std::map<std::string, std::string> items_;
};

}  // namespace fakes
