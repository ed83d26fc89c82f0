// Puts the loader's options ("--loader...") into the runner.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

#include "emulator/loader_options.h"
#include "emulator/runner_extensions.h"

namespace emulator {
namespace {

bool writeDump(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Written aside and renamed, so a reader never sees half a dump.
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            return false;
        }
    }
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

std::string hexBytes(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 0x0F];
    }
    return text;
}

class LoaderRunnerExtension : public RunnerExtension {
public:
    bool takeOptions(std::vector<std::string>& args, std::string& error) override {
        return takeLoaderOptions(args, options_, error);
    }

    std::string usage() const override { return loaderOptionsUsage(); }

    bool start(VirtualPrinter& printer, std::string&) override {
        if (!options_.enabled) {
            return true;
        }
        loader_ = std::make_unique<VirtualLoader>(printer, options_.config);
        loader_->setMessageObserver([this](const LoaderMessage& m) {
            if (options_.verbose) {
                std::cerr << "loader " << m.name << " at " << m.lineSpeed << " -> "
                          << (m.answer.empty() ? "no answer" : hexBytes(m.answer)) << std::endl;
            }
            if (m.name == "FINISH" && !options_.dumpPath.empty() &&
                !writeDump(options_.dumpPath, loader_->flash())) {
                std::cerr << "cannot write the flash dump " << options_.dumpPath << std::endl;
            }
        });
        return true;
    }

    bool finish(std::string& error) override {
        if (loader_ && !options_.dumpPath.empty() &&
            !writeDump(options_.dumpPath, loader_->flash())) {
            error = "cannot write the flash dump " + options_.dumpPath;
            return false;
        }
        loader_.reset();
        return true;
    }

private:
    LoaderRunnerOptions options_;
    std::unique_ptr<VirtualLoader> loader_;
};

const bool registered =
    registerRunnerExtension([] { return std::make_unique<LoaderRunnerExtension>(); });

}  // namespace
}  // namespace emulator
